// pagevine-pack: what it refuses, that its output is reproducible and sound,
// and that verify catches what the installer would trip over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/process.h"
#include "support/test_support.h"

namespace {

class PackerTest : public ::testing::Test {
protected:
    fs::path File(const std::string& name, const std::string& bytes = "data") {
        const fs::path path = m_dir / name;
        fs::create_directories(path.parent_path());
        WriteBytes(path, bytes);
        return path;
    }

    ProcessResult Pack(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {BinPath("pagevine-pack"), "create", "-o", Out().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv);
    }

    ProcessResult Tool(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {BinPath("pagevine-pack")};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv);
    }

    fs::path Out() const { return m_dir / "out.exe"; }

    TempDir m_dir;
};

}  // namespace

TEST_F(PackerTest, RefusesWhatTheInstallerCouldNotUseAndLeavesOutputAlone) {
    const std::string setup = File("setup.exe").string();
    File("a/Readme.txt");
    File("b/README.TXT");
    fs::create_directory(m_dir / "folder");
    const std::string longPath = File(std::string(200, 'd') + "/" + std::string(70, 'n')).string();
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"no files", {}, "no files to pack"},
        {"unreadable file", {setup, (m_dir / "missing").string()}, "missing: cannot be read as a file"},
        {"a folder", {setup, (m_dir / "folder").string()}, "folder: cannot be read as a file"},
        {"same name but case", {setup, (m_dir / "a/Readme.txt").string(), (m_dir / "b/README.TXT").string()},
         "same file name as"},
        {"no setup.exe", {(m_dir / "a/Readme.txt").string()}, "no setup.exe"},
        {"stored path over 260 bytes", {"--keep-paths", setup, longPath}, "longer than 260 bytes"},
        {"bad level", {"--level", "10", setup}, "--level needs a number from 0 to 9"},
    };
    for (const auto& c : cases) {
        WriteBytes(Out(), "previous");
        ProcessResult result = Pack(c.args);
        EXPECT_NE(result.exitCode, 0) << c.what;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << ": " << result.err;
        EXPECT_EQ(ReadBytes(Out()), "previous") << c.what;
    }
}

TEST_F(PackerTest, SameInputsGiveTheSameBytesAndVerify) {
    const std::string setup = File("setup.exe", "#!/bin/sh\n").string();
    const std::string data = File("data.bin", SampleData(200000, true)).string();
    ASSERT_EQ(Pack({setup, data}).exitCode, 0);
    const std::string first = ReadBytes(Out());
    ASSERT_EQ(Pack({setup, data}).exitCode, 0);
    EXPECT_EQ(ReadBytes(Out()), first);
    EXPECT_NE(fs::status(Out()).permissions() & fs::perms::owner_exec, fs::perms::none);

    ProcessResult verified = Tool({"verify", Out().string()});
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    EXPECT_NE(verified.out.find("sound, 2 entries, 200010 bytes unpacked"), std::string::npos) << verified.out;
    for (const auto& item : fs::directory_iterator(m_dir.path()))
        EXPECT_EQ(item.path().filename().string().find(".partial"), std::string::npos) << "no temporary left";
}

TEST_F(PackerTest, StoresBareNamesUnlessAskedToKeepPaths) {
    const std::string setup = File("sub/setup.exe").string();
    ASSERT_EQ(Pack({setup}).exitCode, 0);
    EXPECT_NE(Tool({"list", Out().string()}).out.find("  setup.exe\n"), std::string::npos);
    ASSERT_EQ(Pack({"--keep-paths", setup}).exitCode, 0);
    std::string stored = setup;
    for (char& c : stored) c = c == '/' ? '\\' : c;
    EXPECT_NE(Tool({"list", Out().string()}).out.find("  " + stored + "\n"), std::string::npos);
}

TEST_F(PackerTest, ListShowsTheUnpackingOrder) {
    const std::string setup = File("setup.exe", "s").string(), readme = File("readme.txt", "rr").string();
    ASSERT_EQ(Pack({"--stub", File("stub", "STUB").string(), setup, readme}).exitCode, 0);
    ProcessResult json = Tool({"list", "--json", Out().string()});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const size_t readmeAt = json.out.find("\"name\": \"readme.txt\", \"uncompressedSize\": 2");
    const size_t setupAt = json.out.find("\"name\": \"setup.exe\", \"uncompressedSize\": 1");
    ASSERT_NE(readmeAt, std::string::npos) << json.out;
    ASSERT_NE(setupAt, std::string::npos) << json.out;
    EXPECT_LT(readmeAt, setupAt) << "the file packed last is unpacked first";
    EXPECT_NE(json.out.find("\"dataOffset\": 4}"), std::string::npos) << "the first stream follows the 4-byte stub";
}

TEST_F(PackerTest, VerifyRejectsEverySingleByteChange) {
    const std::string setup = File("setup.exe", "#!/bin/sh\n").string();
    ASSERT_EQ(Pack({"--stub", File("stub", std::string(64, 'S')).string(), setup,
                    File("data", SampleData(3000, true)).string()})
                  .exitCode,
              0);
    const std::string good = ReadBytes(Out());
    for (size_t position = 0; position < good.size(); position += 7) {
        std::string changed = good;
        changed[position] = static_cast<char>(changed[position] + 1);
        WriteBytes(Out(), changed);
        ProcessResult result = Tool({"verify", Out().string()});
        EXPECT_EQ(result.exitCode, 1) << "byte " << position;
    }
}

TEST_F(PackerTest, VerifyNamesEveryNonconformity) {
    // Sound CRC and trailer, but nothing else right: another writer's mistakes.
    ArchiveBuilder builder;
    builder.stub = "STUB";
    builder.Add("dir\\", "x").Add("a\\same.txt", "one").Add("b\\SAME.TXT", "two");
    builder.entries[1].overrideSizes = true;
    builder.entries[1].uncompressedSize = 99;
    builder.entries[1].compressedSize = static_cast<uint32_t>(ZlibCompress("one").size());
    builder.entries[2].overrideOffset = true;
    builder.entries[2].dataOffset = 2;
    WriteBytes(Out(), builder.Build());
    ProcessResult result = Tool({"verify", Out().string()});
    EXPECT_EQ(result.exitCode, 1);
    for (const char* expected : {"entry \"dir\\\": no plain file name", "inflates to 3 bytes, not 99",
                                 "same file name as", "no entry named setup.exe", "its stream ends at"})
        EXPECT_NE(result.err.find(expected), std::string::npos) << expected << "\n" << result.err;
}

TEST_F(PackerTest, ReadsArchivesOfOtherConformingWriters) {
    // Streams at other levels (header 78 01, 78 DA, stored blocks) and paths as names.
    ArchiveBuilder builder;
    builder.stub = std::string(1000, 'M');
    builder.Add("C:\\build\\Setup.Exe", "#!/bin/sh\n").Add("C:\\build\\big.dat", SampleData(70000, false));
    for (int level : {0, 1, 9}) {
        builder.entries[1].rawStream = true;
        builder.entries[1].stream = ZlibCompress(builder.entries[1].data, level);
        WriteBytes(Out(), builder.Build());
        ProcessResult result = Tool({"verify", Out().string()});
        EXPECT_EQ(result.exitCode, 0) << "level " << level << ": " << result.err;
    }
}

TEST_F(PackerTest, UsageErrorsExitTwoAndHelpDocumentsOptions) {
    EXPECT_EQ(Tool({}).exitCode, 2);
    EXPECT_EQ(Tool({"frobnicate"}).exitCode, 2);
    EXPECT_EQ(Tool({"create", "setup.exe"}).exitCode, 2) << "no -o";
    ProcessResult help = Tool({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--stub", "--level", "--keep-paths", "--json", "verify"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}
