// The installer when things go wrong underneath it: the disk fills up, the
// process is killed halfway, its own file shrinks while it reads it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "archive/sfx_archive.h"
#include "extract_folder/extract_folder.h"
#include "support/process.h"
#include "support/road_probe.h"
#include "support/test_support.h"

namespace {

const std::string kQuit = "Quit setup.";

class FaultInjection : public ::testing::Test {
protected:
    void SetUp() override {
        if (!InstallerOwnTmpAvailable()) GTEST_SKIP() << "cannot give the installer a /tmp of its own here (needs root)";
        fs::create_directory(m_dir / "systmp");
        fs::permissions(m_dir / "systmp", fs::perms::all | fs::perms::sticky_bit);
    }

    // An installer of `files`, plus a setup.exe that leaves a mark outside the
    // extraction folder when it runs.
    std::string Pack(const std::vector<std::pair<std::string, std::string>>& files) {
        const std::string installer = (m_dir / "setup.sfx").string();
        std::vector<std::pair<std::string, std::string>> all = {
            {"setup.exe", "#!/bin/sh\necho ran > '" + Mark().string() + "'\n"}};
        all.insert(all.end(), files.begin(), files.end());
        // This build's own installer, sanitized in the sanitizer build, not
        // the packer's default program. The level the kill timings were
        // chosen for, quicker to pack than the default.
        std::vector<std::string> args = {"--level", "6", "--stub", BinPath("pagevine-sfx")};
        for (const std::string& path : WriteFiles(m_dir / "in", all)) args.push_back(path);
        ProcessResult packed = PackInstaller(installer, args);
        EXPECT_EQ(packed.exitCode, 0) << packed.err;
        return installer;
    }

    // Its own temporary folder, and its own /tmp for the single-instance
    // lock, so installers that other tests start meanwhile do not count as a
    // copy already running.
    ProcessOptions Options(const fs::path& tmp) const {
        ProcessOptions options;
        options.env = {{"TMPDIR", tmp.string()}};
        options.ownTmp = (m_dir / "systmp").string();
        options.keepVisible = m_dir.str();
        return options;
    }

    // Runs the installer to its end; its exit code is 0 whatever happened.
    std::string Run(const std::string& installer, const fs::path& tmp) {
        ProcessResult result = RunProcess({installer}, Options(tmp));
        EXPECT_EQ(result.exitCode, 0);
        return result.err;
    }

    fs::path Mark() const { return m_dir / "setup-ran"; }

    TempDir m_dir;
};

TEST_F(FaultInjection, DiskFillsUpDuringExtraction) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const fs::path tmp = m_dir / "small";
    fs::create_directories(tmp);
    // Room for the data, but not for the files: the free-space check counts
    // blocks, while the disk runs out of inodes (the folder takes one).
    if (mount("tmpfs", tmp.c_str(), "tmpfs", 0, "size=1m,nr_inodes=32,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "), so the disk cannot be filled";
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 60; ++i) files.push_back({"part" + std::to_string(i) + ".dat", "x"});
    const std::string installer = Pack(files);
    const std::string out = Run(installer, tmp);
    const bool empty = FolderTree(tmp).empty();
    umount2(tmp.c_str(), MNT_DETACH);

    const std::string prefix = "Pagevine: Couldn't create " + (tmp / "Pagevine10").string() + "/part";
    EXPECT_EQ(out.find(prefix), 0u) << out;
    EXPECT_NE(out.find(" file. Find out the file is being used or disk drive is full.\nReason: No space left on "
                       "device.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(CountOccurrences(out, kQuit), 1u) << out;
    EXPECT_TRUE(empty) << "left on the full disk";
    EXPECT_FALSE(fs::exists(Mark()));
}

// Small files take whole blocks: 60 one-byte files need 60 blocks, far more
// than their 60 bytes. The free-space check counts blocks, so it refuses
// before anything is written, rather than the disk filling up halfway.
TEST_F(FaultInjection, SmallFilesThatWouldFillTheDiskAreRefusedFirst) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const fs::path tmp = m_dir / "small";
    fs::create_directories(tmp);
    if (mount("tmpfs", tmp.c_str(), "tmpfs", 0, "size=160k,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 60; ++i) files.push_back({"part" + std::to_string(i) + ".dat", "x"});
    const std::string out = Run(Pack(files), tmp);
    const bool empty = FolderTree(tmp).empty();
    umount2(tmp.c_str(), MNT_DETACH);

    EXPECT_EQ(out, "Pagevine: " + (tmp / "Pagevine10").string() + "/ has no space enough to extract files.\n" +
                       kQuit + "\n");
    EXPECT_TRUE(empty);
    EXPECT_FALSE(fs::exists(Mark()));
}

TEST_F(FaultInjection, KilledDuringExtractionThenStartedAgain) {
    // Large enough that unpacking takes a while, so the kills land in it.
    const std::string installer = Pack({{"big1.bin", SampleData(24 << 20, true, 7)},
                                        {"big2.bin", SampleData(8 << 20, false, 8)},
                                        {"notes.txt", "read me\n"}});
    const std::vector<int> delaysMs = {0, 3, 15, 40, 90, 150};
    for (int delay : delaysMs) {
        const fs::path tmp = m_dir / ("tmp" + std::to_string(delay));
        fs::create_directories(tmp);
        fs::remove(Mark());
        BackgroundProcess first({installer}, Options(tmp));
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        first.Kill(SIGKILL);
        if (first.Wait().exitCode == 0) continue;  // done before the kill: nothing to recover from

        // The next run takes over whatever the killed one left.
        const std::string out = Run(installer, tmp);
        EXPECT_EQ(out, "") << "after a kill at " << delay << " ms";
        EXPECT_TRUE(fs::exists(Mark())) << "setup.exe did not run after a kill at " << delay << " ms";
        // A folder the killed run made is not this run's to remove, but every
        // file in it is gone.
        for (const std::string& name : FolderTree(tmp))
            EXPECT_EQ(name, "Pagevine10") << "left after a kill at " << delay << " ms";
    }
}

TEST_F(FaultInjection, ArchiveShrinksWhileBeingRead) {
    const std::string payload = SampleData(3 << 20, false, 9);
    const std::string installer = Pack({{"data.bin", payload}, {"readme.txt", "hello\n"}});
    const uint64_t length = fs::file_size(installer);
    const std::string original = ReadBytes(installer);
    // Cut inside the stub, inside the big stream, inside the directory.
    for (uint64_t cut : {uint64_t(100), length / 2, length - 40}) {
        WriteBytes(installer, original);
        TempDir base;
        CRoadProbe road;
        // The directory was read; the data it points to is now gone.
        road.onValidated = [&](CSfxArchive&) { fs::resize_file(installer, cut); };
        road.onExtracted = [&](const CExtractFolder& folder, BOOL whole) {
            if (whole) {
                EXPECT_TRUE(ReadBytes(folder.GetPath() + "data.bin") == payload);
            }
        };
        std::string errorText;
        const BOOL ran = road.Run(installer, base.str(), errorText);
        ASSERT_TRUE(road.validated) << errorText;
        ASSERT_TRUE(road.extracted) << errorText;
        if (cut < length - 40) {
            EXPECT_FALSE(ran) << "cut at " << cut;
            EXPECT_EQ(errorText, "Invalid self_extraction file format.") << "cut at " << cut;
            EXPECT_EQ(road.started, "") << "cut at " << cut;
        } else {
            // Only the directory lost its tail: every stream is whole.
            EXPECT_TRUE(ran) << errorText;
            EXPECT_NE(road.started, "");
        }
        EXPECT_TRUE(FolderTree(base.path()).empty()) << "cut at " << cut;
    }
}

}  // namespace
