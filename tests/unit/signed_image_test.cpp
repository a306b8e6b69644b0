// Installers signed after packing: the reader finds the archive in front of
// the certificate table and checks the CRC of the file as it was packed;
// anything that is not such a file is read as before.
#include "archive/signed_image.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "archive/extract_target.h"
#include "archive/sfx_archive.h"
#include "resources/string_table.h"
#include "support/failure_text.h"
#include "support/test_support.h"

namespace {

const uint32_t kPeHeader = FAKE_PE_HEADER;
const uint32_t kOptionalHeader = kPeHeader + 24;

void Put32(std::string& bytes, size_t at, uint32_t value) { bytes.replace(at, 4, Le32(value)); }
void Put16(std::string& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

std::string FakePe(bool plus, size_t extra = 0) { return FakePeProgram(plus, extra); }

uint32_t CertEntryAt(bool plus) { return kOptionalHeader + (plus ? 144 : 128); }

// What a signing tool does to a packed file: zero padding to a multiple of
// 8, the certificate table behind it, the two header fields rewritten.
std::string Sign(std::string file, bool plus, const std::string& table = std::string(1200, '\x30')) {
    file.append((8 - file.size() % 8) % 8, '\0');
    Put32(file, CertEntryAt(plus), static_cast<uint32_t>(file.size()));
    Put32(file, CertEntryAt(plus) + 4, static_cast<uint32_t>(table.size()));
    Put32(file, kOptionalHeader + 64, 0x0004A1B7);
    return file + table;
}

ArchiveBuilder Installer(bool plus, size_t extra = 0) {
    ArchiveBuilder builder;
    builder.stub = FakePe(plus, extra);
    builder.Add("Setup.Ini", SampleData(3000, true)).Add("setup.exe", SampleData(5000, false));
    return builder;
}

struct Parsed {
    BOOL ok = FALSE;
    std::string errorText = "untouched";
    std::vector<std::string> names;
    uint32_t crc = 0;
};

Parsed ParseBytes(const std::string& bytes) {
    TempDir dir;
    WriteBytes(dir / "installer.exe", bytes);
    CSfxArchive archive((dir / "installer.exe").string(), SFX_FORMAT_VERSION);
    Parsed parsed;
    parsed.ok = ParseArchive(archive, parsed.errorText, FALSE);
    for (const auto& entry : archive.GetEntries()) parsed.names.push_back(entry->m_name);
    parsed.crc = archive.GetFileCrc();
    return parsed;
}

std::string Flip(std::string bytes, size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
}

}  // namespace

TEST(SignedInstaller, ReadAsPackedWhateverThePadding) {
    for (bool plus : {false, true}) {
        // Every length modulo 8, so every amount of padding from 0 to 7.
        for (size_t extra = 0; extra < 8; ++extra) {
            const std::string packed = Installer(plus, extra).Build();
            const Parsed unsigned_ = ParseBytes(packed);
            ASSERT_TRUE(unsigned_.ok) << unsigned_.errorText;
            const Parsed signed_ = ParseBytes(Sign(packed, plus));
            EXPECT_TRUE(signed_.ok) << "PE32+ " << plus << ", extra " << extra << ": " << signed_.errorText;
            EXPECT_EQ(signed_.errorText, "untouched");
            EXPECT_EQ(signed_.names, (std::vector<std::string>{"setup.exe", "Setup.Ini"}));
            EXPECT_EQ(signed_.crc, unsigned_.crc) << "the CRC of the file as packed";
        }
    }
}

// The archive's own CRC may end in zero bytes, which look like padding.
TEST(SignedInstaller, ArchiveEndingInZeroBytesIsNotCutShort) {
    int found = 0;
    for (uint32_t seed = 1; seed < 5000 && found < 2; ++seed) {
        ArchiveBuilder builder = Installer(false);
        builder.Add("data.bin", SampleData(64, false, seed));
        const std::string packed = builder.Build();
        if (packed.back() != '\0' || packed.size() % 8 == 0) continue;
        ++found;
        const Parsed parsed = ParseBytes(Sign(packed, false));
        EXPECT_TRUE(parsed.ok) << "seed " << seed << ": " << parsed.errorText;
        EXPECT_EQ(parsed.names.size(), 3u);
    }
    ASSERT_EQ(found, 2) << "no archive whose CRC ends in a zero byte was made";
}

TEST(SignedInstaller, ChangesOutsideTheSigningFieldsFailTheCrc) {
    const std::string packed = Installer(false).Build();
    const std::string good = Sign(packed, false);
    const uint32_t tableStart = static_cast<uint32_t>(good.size() - 1200);
    std::string tableMoved = good;
    Put32(tableMoved, CertEntryAt(false), tableStart + 8);
    Put32(tableMoved, CertEntryAt(false) + 4, 1200 - 8);
    // An image length that leaves 7 bytes of padding.
    const size_t extra = (9 - packed.size() % 8) % 8;
    const std::string packedForPadding = Installer(false, extra).Build();
    std::string nonZeroPadding = Sign(packedForPadding, false);
    ASSERT_EQ(packedForPadding.size() % 8, 1u);
    nonZeroPadding[packedForPadding.size() + 3] = 'p';

    const std::string invalidFile = LoadText(IDS_BAD_FILE_FORMAT);
    const struct {
        const char* what;
        std::string bytes;
        std::string expected;  // empty: parses
    } cases[] = {
        {"signed as is", good, ""},
        {"a byte of the image", Flip(good, 600), invalidFile},
        {"a byte of the first stream", Flip(good, 1024 + 10), invalidFile},
        {"a byte of the directory", Flip(good, packed.size() - 40), invalidFile},
        {"a byte of the trailer's signature", Flip(good, packed.size() - 10), invalidFile},
        {"the last byte of the archive", Flip(good, packed.size() - 1), invalidFile},
        {"a header byte between the two fields", Flip(good, kOptionalHeader + 70), invalidFile},
        {"a padding byte not zero", nonZeroPadding, invalidFile},
        {"the table not ending the file", good + std::string(8, '\0'), invalidFile},
        {"the entry pointing into the table", tableMoved, invalidFile},
        // The signing tool's own fields: checking them is its job.
        {"another checksum", Flip(good, kOptionalHeader + 64), ""},
        {"a byte of the certificate table", Flip(good, good.size() - 5), ""},
    };
    for (const auto& c : cases) {
        const Parsed parsed = ParseBytes(c.bytes);
        if (c.expected.empty()) {
            EXPECT_TRUE(parsed.ok) << c.what << ": " << parsed.errorText;
        } else {
            EXPECT_FALSE(parsed.ok) << c.what;
            EXPECT_EQ(parsed.errorText, c.expected) << c.what;
        }
    }
}

// Only a PE program whose headers reach the certificate entry is looked into.
TEST(SignedInstaller, FieldsAreFoundOnlyInWholePeHeaders) {
    std::string badMagic = FakePe(false);
    Put16(badMagic, kOptionalHeader, 0x107);
    std::string fourDirectories = FakePe(false);
    Put32(fourDirectories, kOptionalHeader + 92, 4);
    std::string shortOptional = FakePe(true);
    Put16(shortOptional, kPeHeader + 4 + 16, 150);
    std::string farHeader = FakePe(false);
    Put32(farHeader, 0x3C, 0xFFFFFFF0u);
    const struct {
        const char* what;
        std::string bytes;
        BOOL found;
        uint32_t checksumAt;
        uint32_t certEntryAt;
    } cases[] = {
        {"PE32", FakePe(false), TRUE, kOptionalHeader + 64, kOptionalHeader + 128},
        {"PE32+", FakePe(true), TRUE, kOptionalHeader + 64, kOptionalHeader + 144},
        {"ELF", "\x7f" "ELF" + std::string(2000, '\0'), FALSE, 0, 0},
        {"unknown optional-header magic", badMagic, FALSE, 0, 0},
        {"no certificate directory", fourDirectories, FALSE, 0, 0},
        {"optional header too short", shortOptional, FALSE, 0, 0},
        {"PE header beyond the file", farHeader, FALSE, 0, 0},
        {"cut inside the optional header", FakePe(false).substr(0, kOptionalHeader + 100), FALSE, 0, 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteBytes(dir / "program", c.bytes);
        CBinaryFile file;
        ASSERT_TRUE(file.Open((dir / "program").string(), CBinaryFile::kReadShared));
        CSignedImage image;
        EXPECT_EQ(image.FindFields(file, c.bytes.size()), c.found) << c.what;
        if (!c.found) continue;
        EXPECT_EQ(image.GetChecksumOffset(), c.checksumAt) << c.what;
        EXPECT_EQ(image.GetCertEntryOffset(), c.certEntryAt) << c.what;
        EXPECT_FALSE(image.HasCertificateEntry()) << c.what;
    }
}

// A signing tool rewrites the checksum and the certificate entry and its
// signature covers neither: a signed file that reads any part of its archive
// from them could be changed there and still verify. The same file unsigned
// reads as it is.
TEST(SignedInstaller, NothingOfTheArchiveIsReadFromTheSigningFields) {
    for (bool plus : {false, true}) {
        const uint32_t fieldsEnd = CertEntryAt(plus) + 8;
        // The directory's first record starts at the certificate entry's
        // size: its data offset is 0 as packed, the table's size once signed.
        ArchiveBuilder directoryInFields;
        directoryInFields.stub = FakePe(plus).substr(0, CertEntryAt(plus) + 4);
        FakeEntry empty;
        empty.name = "setup.exe";
        empty.rawStream = true;
        empty.overrideOffset = true;
        empty.dataOffset = 0;
        directoryInFields.entries.push_back(empty);
        const auto dataAt = [&](uint32_t offset) {
            ArchiveBuilder builder = Installer(plus);
            FakeEntry entry;
            entry.name = "data.bin";
            entry.rawStream = true;
            entry.overrideOffset = true;
            entry.dataOffset = offset;
            builder.entries.push_back(entry);
            return builder;
        };
        const struct {
            const char* what;
            ArchiveBuilder builder;
            bool refused;
        } cases[] = {
            {"the directory starting in the certificate entry", directoryInFields, true},
            {"an entry's data at the checksum", dataAt(kOptionalHeader + 64), true},
            {"an entry's data in the certificate entry", dataAt(CertEntryAt(plus) + 4), true},
            {"an entry's data at the fields' last byte", dataAt(fieldsEnd - 1), true},
            {"an entry's data at the image's start", dataAt(0), true},
            {"an entry's data at the first byte behind the fields", dataAt(fieldsEnd), false},
        };
        for (const auto& c : cases) {
            const std::string what = std::string(c.what) + (plus ? ", PE32+" : ", PE32");
            const std::string packed = c.builder.Build();
            const Parsed unsigned_ = ParseBytes(packed);
            EXPECT_TRUE(unsigned_.ok) << what << ": " << unsigned_.errorText;
            const Parsed signed_ = ParseBytes(Sign(packed, plus));
            EXPECT_EQ(signed_.ok, c.refused ? FALSE : TRUE) << what;
            EXPECT_EQ(signed_.errorText, c.refused ? LoadText(IDS_BAD_SFX_FORMAT) : "untouched") << what;
        }
    }
}

// Nor is anything read behind the archive: the certificate table is no part
// of the signed bytes either. A stored block that runs on over the directory
// and the trailer into the table would unpack bytes changeable after signing.
TEST(SignedInstaller, NoEntryReadsIntoTheCertificateTable) {
    class Target : public CExtractTarget {
    public:
        explicit Target(const std::string& folder) : m_folder(folder) {}
        const std::string& GetFolder() const override { return m_folder; }
        void RecordFile(const std::string&, const PvFileId&) override {}

    private:
        std::string m_folder;
    };
    for (bool plus : {false, true}) {
        // The stream: zlib header, one stored block whose bytes are the rest
        // of the file and the table's first 8 bytes, then the Adler-32 from
        // the table. Its length is known once the layout is.
        ArchiveBuilder builder = Installer(plus);
        FakeEntry runOn;
        runOn.name = "data.bin";
        runOn.rawStream = true;
        runOn.stream = std::string("\x78\x01\x01", 3) + Le32(0);  // LEN and NLEN, set below
        runOn.overrideSizes = true;
        builder.entries.push_back(runOn);
        const uint32_t dataAt = static_cast<uint32_t>(builder.Build().find(runOn.stream));
        const uint32_t tableAt = static_cast<uint32_t>((builder.Build().size() + 7) / 8 * 8);
        const uint32_t length = tableAt - (dataAt + 7) + 8;
        ASSERT_LT(length, 0x10000u);
        builder.entries.back().stream = std::string("\x78\x01\x01", 3) + Le32(length | (~length & 0xFFFF) << 16);
        builder.entries.back().uncompressedSize = length;
        builder.entries.back().compressedSize = static_cast<uint32_t>(builder.entries.back().stream.size());
        const std::string packed = builder.Build();
        ASSERT_EQ(packed.substr(dataAt, 3), std::string("\x78\x01\x01", 3));
        // Signed once to learn the bytes in front of the table, then with a
        // table that carries their check value.
        std::string table(1200, '\x30');
        std::string file = Sign(packed, plus, table);
        ASSERT_EQ(file.size(), tableAt + table.size());
        const std::string data = file.substr(dataAt + 7, length);
        const uint32_t adler =
            static_cast<uint32_t>(adler32(1, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(length)));
        for (int i = 0; i < 4; ++i) table[8 + i] = static_cast<char>(adler >> (24 - 8 * i));
        file = Sign(packed, plus, table);

        TempDir dir;
        WriteBytes(dir / "installer.exe", file);
        fs::create_directories(dir / "out");
        CSfxArchive archive((dir / "installer.exe").string(), SFX_FORMAT_VERSION);
        Target target((dir / "out").string() + "/");
        std::string errorText;
        ASSERT_TRUE(ParseArchive(archive, errorText, FALSE)) << errorText;
        EXPECT_FALSE(ExtractArchive(archive, target, errorText)) << (plus ? "PE32+" : "PE32");
        EXPECT_EQ(errorText, LoadText(IDS_BAD_SFX_FORMAT)) << (plus ? "PE32+" : "PE32");
    }
}
