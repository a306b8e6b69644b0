// Unpacking entries into the folder on the installer's road: names, order,
// times, and every way a damaged or hostile archive must fail without leaving
// anything behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "archive/sfx_archive.h"
#include "extract_folder/extract_folder.h"
#include "resources/string_table.h"
#include "support/fixed_stamp.h"
#include "support/damaged_streams.h"
#include "support/road_probe.h"
#include "support/failure_text.h"
#include "support/test_support.h"

namespace {

// The archive `bytes` taken down the installer's road under a base folder of
// its own; `road.onExtracted` sees the folder before it is cleaned up.
struct Extraction {
    TempDir dir;
    fs::path archivePath = dir / "installer";
    fs::path base = dir / "tmp";
    CRoadProbe road;

    BOOL Run(const std::string& bytes, std::string& errorText) {
        WriteBytes(archivePath, bytes);
        fs::create_directories(base);
        return road.Run(archivePath.string(), base.string(), errorText);
    }
    fs::path Out(const std::string& name) const { return base / "Pagevine10" / name; }
};

}  // namespace

TEST(Extraction, UnpacksEveryEntryInReadingOrderWithTheFixedTimes) {
    ArchiveBuilder builder;
    builder.Add("C:\\pack\\first.bin", SampleData(50000, false, 7))
        .Add("second.txt", SampleData(300000, true))
        .Add("empty", "")
        .Add("dir\\setup.exe", "#!/bin/sh\n");
    Extraction run;
    run.road.onExtracted = [&](const CExtractFolder& folder, BOOL) {
        EXPECT_EQ(folder.GetFiles(), (std::vector<std::string>{"setup.exe", "empty", "second.txt", "first.bin"}))
            << "the entry packed last comes first";
        for (const FakeEntry& entry : builder.entries) {
            const fs::path out = run.Out(entry.name.substr(entry.name.rfind('\\') + 1));
            // Times first: reading the file would move its access time.
            struct stat info;
            ASSERT_EQ(stat(out.c_str(), &info), 0) << out;
            EXPECT_EQ(info.st_mtime, FixedFileStampNow()) << out;
            EXPECT_EQ(info.st_atime, FixedFileStampNow()) << out;
            // Runnable by its owner, readable by nobody else.
            EXPECT_EQ(info.st_mode & 0777, 0700u) << out;
            EXPECT_EQ(ReadBytes(out), entry.data) << out;
        }
    };
    std::string errorText;
    ASSERT_TRUE(run.Run(builder.Build(), errorText)) << errorText;
    EXPECT_TRUE(run.road.extracted);
    EXPECT_EQ(run.road.started, run.Out("setup.exe").string());
    EXPECT_FALSE(fs::exists(run.base / "Pagevine10")) << "removed once setup.exe has ended";
}

// Local midnight of 26 December 2002 converted with the offset in force now,
// not the one of that date, which differs where daylight saving does.
TEST(Extraction, FixedTimesUseTheCurrentOffset) {
    const struct {
        const char* zone;
        int64_t offsetNowSeconds;  // checked, so a changed zone database is noticed
        bool knownNow;
    } cases[] = {
        // Summer time in December 2002 (UTC-2), none since 2019 (UTC-3).
        {"America/Sao_Paulo", -3 * 3600, true},
        {"UTC0", 0, true},
        // Zones of our own: summer time from a few days before 26 December
        // to January; and the southern summer.
        {"XST-5XDT,M12.4.0,M1.1.0", 0, false},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", 0, false},
    };
    const char* oldZone = getenv("TZ");
    const std::string savedZone = oldZone ? oldZone : "";
    for (const auto& c : cases) {
        setenv("TZ", c.zone, 1);
        tzset();
        ArchiveBuilder builder;
        builder.Add("stamped.txt", "x").Add("setup.exe", "#!/bin/sh\n");
        Extraction run;
        struct stat info;
        int statResult = -1;
        run.road.onExtracted = [&](const CExtractFolder&, BOOL) {
            statResult = stat(run.Out("stamped.txt").c_str(), &info);
        };
        std::string errorText;
        ASSERT_TRUE(run.Run(builder.Build(), errorText)) << c.zone << errorText;
        ASSERT_EQ(statResult, 0);
        const time_t now = time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        if (c.knownNow) {
            EXPECT_EQ(local.tm_gmtoff, c.offsetNowSeconds) << c.zone;
        }
        EXPECT_EQ(info.st_mtime, 1040860800 - local.tm_gmtoff) << c.zone;
        EXPECT_EQ(info.st_atime, 1040860800 - local.tm_gmtoff) << c.zone;
    }
    if (oldZone) setenv("TZ", savedZone.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// An archive that names one file twice is refused, naming that file, however
// the two names come to one file: what the file system says, not how names
// compare. The
// file this run wrote first keeps its bytes. A file an earlier run left is
// not this run's and is replaced, unless it has another name too: writing
// it would change the file under that other name, which may lie anywhere.
TEST(Extraction, OneFileNamedTwiceIsRefusedByItsPath) {
    const std::string old(20000, 'o');
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;  // file order
        std::vector<std::pair<std::string, std::string>> left;     // in the folder before: {name, link target or ""}
        bool whole;
        const char* refused;  // the file named by "Couldn't create", or null
        const char* twice;    // the file named as written twice, or null
        std::vector<std::pair<std::string, std::string>> after;    // {file, bytes} when unpacking ended
        size_t recorded;
    } cases[] = {
        {"one bare name twice", {{"a\\dup.txt", "packed first"}, {"b\\dup.txt", "packed second"}}, {}, false,
         nullptr, "dup.txt", {{"dup.txt", "packed second"}}, 1},
        {"two names of one file left by someone", {{"one", "packed first"}, {"two", "packed second"}},
         {{"one", ""}, {"two", "one"}}, false, "two", nullptr, {{"one", old}, {"two", old}}, 0},
        {"stale files of an earlier run", {{"one", "packed first"}, {"two", "packed second"}}, {{"one", ""}, {"two", ""}},
         true, nullptr, nullptr, {{"one", "packed first"}, {"two", "packed second"}}, 2},
    };
    for (const auto& c : cases) {
        Extraction run;
        if (!c.left.empty()) {
            fs::create_directories(run.base / "Pagevine10");
            fs::permissions(run.base / "Pagevine10", fs::perms::owner_all, fs::perm_options::replace);
        }
        for (const auto& file : c.left) {
            if (file.second.empty()) WriteBytes(run.Out(file.first), old);
            else fs::create_hard_link(run.Out(file.second), run.Out(file.first));
        }
        ArchiveBuilder builder;
        for (const auto& entry : c.entries) builder.Add(entry.first, entry.second);
        builder.Add("setup.exe", "#!/bin/sh\n");
        run.road.onExtracted = [&](const CExtractFolder&, BOOL whole) {
            EXPECT_EQ(whole, c.whole ? TRUE : FALSE) << c.what;
            for (const auto& file : c.after) EXPECT_EQ(ReadBytes(run.Out(file.first)), file.second) << c.what;
        };
        std::string errorText;
        EXPECT_EQ(run.Run(builder.Build(), errorText), c.whole ? TRUE : FALSE) << c.what;
        const std::string expected = c.whole     ? ""
                                     : c.refused ? FormatText(IDS_CREATE_FILE_FAILED, run.Out(c.refused).string())
                                                 : FormatText(IDS_SAME_FILE_TWICE, run.Out(c.twice).string());
        EXPECT_EQ(errorText, expected) << c.what;
        EXPECT_EQ(run.road.recorded.size(), c.recorded + 1) << c.what;
    }
}

TEST(Extraction, ExistingFileInReusedFolderIsRewritten) {
    Extraction run;
    fs::create_directories(run.base / "Pagevine10");
    fs::permissions(run.base / "Pagevine10", fs::perms::owner_all);
    WriteBytes(run.Out("data"), std::string(10000, 'o'));
    ArchiveBuilder builder;
    builder.Add("data", "new").Add("setup.exe", "#!/bin/sh\n");
    run.road.onExtracted = [&](const CExtractFolder&, BOOL) { EXPECT_EQ(ReadBytes(run.Out("data")), "new"); };
    std::string errorText;
    ASSERT_TRUE(run.Run(builder.Build(), errorText));
    EXPECT_TRUE(run.road.extracted);
}

TEST(Extraction, NamesThatAreNoPlainFileFailBeforeWritingAnything) {
    // The last three are files on Linux but not on Windows, where the archive
    // is unpacked: both builds refuse them alike.
    for (const std::string name : {"dir\\", "", "..", ".", "x\\..", "a/b", "../escape", "..\\..\\/etc/x", "a:b",
                                   "what?", "tab\tname"}) {
        ArchiveBuilder builder;
        builder.Add("first.txt", "ok").Add(name, "hostile");
        Extraction run;
        std::string errorText;
        EXPECT_FALSE(run.Run(builder.Build(), errorText)) << name;
        const std::string bare = name.substr(name.rfind('\\') == std::string::npos ? 0 : name.rfind('\\') + 1);
        EXPECT_EQ(errorText, "Couldn't create " + run.road.folder + bare +
                                 " file. Find out the file is being used or disk drive is full.")
            << name;
        EXPECT_EQ(run.road.recorded.size(), 0u) << "the hostile entry is read first: " << name;
        EXPECT_EQ(run.road.started, "") << name;
        // Nothing but the archive is left anywhere in the scratch folder.
        size_t count = 0;
        for (const auto& item : fs::recursive_directory_iterator(run.dir.path())) {
            ++count;
            EXPECT_TRUE(item.path() == run.archivePath || item.path() == run.base) << item.path();
        }
        EXPECT_EQ(count, 2u) << name;
    }
}

TEST(Extraction, ThirdEntryFailingLeavesTheFirstTwoRecorded) {
    ArchiveBuilder builder;
    builder.Add("bad\\", "x").Add("two", "2").Add("one", "1");
    Extraction run;
    run.road.onExtracted = [&](const CExtractFolder&, BOOL whole) {
        EXPECT_FALSE(whole);
        EXPECT_TRUE(fs::exists(run.Out("one")));
        EXPECT_TRUE(fs::exists(run.Out("two")));
    };
    std::string errorText;
    EXPECT_FALSE(run.Run(builder.Build(), errorText));
    EXPECT_EQ(run.road.recorded, (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(fs::exists(run.base / "Pagevine10")) << "the two recorded files go with the folder";
}

// The whole-file CRC is right in every case: only the stream can tell.
TEST(Extraction, DamagedStreamsFailAndAreCleanedUp) {
    const std::string data = SampleData(20000, true);
    for (const DamagedStreamCase& c : DamagedStreamCases(data)) {
        ArchiveBuilder builder;
        builder.Add("setup.exe", "#!/bin/sh\n");
        builder.entries.push_back(c.Entry("data.bin", data));
        Extraction run;
        run.road.onExtracted = [&](const CExtractFolder&, BOOL) {
            if (c.overrideSize) {
                EXPECT_LE(fs::file_size(run.Out("data.bin")), c.size) << c.what;
            }
            EXPECT_FALSE(fs::exists(run.Out("setup.exe"))) << "extraction stops at the damaged entry";
        };
        std::string errorText;
        EXPECT_FALSE(run.Run(builder.Build(), errorText)) << c.what;
        EXPECT_EQ(errorText, LoadText(IDS_BAD_SFX_FORMAT)) << c.what;
        EXPECT_EQ(run.road.recorded, std::vector<std::string>{"data.bin"}) << c.what;
        EXPECT_EQ(run.road.started, "") << "setup.exe must not run on a damaged payload: " << c.what;
        EXPECT_FALSE(fs::exists(run.base / "Pagevine10")) << c.what;
    }
}

// Around and well past the buffer size, and far more output than input, so
// that an inflater holding output back between calls is drained.
TEST(Extraction, SizesAroundTheBufferComeOutWhole) {
    const struct {
        const char* what;
        std::string data;
    } cases[] = {
        {"one byte", "x"},
        {"one buffer less one", SampleData(SFX_BUFFER_SIZE - 1, true)},
        {"one buffer", SampleData(SFX_BUFFER_SIZE, false)},
        {"one buffer and one", SampleData(SFX_BUFFER_SIZE + 1, true)},
        {"stored blocks, many buffers", SampleData(5 * SFX_BUFFER_SIZE + 17, false, 3)},
        {"4 MiB of zeros from a few KiB", std::string(4 << 20, '\0')},
    };
    ArchiveBuilder builder;
    builder.Add("setup.exe", "#!/bin/sh\n");
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) builder.Add("f" + std::to_string(i), cases[i].data);
    Extraction run;
    run.road.onExtracted = [&](const CExtractFolder&, BOOL) {
        for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
            EXPECT_TRUE(ReadBytes(run.Out("f" + std::to_string(i))) == cases[i].data) << cases[i].what;
    };
    std::string errorText;
    ASSERT_TRUE(run.Run(builder.Build(), errorText)) << errorText;
    EXPECT_TRUE(run.road.extracted);
}

TEST(Extraction, WriteFailureNamesTheOutputFile) {
    // A link to /dev/full in our own folder stands in for a full disk.
    Extraction run;
    fs::create_directories(run.base / "Pagevine10");
    fs::permissions(run.base / "Pagevine10", fs::perms::owner_all);
    fs::create_symlink("/dev/full", run.Out("big.bin"));
    ArchiveBuilder builder;
    builder.Add("big.bin", SampleData(100000, true));
    std::string errorText;
    EXPECT_FALSE(run.Run(builder.Build(), errorText));
    // The link is not followed: writing through it is refused.
    EXPECT_EQ(errorText, "Couldn't create " + run.Out("big.bin").string() +
                             " file. Find out the file is being used or disk drive is full.\nReason: Permission denied.");
}

// ExtractAll's own promise, apart from the road, which parses first anyway.
TEST(Extraction, UnparsedArchiveParsesFirstAndReportsItsFailure) {
    Extraction run;
    WriteBytes(run.archivePath, "abcd");
    fs::create_directories(run.base);
    CSfxArchive archive(run.archivePath.string(), SFX_FORMAT_VERSION);
    CExtractFolder folder;
    std::string errorText;
    ASSERT_TRUE(CreateFolder(folder, run.base.string(), errorText, 1)) << errorText;
    FolderAsTarget target(folder);
    EXPECT_FALSE(ExtractArchive(archive, target, errorText));
    EXPECT_EQ(errorText, LoadText(IDS_FILE_TOO_SMALL));
    EXPECT_TRUE(folder.GetFiles().empty());

    std::string roadText;
    EXPECT_FALSE(run.Run("abcd", roadText));
    EXPECT_EQ(roadText, LoadText(IDS_FILE_TOO_SMALL));
    EXPECT_FALSE(run.road.validated);
}

// The four check bytes at the end of a stream may lie on either side of a
// refill of the input buffer; stored blocks put them exactly there.
TEST(Extraction, CheckValueAcrossTheBufferEdge) {
    const auto storedStream = [](const std::string& data) {
        std::string stream("\x78\x01", 2);
        size_t at = 0;
        do {
            const size_t size = std::min<size_t>(65535, data.size() - at);
            stream += static_cast<char>(at + size == data.size());
            stream += Le32(static_cast<uint32_t>(size | (~size & 0xffff) << 16));
            stream += data.substr(at, size);
            at += size;
        } while (at < data.size());
        const uint32_t adler = static_cast<uint32_t>(
            adler32(1, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        for (int shift = 24; shift >= 0; shift -= 8) stream += static_cast<char>(adler >> shift);
        return stream;
    };
    for (size_t before = 0; before <= 4; ++before) {
        // Header, one 5-byte header per stored block, data: the check value
        // starts `before` bytes ahead of the edge.
        const size_t checkAt = SFX_BUFFER_SIZE - before;
        size_t dataSize = 0;
        for (size_t blocks = 1; dataSize == 0; ++blocks)
            if ((checkAt - 2 - 5 * blocks + 65534) / 65535 == blocks) dataSize = checkAt - 2 - 5 * blocks;
        const std::string data = SampleData(dataSize, true);
        const std::string good = storedStream(data);
        ASSERT_EQ(good.size(), checkAt + 4);
        const struct {
            const char* what;
            std::string stream;
            bool sound;
        } cases[] = {
            {"sound", good, true},
            {"first check byte wrong", FlipBits(good, checkAt, 0x10), false},
            {"last check byte wrong", FlipBits(good, checkAt + 3, 0x01), false},
        };
        for (const auto& c : cases) {
            const std::string what = std::string(c.what) + ", " + std::to_string(before) + " bytes before the edge";
            FakeEntry entry;
            entry.name = "data.bin";
            entry.data = data;
            entry.rawStream = true;
            entry.stream = c.stream;
            ArchiveBuilder builder;
            builder.entries.push_back(entry);
            builder.Add("setup.exe", "#!/bin/sh\n");
            Extraction run;
            std::string unpacked;
            run.road.onExtracted = [&](const CExtractFolder&, BOOL whole) {
                if (whole) unpacked = ReadBytes(run.Out("data.bin"));
            };
            std::string errorText;
            EXPECT_EQ(run.Run(builder.Build(), errorText), c.sound ? TRUE : FALSE) << what << ": " << errorText;
            if (c.sound) EXPECT_TRUE(unpacked == data) << what;
            else EXPECT_EQ(errorText, LoadText(IDS_BAD_SFX_FORMAT)) << what;
        }
    }
}
