#include "archive/archive_streams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/sfx_archive.h"
#include "pack/archive_check.h"
#include "support/failure_text.h"
#include "support/test_support.h"

namespace {

// One entry's stream changed by `change`; the directory stores its true
// sizes moved by the deltas.
struct StreamCase {
    const char* name;
    void (*change)(std::string& stream);
    int uncompressedDelta;
    int compressedDelta;
    StreamEnd expected;
};

// Each stream is judged whole, its zlib wrapper included, and never read
// more than one byte past its stored sizes.
TEST(ArchiveStreams, JudgesEachStreamAndItsWrapper) {
    const std::string data = SampleData(200000, true);
    const StreamCase cases[] = {
        {"sound", [](std::string&) {}, 0, 0, StreamEnd::kComplete},
        {"header announcing a preset dictionary", [](std::string& s) { s[1] = '\xBB'; }, 0, 0, StreamEnd::kDamaged},
        {"header of another method", [](std::string& s) { s[0] = 0x77; }, 0, 0, StreamEnd::kDamaged},
        {"check of other bytes", [](std::string& s) { s.back() ^= 1; }, 0, 0, StreamEnd::kDamaged},
        // The check is sought past the stored length, one byte and no further.
        {"check missing", [](std::string& s) { s.resize(s.size() - 4); }, 0, 0, StreamEnd::kOverLength},
        {"stored size one short", [](std::string&) {}, -1, 0, StreamEnd::kOverSize},
        // Complete within the byte past it: the caller sees it consumed one more.
        {"stored length one short", [](std::string&) {}, 0, -1, StreamEnd::kComplete},
        {"stored length two short", [](std::string&) {}, 0, -2, StreamEnd::kOverLength},
        {"stored length one long", [](std::string&) {}, 0, 1, StreamEnd::kComplete},
    };
    for (const StreamCase& c : cases) {
        std::string stream = ZlibCompress(data);
        const size_t trueLength = stream.size();
        c.change(stream);
        ArchiveBuilder builder;
        FakeEntry entry;
        entry.name = "setup.exe";
        entry.data = data;
        entry.rawStream = true;
        entry.stream = stream + "tail";  // bytes that a stream read too far would take
        entry.overrideSizes = true;
        entry.uncompressedSize = static_cast<uint32_t>(data.size() + c.uncompressedDelta);
        entry.compressedSize = static_cast<uint32_t>(stream.size() + c.compressedDelta);
        builder.entries.push_back(entry);
        TempDir dir;
        const fs::path path = dir / "installer";
        WriteBytes(path, builder.Build());
        CSfxArchive archive(path.string(), SFX_FORMAT_VERSION);
        std::string errorText;
        ASSERT_TRUE(ParseArchive(archive, errorText, FALSE)) << c.name << ": " << errorText;
        CArchiveStreams streams(archive);
        ASSERT_EQ(streams.InFileOrder().size(), 1u);
        EXPECT_EQ(streams.DirectoryStart(), builder.stub.size() + entry.stream.size()) << c.name;
        uint64_t produced = 0, consumed = 0, heard = 0;
        const StreamEnd end =
            streams.Inflate(*streams.InFileOrder()[0], produced, consumed, [&](uint64_t given) { heard += given; });
        EXPECT_EQ(end, c.expected) << c.name;
        EXPECT_EQ(heard, produced) << c.name;
        EXPECT_LE(produced, data.size() + 1) << c.name;
        if (end == StreamEnd::kComplete) {
            EXPECT_EQ(produced, data.size()) << c.name;
            EXPECT_EQ(consumed, trueLength) << c.name << ": header and check counted";
        }
    }
}

// Every verify problem of the installer at `path`, parsed afresh.
std::vector<std::string> VerifyAfresh(const fs::path& path) {
    CSfxArchive archive(path.string(), SFX_FORMAT_VERSION);
    archive.AcceptAnyNames();
    std::string errorText;
    EXPECT_TRUE(ParseArchive(archive, errorText, FALSE)) << errorText;
    return VerifyEntries(archive);
}

// verify judges the file its parse opened: one put in the path's place
// afterwards is never read.
TEST(ArchiveStreams, VerifyReadsTheFileItParsed) {
    ArchiveBuilder sound;
    sound.Add("setup.exe", SampleData(5000, true)).Add("data.bin", SampleData(70000, false));
    std::string damaged = sound.Build();
    damaged[sound.stub.size() + 40] ^= 0x55;  // inside setup.exe's stream
    damaged.replace(damaged.size() - 4, 4, Le32(Crc32(damaged.substr(0, damaged.size() - 4))));
    TempDir dir;
    const fs::path path = dir / "installer";
    const fs::path other = dir / "other";
    WriteBytes(path, sound.Build());
    WriteBytes(other, damaged);
    const std::vector<std::string> soundProblems = VerifyAfresh(path);
    ASSERT_NE(VerifyAfresh(other), soundProblems) << "the swap must be one verify would see";

    CSfxArchive archive(path.string(), SFX_FORMAT_VERSION);
    archive.AcceptAnyNames();
    std::string errorText;
    ASSERT_TRUE(ParseArchive(archive, errorText, FALSE)) << errorText;
    ASSERT_EQ(std::rename(other.string().c_str(), path.string().c_str()), 0);
    EXPECT_EQ(VerifyEntries(archive), soundProblems);
}

}  // namespace
