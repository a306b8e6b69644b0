// The archive reader: every failure in its check order, the directory walk,
// and re-parsing.
#include "archive/sfx_archive.h"

#include <gtest/gtest.h>

#include <functional>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "common/binary_file.h"

#include "resources/string_table.h"
#include "support/failure_text.h"
#include "support/test_support.h"

namespace {

struct ParseResult {
    BOOL ok;
    std::string errorText;
};

ParseResult ParseBytes(const TempDir& dir, const std::string& bytes) {
    const fs::path path = dir / "installer";
    WriteBytes(path, bytes);
    CSfxArchive archive(path.string(), SFX_FORMAT_VERSION);
    ParseResult result;
    result.errorText = "untouched";
    result.ok = ParseArchive(archive, result.errorText, FALSE);
    return result;
}

// The trailer fields with a correct CRC over whatever precedes them.
std::string WithTrailer(const std::string& body, uint32_t count, uint32_t version = SFX_FORMAT_VERSION) {
    std::string tail = Le32(count) + Le32(version) + SignatureBytes();
    return body + tail + Le32(Crc32(body + tail));
}

std::string WithCrc(const std::string& bytes) { return bytes + Le32(Crc32(bytes)); }

ArchiveBuilder OneEntry() {
    ArchiveBuilder builder;
    builder.Add("setup.exe", "payload");
    return builder;
}

std::string NameOfLength(size_t length) { return std::string(length, 'n'); }

}  // namespace

TEST(ArchiveParse, FailuresInCheckOrder) {
    const std::string invalid = LoadText(IDS_BAD_SFX_FORMAT);
    ArchiveBuilder badSignature = OneEntry();
    badSignature.signature = std::string(16, 'x');
    ArchiveBuilder corruptCrc = OneEntry();
    corruptCrc.corruptCrc = true;
    ArchiveBuilder version99 = OneEntry(), version101 = OneEntry();
    version99.version = 99;
    version101.version = 101;
    ArchiveBuilder countZero = OneEntry();
    countZero.overrideCount = true;
    countZero.count = 0;
    ArchiveBuilder name260, name261;
    name260.Add(NameOfLength(260), "x");
    name261.Add(NameOfLength(261), "x");
    ArchiveBuilder nulInName;
    nulInName.Add(std::string("set\0up.exe", 10), "x");
    // A count far beyond the records: the walk would leave the file.
    ArchiveBuilder countTooLarge = OneEntry();
    countTooLarge.overrideCount = true;
    countTooLarge.count = 1000000;
    // A name length that points the walk before the start of the file.
    ArchiveBuilder lengthPastStart;
    lengthPastStart.stub = "";
    lengthPastStart.Add("s", "x");
    lengthPastStart.entries[0].overrideNameLength = true;
    lengthPastStart.entries[0].nameLength = 250;

    const struct {
        const char* what;
        std::string bytes;
        std::string expected;  // empty: parses
    } cases[] = {
        {"4-byte file", "abcd", LoadText(IDS_FILE_TOO_SMALL)},
        {"5-byte file with a wrong CRC", "abcde", LoadText(IDS_BAD_FILE_FORMAT)},
        {"5-byte file whose CRC matches", WithCrc("a"), invalid},
        {"27-byte file whose CRC matches", WithCrc(std::string(23, 'a')), invalid},
        {"plain program, no archive", std::string(5000, 'P'), LoadText(IDS_BAD_FILE_FORMAT)},
        {"CRC mismatch", corruptCrc.Build(), LoadText(IDS_BAD_FILE_FORMAT)},
        {"wrong signature", badSignature.Build(), invalid},
        {"version 99", version99.Build(), invalid},
        {"version 101", version101.Build(), invalid},
        {"entry count 0", countZero.Build(), invalid},
        {"name length 260", name260.Build(), ""},
        {"name length 261", name261.Build(), invalid},
        {"NUL inside a name", nulInName.Build(), invalid},
        {"count beyond the records", countTooLarge.Build(), invalid},
        {"walk before the file's start", lengthPastStart.Build(), invalid},
        {"trailer only, count 1", WithTrailer("", 1), invalid},
        {"good archive", OneEntry().Build(), ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ParseResult result = ParseBytes(dir, c.bytes);
        if (c.expected.empty()) {
            EXPECT_TRUE(result.ok) << c.what << ": " << result.errorText;
            EXPECT_EQ(result.errorText, "untouched") << c.what;
        } else {
            EXPECT_FALSE(result.ok) << c.what;
            EXPECT_EQ(result.errorText, c.expected) << c.what;
        }
    }
}

TEST(ArchiveParse, MissingFileNamesThePath) {
    TempDir dir;
    const std::string path = (dir / "absent.exe").string();
    CSfxArchive archive(path, SFX_FORMAT_VERSION);
    std::string errorText;
    EXPECT_FALSE(ParseArchive(archive, errorText, FALSE));
    EXPECT_EQ(errorText, "Failed to open " + path + " file.\nReason: No such file or directory.");
}

TEST(ArchiveParse, FileOfFourGiBOrMoreIsRejectedNotMisread) {
    // Sparse: the reader must refuse on the length alone, before reading.
    TempDir dir;
    const fs::path path = dir / "huge";
    WriteBytes(path, OneEntry().Build());
    fs::resize_file(path, 0x100000000ULL + 40);
    CSfxArchive archive(path.string(), SFX_FORMAT_VERSION);
    std::string errorText;
    EXPECT_FALSE(ParseArchive(archive, errorText, FALSE));
    EXPECT_EQ(errorText, LoadText(IDS_BAD_SFX_FORMAT));
}

// The shipped layout at small scale: five entries stored with absolute paths,
// read back last record first.
TEST(ArchiveParse, ReadsTheDirectoryBackwards) {
    ArchiveBuilder builder;
    const char* names[] = {"Pagevine10.msi", "Setup.Exe", "InstMsiW.Exe", "InstMsiA.Exe", "Setup.Ini"};
    for (int i = 0; i < 5; ++i)
        builder.Add(std::string("C:\\Work\\Pagevine\\Release\\") + names[i], SampleData(1000 + 700 * i, i % 2 == 0, i));
    TempDir dir;
    const fs::path path = dir / "installer";
    WriteBytes(path, builder.Build());
    CSfxArchive archive(path.string(), SFX_FORMAT_VERSION);
    std::string errorText;
    ASSERT_TRUE(ParseArchive(archive, errorText, FALSE)) << errorText;

    const auto& entries = archive.GetEntries();
    ASSERT_EQ(entries.size(), 5u);
    uint32_t expectedOffset = static_cast<uint32_t>(builder.stub.size());
    for (int fileOrder = 0; fileOrder < 5; ++fileOrder) {
        const CArchiveEntry& entry = *entries[4 - fileOrder];
        EXPECT_EQ(entry.GetFileName(), names[fileOrder]);
        EXPECT_EQ(entry.m_nameLength, entry.m_name.size());
        EXPECT_EQ(entry.m_uncompressedSize, 1000u + 700u * fileOrder);
        EXPECT_EQ(entry.m_dataOffset, expectedOffset) << "streams are contiguous";
        expectedOffset += entry.m_compressedSize;
    }
    EXPECT_EQ(archive.GetTotalUncompressedSize(), 5 * 1000u + 700u * (0 + 1 + 2 + 3 + 4));
}

namespace {

// Read system calls of this process so far; -1 where the system does not count them.
long long ReadCallsSoFar() {
    std::ifstream io("/proc/self/io");
    for (std::string key; io >> key;) {
        long long value = 0;
        io >> value;
        if (key == "syscr:") return value;
    }
    return -1;
}

}  // namespace

// A directory of thousands of entries, larger than the reader's buffer, is
// read whole and in order, in a few reads rather than a seek and a read per
// field.
TEST(ArchiveParse, ReadsALargeDirectoryInFewReads) {
    const int count = 4000;
    ArchiveBuilder builder;
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back("help-page-of-the-product-" + std::to_string(100000 + i) + ".html");
        builder.Add(names.back(), std::string(i % 7, 'x'));
    }
    ASSERT_GT(ArchiveDirectorySize(names), 3 * SFX_BUFFER_SIZE / 2) << "the directory should span buffers";
    TempDir dir;
    const fs::path path = dir / "installer";
    const std::string bytes = builder.Build();
    WriteBytes(path, bytes);
    CSfxArchive archive(path.string(), SFX_FORMAT_VERSION);
    std::string errorText;
    const long long before = ReadCallsSoFar();
    ASSERT_TRUE(ParseArchive(archive, errorText, FALSE)) << errorText;
    const long long reads = ReadCallsSoFar() - before;

    const auto& entries = archive.GetEntries();
    ASSERT_EQ(entries.size(), static_cast<size_t>(count));
    uint32_t expectedOffset = static_cast<uint32_t>(builder.stub.size());
    for (int i = 0; i < count; ++i) {
        const CArchiveEntry& entry = *entries[count - 1 - i];
        ASSERT_EQ(entry.GetFileName(), names[i]) << i;
        ASSERT_EQ(entry.m_uncompressedSize, static_cast<uint32_t>(i % 7)) << i;
        ASSERT_EQ(entry.m_dataOffset, expectedOffset) << i;
        expectedOffset += entry.m_compressedSize;
    }
    if (before < 0) GTEST_SKIP() << "no read count in /proc/self/io here";
    // The CRC pass reads the file once in buffers and the directory needs
    // two more; a read per field would be five per entry. The margin is for
    // a tool the tests may run under (valgrind reads files of its own).
    EXPECT_LT(reads, count / 8) << "read calls";
}

// Windows would write these names as another file or as a device: the
// installer refuses the archive before it makes anything. Names it cannot
// create at all are left to the unpacking, which names the file.
TEST(ArchiveParse, NamesWindowsWritesElsewhereRefuseTheArchive) {
    const struct {
        std::string name;
        bool refused;
    } cases[] = {
        {"nul.txt", true},        {"C:\\in\\AUX.DAT", true}, {"Com1.log", true}, {"lpt9", true},
        {"CONOUT$", true},        {"setup.exe.", true},         {"readme ", true},  {"nulx.txt", false},
        {"COM10", false},         {"dir\\", false},             {"a?b", false},
    };
    TempDir dir;
    const fs::path path = dir / "installer";
    for (const auto& c : cases) {
        ArchiveBuilder builder;
        builder.Add("setup.exe", "#!/bin/sh\n").Add(c.name, "x").Add("readme.txt", "y");
        WriteBytes(path, builder.Build());
        CSfxArchive archive(path.string(), SFX_FORMAT_VERSION);
        std::string errorText = "untouched";
        EXPECT_EQ(ParseArchive(archive, errorText, FALSE), c.refused ? FALSE : TRUE) << c.name;
        EXPECT_EQ(errorText, c.refused ? LoadText(IDS_BAD_SFX_FORMAT) : "untouched") << c.name;
        EXPECT_EQ(archive.GetEntries().empty(), c.refused) << c.name;

        // The packer's list and verify read every name and judge it themselves.
        CSfxArchive anyNames(path.string(), SFX_FORMAT_VERSION);
        anyNames.AcceptAnyNames();
        EXPECT_TRUE(ParseArchive(anyNames, errorText, FALSE)) << c.name;
        EXPECT_EQ(anyNames.GetEntries().size(), 3u) << c.name;
    }
}

TEST(ArchiveParse, ParsesOnceUnlessForced) {
    TempDir dir;
    const fs::path path = dir / "installer";
    ArchiveBuilder builder;
    builder.Add("a.txt", "a").Add("setup.exe", "s");
    WriteBytes(path, builder.Build());
    CSfxArchive archive(path.string(), SFX_FORMAT_VERSION);
    std::string errorText = "before";
    ASSERT_TRUE(ParseArchive(archive, errorText, FALSE));
    // Damage the file: an unforced parse must not read it again.
    WriteBytes(path, "abcd");
    EXPECT_TRUE(ParseArchive(archive, errorText, FALSE));
    EXPECT_EQ(errorText, "before");
    EXPECT_EQ(archive.GetEntries().size(), 2u);

    WriteBytes(path, builder.Build());
    EXPECT_TRUE(ParseArchive(archive, errorText, TRUE));
    EXPECT_EQ(archive.GetEntries().size(), 2u) << "a forced parse must not double the list";

    WriteBytes(path, "abcd");
    EXPECT_FALSE(ParseArchive(archive, errorText, TRUE));
    EXPECT_FALSE(archive.IsParsed());
    EXPECT_EQ(errorText, LoadText(IDS_FILE_TOO_SMALL));
}

TEST(ArchiveParse, UncompressedTotalDoesNotWrapInThirtyTwoBits) {
    ArchiveBuilder builder;
    for (int i = 0; i < 3; ++i) {
        builder.Add("f" + std::to_string(i), "x");
        builder.entries.back().overrideSizes = true;
        builder.entries.back().uncompressedSize = 0x60000000;
        builder.entries.back().compressedSize = 0x70000000;
    }
    TempDir dir;
    WriteBytes(dir / "installer", builder.Build());
    CSfxArchive archive((dir / "installer").string(), SFX_FORMAT_VERSION);
    std::string errorText;
    ASSERT_TRUE(ParseArchive(archive, errorText, FALSE)) << errorText;
    EXPECT_EQ(archive.GetTotalUncompressedSize(), 3ULL * 0x60000000);
}

TEST(ArchiveReader, EmptyPathMeansTheRunningProgram) {
    CSfxArchive archive(std::string(), SFX_FORMAT_VERSION);
    EXPECT_EQ(fs::path(archive.GetPath()), fs::read_symlink("/proc/self/exe"));
}

TEST(ArchiveReader, FixedTimeIsMidnightOfTheTwentySixthLocal) {
    CSfxArchive archive("unused", SFX_FORMAT_VERSION);
    time_t stamp = static_cast<time_t>(archive.GetFileTime());
    struct tm local;
    localtime_r(&stamp, &local);
    EXPECT_EQ(local.tm_year, 102);
    EXPECT_EQ(local.tm_mon, 11);
    EXPECT_EQ(local.tm_mday, 26);
    EXPECT_EQ(local.tm_hour, 0);
    EXPECT_EQ(local.tm_min, 0);
    EXPECT_EQ(local.tm_sec, 0);
}

TEST(ArchiveEntry, BareFileName) {
    const struct {
        const char* stored;
        const char* bare;
    } cases[] = {
        {"C:\\dir\\Setup.Exe", "Setup.Exe"},
        {"plain.txt", "plain.txt"},
        {"dir\\", ""},
        {"", ""},
        {"unix/style/name", "unix/style/name"},
        {"\\lead", "lead"},
    };
    for (const auto& c : cases) {
        CArchiveEntry entry;
        entry.m_name = c.stored;
        EXPECT_EQ(entry.GetFileName(), c.bare) << c.stored;
    }
}

namespace {

// The format's writer and its reader agree: the writer frames each entry
// (zlib header, data, the big-endian check) and its record, and the reader
// takes back the directory whole, at the size the writer says it takes.
TEST(ArchiveWriter, EntriesItFramesAreReadBack) {
    TempDir dir;
    const fs::path path = dir / "installer";
    const char* names[] = {"setup.exe", "dir\\data.bin", "readme.txt"};
    const std::string data = "deflate data";
    const std::string stub = "stub program";
    uint64_t dataOffsets[3] = {};
    {
        CBinaryFile file;
        ASSERT_TRUE(file.Open(path.string(), CBinaryFile::kCreateWrite));
        CArchiveWriter out(file);
        ASSERT_TRUE(out.Write(stub.data(), stub.size()));
        for (int i = 0; i < 3; ++i) {
            dataOffsets[i] = out.Offset();
            ASSERT_TRUE(out.BeginEntry(names[i], 6));
            ASSERT_TRUE(out.WriteEntryData(data.data(), data.size()));
            ASSERT_TRUE(out.EndEntry(100 + i, 0x01020304u + static_cast<uint32_t>(i)));
        }
        const uint64_t directoryStart = out.Offset();
        ASSERT_TRUE(out.Finish());
        EXPECT_EQ(out.Offset() - directoryStart, ArchiveDirectorySize({names[0], names[1], names[2]}));
        ASSERT_TRUE(file.Close());
    }
    const size_t streamSize = SFX_STREAM_HEADER_SIZE + data.size() + SFX_STREAM_CHECK_SIZE;
    const std::string bytes = ReadBytes(path.string());
    EXPECT_EQ(bytes.substr(stub.size(), streamSize), std::string("\x78\x9c", 2) + data + std::string("\x01\x02\x03\x04", 4));
    EXPECT_EQ(bytes.size(), stub.size() + 3 * streamSize + ArchiveDirectorySize({names[0], names[1], names[2]}));

    CSfxArchive archive(path.string(), SFX_FORMAT_VERSION);
    std::string errorText;
    ASSERT_TRUE(ParseArchive(archive, errorText, FALSE)) << errorText;
    const auto& entries = archive.GetEntries();
    ASSERT_EQ(entries.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const CArchiveEntry& read = *entries[2 - i];  // the last record is read first
        EXPECT_EQ(read.m_name, names[i]);
        EXPECT_EQ(read.m_nameLength, std::string(names[i]).size());
        EXPECT_EQ(read.m_dataOffset, dataOffsets[i]);
        EXPECT_EQ(read.m_compressedSize, streamSize);
        EXPECT_EQ(read.m_uncompressedSize, 100u + i);
    }
}

// What 32-bit offsets and sizes cannot hold is refused as such, before any
// of it is written, rather than stored cut to 32 bits.
TEST(ArchiveWriter, RefusesWhatThirtyTwoBitsCannotHold) {
    const char piece[1] = {0};
    struct Case {
        const char* name;
        std::function<bool(CArchiveWriter&)> step;
    } cases[] = {
        {"an entry of 4 GiB", [](CArchiveWriter& out) {
             return out.BeginEntry("big.bin", 6) && out.EndEntry(SFX_FILE_SIZE_LIMIT, 1);
         }},
        // The size alone is judged: no byte of the piece is read.
        {"data reaching 4 GiB", [&](CArchiveWriter& out) {
             return out.BeginEntry("big.bin", 6) && out.WriteEntryData(piece, SFX_FILE_SIZE_LIMIT - 2);
         }},
        {"a program of 4 GiB", [&](CArchiveWriter& out) { return out.Write(piece, SFX_FILE_SIZE_LIMIT); }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path path = dir / "installer";
        CBinaryFile file;
        ASSERT_TRUE(file.Open(path.string(), CBinaryFile::kCreateWrite));
        CArchiveWriter out(file);
        const uint64_t before = out.Offset();
        EXPECT_FALSE(c.step(out)) << c.name;
        EXPECT_EQ(out.Failure(), ArchiveWriteFailure::kTooLarge) << c.name;
        EXPECT_LE(out.Offset() - before, SFX_STREAM_HEADER_SIZE) << c.name << ": nothing past the header";
        ASSERT_TRUE(file.Close());
    }
}

}  // namespace

namespace {

// The reader says what failed and where, and keeps the system's reason for
// the caller; the words are the application's.
TEST(ArchiveParse, FailureCarriesTheFileAndTheSystemsReason) {
    TempDir dir;
    const std::string absent = (dir / "absent.exe").string();
    CSfxArchive missing(absent, SFX_FORMAT_VERSION);
    ArchiveFailure failure;
    EXPECT_FALSE(missing.Parse(failure, FALSE));
    EXPECT_EQ(failure.fault, ArchiveFault::kCannotRead);
    EXPECT_EQ(failure.path, absent);
    EXPECT_EQ(failure.systemError, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // Damage is no system call's failure, and names no file.
    WriteBytes(dir / "short", "abcd");
    CSfxArchive tooSmall((dir / "short").string(), SFX_FORMAT_VERSION);
    EXPECT_FALSE(tooSmall.Parse(failure, FALSE));
    EXPECT_EQ(failure.fault, ArchiveFault::kTooSmall);
    EXPECT_EQ(failure.path, "");
    EXPECT_EQ(failure.systemError, 0u);
}

}  // namespace
