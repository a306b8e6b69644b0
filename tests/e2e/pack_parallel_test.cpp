// The packer on several threads: the same installer for every -j, and
// multi-block entries that the installer's reader unpacks intact.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "archive/sfx_archive.h"
#include "extract_folder/extract_folder.h"
#include "pack/block_deflate.h"
#include "support/process.h"
#include "support/road_probe.h"
#include "support/test_support.h"

namespace {

// "--level 6 -j 1" as separate arguments.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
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
        m_paths = WriteFiles(m_dir.path(), {m_files.begin(), m_files.end()});
    }

    std::string Pack(const std::string& options, const std::string& name) {
        std::vector<std::string> args = Words(options);
        args.insert(args.end(), m_paths.begin(), m_paths.end());
        ProcessResult packed = PackInstaller(m_dir / name, args);
        EXPECT_EQ(packed.exitCode, 0) << options << ": " << packed.err;
        return (m_dir / name).string();
    }

    // Unpacks on the installer's own road and compares every file.
    void ExpectExtractsIntact(const std::string& installer) {
        TempDir base;
        CRoadProbe road;
        road.onExtracted = [&](const CExtractFolder& folder, BOOL) {
            for (const auto& file : m_files)
                EXPECT_TRUE(ReadBytes(folder.GetPath() + file.first) == file.second) << installer << ": " << file.first;
        };
        std::string errorText;
        ASSERT_TRUE(road.Run(installer, base.str(), errorText)) << errorText;
        EXPECT_EQ(road.recorded.size(), m_files.size());
    }

    TempDir m_dir;
    std::map<std::string, std::string> m_files;
    std::vector<std::string> m_paths;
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
        ProcessResult verified = RunProcess({BinPath("pagevine-pack"), "verify", installer});
        EXPECT_EQ(verified.exitCode, 0) << options << ": " << verified.err;
        ExpectExtractsIntact(installer);
        sizes[options] = ReadBytes(installer).size();
    }
    EXPECT_LT(sizes["--best -j 2"], sizes["--level 9"]);
}

// The strongest compressor unless told otherwise: an installer is packed
// once and downloaded many times. Of --best, --level and --fast the last
// counts.
TEST_F(PackParallel, StrongestCompressionUnlessAnotherIsAsked) {
    const std::string best = ReadBytes(Pack("--best -j 2", "best"));
    const std::string level6 = ReadBytes(Pack("--level 6", "level6"));
    const std::string level1 = ReadBytes(Pack("--level 1", "level1"));
    ASSERT_LT(best.size(), level6.size());
    ASSERT_LT(level6.size(), level1.size());
    const struct {
        const char* options;
        const std::string& same;
    } cases[] = {
        {"-j 2", best},
        {"--fast", level1},
        {"--best --level 6", level6},
        {"--fast --level 6", level6},
        {"--level 6 --best", best},
        {"--fast --best", best},
        {"--level 6 --fast", level1},
    };
    for (const auto& c : cases) EXPECT_TRUE(ReadBytes(Pack(c.options, "out")) == c.same) << c.options;
}

TEST_F(PackParallel, BadJobCountsAreUsageErrors) {
    const std::string setup = (m_dir / "setup.exe").string();
    for (const char* jobs : {"-j 0", "-j", "-j x", "--jobs 257", "-j-1"}) {
        std::vector<std::string> args = Words(jobs);
        args.push_back(setup);
        EXPECT_EQ(PackInstaller(m_dir / "x", args).exitCode, 2) << jobs;
    }
    EXPECT_FALSE(fs::exists(m_dir / "x"));
}

}  // namespace
