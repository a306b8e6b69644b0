// The archive's file as the reader holds it, against the real file system of
// each build: the file checked cannot be written, renamed over or deleted
// until unpacking is done (where the system enforces sharing), and two
// entries that the file system takes for one file are damage, not an
// overwrite.
#include <gtest/gtest.h>

#include "archive/extract_target.h"
#include "archive/sfx_archive.h"
#include "common/binary_file.h"
#include "platform/files.h"
#include "resources/string_table.h"
#include "support/failure_text.h"
#include "support/test_support.h"

namespace {

class FolderTarget : public CExtractTarget {
public:
    explicit FolderTarget(const std::string& folder) : m_folder(folder) {}
    const std::string& GetFolder() const override { return m_folder; }
    void RecordFile(const std::string& name, const PvFileId&) override { recorded.push_back(name); }
    std::vector<std::string> recorded;

private:
    std::string m_folder;
};

// Through the platform's own calls, so a name keeps its bytes on Windows.
std::string ReadFileBytes(const std::string& path) {
    CBinaryFile file;
    uint64_t length = 0;
    if (!file.Open(path, CBinaryFile::kReadShared) || !file.Length(length)) return "<missing>";
    std::string bytes(static_cast<size_t>(length), '\0');
    if (length != 0 && !file.ReadExact(&bytes[0], static_cast<uint32_t>(length))) return "<unreadable>";
    return bytes;
}

// Whether this system refuses a writer while a reader denies writing; the
// Linux port does not enforce share modes at all.
bool ShareModesEnforced(const std::string& path) {
    HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (reader == INVALID_HANDLE_VALUE) return false;
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool enforced = writer == INVALID_HANDLE_VALUE;
    if (!enforced) CloseHandle(writer);
    CloseHandle(reader);
    return enforced;
}

// Whether the file system of `folder` takes `a` and `b` for one file.
bool SameFile(const std::string& folder, const std::string& a, const std::string& b) {
    CBinaryFile first, second;
    PvFileId idA, idB;
    return first.Open(folder + a, CBinaryFile::kCreateWrite) && first.Identity(idA) &&
           second.Open(folder + b, CBinaryFile::kReadShared) && second.Identity(idB) && idA == idB;
}

std::string Folder(const TempDir& dir, const std::string& name) {
    fs::create_directories(dir / name);
    return (dir / name).string() + static_cast<char>(fs::path::preferred_separator);
}

}  // namespace

TEST(ArchiveOnDisk, HeldAgainstWritersFromTheCheckToTheLastEntry) {
    TempDir dir;
    const std::string path = (dir / "installer.exe").string();
    ArchiveBuilder builder;
    builder.Add("readme.txt", "read me").Add("setup.exe", SampleData(300000, false));
    WriteBytes(dir / "installer.exe", builder.Build());
    WriteBytes(dir / "other.exe", "another file");
    if (!ShareModesEnforced(path)) GTEST_SKIP() << "this system does not enforce share modes";

    std::string errorText;
    {
        CSfxArchive archive(path, SFX_FORMAT_VERSION);
        ASSERT_TRUE(ParseArchive(archive, errorText, FALSE)) << errorText;
        HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "opened for writing after the check";
        if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
        EXPECT_FALSE(MoveFileExA((dir / "other.exe").string().c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
            << "renamed over after the check";
        EXPECT_FALSE(DeleteFileA(path.c_str())) << "deleted after the check";
        HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "others may still read it";
        if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);

        FolderTarget target(Folder(dir, "out"));
        ASSERT_TRUE(ExtractArchive(archive, target, errorText)) << errorText;
        EXPECT_EQ(ReadFileBytes(target.GetFolder() + "setup.exe"), SampleData(300000, false));
    }
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE) << "released with the archive object";
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
}

// The short (8.3) alias the file system gave `longName` in `folder`, or
// empty where it gives none.
std::string ShortAlias(const std::string& folder, const std::string& longName) {
    CBinaryFile file;
    if (!file.Open(folder + longName, CBinaryFile::kCreateWrite)) return std::string();
    file.Close();
    char buffer[MAX_PATH + 1];
    const DWORD length = GetShortPathNameA((folder + longName).c_str(), buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer) return std::string();
    const std::string shortPath(buffer, length);
    const size_t last = shortPath.find_last_of("\\/");
    const std::string alias = last == std::string::npos ? shortPath : shortPath.substr(last + 1);
    return alias == longName ? std::string() : alias;
}

// Whether two names are one file is the file system's to say: letter case
// folds on Windows (Latin-1 letters included) and not on a Linux disk, and
// where short names are made a long name also answers to its alias. The
// message names the file, not a damaged download.
TEST(ArchiveOnDisk, TwoNamesOfOneFileAreRefusedByItsPath) {
    TempDir aliasDir;
    const std::string alias = ShortAlias(Folder(aliasDir, "probe"), "longname_file.txt");
    const struct {
        const char* what;
        std::string packedFirst;
        std::string packedSecond;  // unpacked first
    } cases[] = {
        {"ASCII letter case", "Data.bin", "DATA.BIN"},
        {"Latin-1 letter case", "caf\xE9.txt", "CAF\xC9.txt"},
        {"setup.exe in two cases", "Setup.exe", "SETUP.EXE"},
        {"two files", "one.txt", "two.txt"},
        {"a long name, then its short alias", alias, "longname_file.txt"},
    };
    for (const auto& c : cases) {
        if (c.packedFirst.empty()) continue;  // no short names here
        TempDir dir;
        const bool oneFile = SameFile(Folder(dir, "probe"), c.packedSecond, c.packedFirst);
        ArchiveBuilder builder;
        builder.Add(c.packedFirst, "packed first").Add(c.packedSecond, "packed second");
        WriteBytes(dir / "installer.exe", builder.Build());
        CSfxArchive archive((dir / "installer.exe").string(), SFX_FORMAT_VERSION);
        std::string errorText;
        ASSERT_TRUE(ParseArchive(archive, errorText, FALSE)) << c.what << ": " << errorText;
        FolderTarget target(Folder(dir, "out"));
        EXPECT_EQ(ExtractArchive(archive, target, errorText), oneFile ? FALSE : TRUE) << c.what << ": " << errorText;
        EXPECT_EQ(ReadFileBytes(target.GetFolder() + c.packedSecond), "packed second") << c.what;
        if (oneFile) {
            EXPECT_EQ(errorText, FormatText(IDS_SAME_FILE_TWICE, target.GetFolder() + c.packedFirst)) << c.what;
            EXPECT_EQ(target.recorded, (std::vector<std::string>{c.packedSecond})) << c.what;
        } else {
            EXPECT_EQ(ReadFileBytes(target.GetFolder() + c.packedFirst), "packed first") << c.what;
            EXPECT_EQ(target.recorded.size(), 2u) << c.what;
        }
    }
}
