// The packer on several threads: the same installer for every -j, and
// multi-block entries that the installer's reader unpacks intact.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>

#include "archive/sfx_archive.h"
#include "extract_folder/extract_folder.h"
#include "pack/block_deflate.h"
#include "support/road_probe.h"
#include "support/test_support.h"

namespace {

int RunCommand(const std::string& command) {
    int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PackParallel : public ::testing::Test {
protected:
    void SetUp() override {
        // Block cuts at every kind of place: inside the first block only, on a
        // block boundary exactly, and a few blocks with a short last one, in
        // text, noise and a mix.
        m_files = {{"setup.exe", "#!/bin/sh\nexit 0\n"},
                   {"empty.dat", ""},
                   {"exact.bin", SampleData(kPackBlockSize * 2, false, 3)},
                   {"mixed.bin", SampleData(300000, true, 4) + SampleData(kPackBlockSize + 777, false, 5) +
                                     SampleData(90000, true, 6)},
                   {"small.ini", "[setup]\nname=pagevine\n"}};
        for (const auto& file : m_files) WriteBytes(m_dir / file.first, file.second);
    }

    std::string Pack(const std::string& options, const std::string& name) {
        std::string command = std::string(PV_BIN_DIR) + "/pagevine-pack create " + options + " -o " +
                              (m_dir / name).string();
        for (const auto& file : m_files) command += " " + (m_dir / file.first).string();
        EXPECT_EQ(RunCommand(command), 0) << command;
        return (m_dir / name).string();
    }

    // Unpacks on the installer's own road and compares every file.
    void ExpectExtractsIntact(const std::string& installer) {
        TempDir base;
        CRoadProbe road;
        road.onExtracted = [&](const CExtractFolder& folder, BOOL) {
            for (const auto& file : m_files)
                EXPECT_TRUE(ReadBytes(folder.m_path + file.first) == file.second) << installer << ": " << file.first;
        };
        std::string errorText;
        ASSERT_TRUE(road.Run(installer, base.str(), errorText)) << errorText;
        EXPECT_EQ(road.recorded.size(), m_files.size());
    }

    TempDir m_dir;
    std::map<std::string, std::string> m_files;
};

TEST_F(PackParallel, SameInstallerForAnyNumberOfThreads) {
    for (const char* level : {"--level 6", "--level 0"}) {
        const std::string one = ReadBytes(Pack(std::string(level) + " -j 1", "one"));
        EXPECT_TRUE(ReadBytes(Pack(std::string(level) + " -j 2", "two")) == one) << level;
        EXPECT_TRUE(ReadBytes(Pack(std::string(level) + " -j7", "seven")) == one) << level;
        EXPECT_TRUE(ReadBytes(Pack(level, "default")) == one) << level;
    }
    // The slow one only twice.
    EXPECT_TRUE(ReadBytes(Pack("--best -j 1", "one")) == ReadBytes(Pack("--best -j 7", "seven")));
}

TEST_F(PackParallel, MultiBlockEntriesVerifyAndExtract) {
    std::map<std::string, size_t> sizes;
    for (const char* options : {"-j 2", "--level 1 -j 3", "--level 9", "--best -j 2"}) {
        const std::string installer = Pack(options, "out");
        EXPECT_EQ(RunCommand(std::string(PV_BIN_DIR) + "/pagevine-pack verify " + installer), 0) << options;
        ExpectExtractsIntact(installer);
        sizes[options] = ReadBytes(installer).size();
    }
    EXPECT_LT(sizes["--best -j 2"], sizes["--level 9"]);
}

TEST_F(PackParallel, BadJobCountsAreUsageErrors) {
    const std::string pack = std::string(PV_BIN_DIR) + "/pagevine-pack create -o " + (m_dir / "x").string() + " ";
    const std::string setup = " " + (m_dir / "setup.exe").string();
    for (const char* jobs : {"-j 0", "-j", "-j x", "--jobs 257", "-j-1"})
        EXPECT_EQ(RunCommand(pack + jobs + setup), 2) << jobs;
    EXPECT_FALSE(fs::exists(m_dir / "x"));
}

}  // namespace
