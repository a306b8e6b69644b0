/*
 * Makes and reads back scratch files for the tests, and builds archives and program images in
 * memory as strings of bytes. ArchiveBuilder::Build lays down the stub, one stream per entry and
 * the directory, then hands that body to Trailer, which ends with a checksum over all that
 * precedes it. A field bent through an override therefore still sits under a matching checksum,
 * and a test reaches the check it aims at; only corruptCrc spoils the sum itself.
 */
#include "support/test_support.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "archive/sfx_format.h"

TempDir::TempDir() {
    static std::mt19937_64 random{std::random_device{}()};
    fs::path base = fs::temp_directory_path();
    for (;;) {
        fs::path candidate = base / ("pv-test-" + std::to_string(random()));
        std::error_code error;
        // True only when this call made the folder, so a name already taken, even by another
        // process, leads to another number and two objects never share a folder.
        if (fs::create_directory(candidate, error)) {
            m_path = candidate;
            return;
        }
    }
}

TempDir::~TempDir() {
    std::error_code error;
    // A test may have taken rights away from the folder, and without them its content could not be
    // listed or removed. The error_code forms keep the destructor from throwing.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(m_path, error);
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    // Binary, as text mode on Windows would turn each line feed into two bytes and shift every
    // offset behind it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> FolderTree(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    // The iterator promises no order, so the list is sorted to be comparable with a fixed one.
    // Folders are in it as well as files.
    std::sort(names.begin(), names.end());
    return names;
}

size_t CountOccurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    // Moves on by one character, not by the length of the match, so overlapping matches count:
    // "aa" occurs twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

std::vector<std::string> WriteFiles(const fs::path& folder,
                                    const std::vector<std::pair<std::string, std::string>>& files) {
    fs::create_directories(folder);
    std::vector<std::string> paths;
    for (const auto& file : files) {
        WriteBytes(folder / file.first, file.second);
        paths.push_back((folder / file.first).string());
    }
    return paths;
}

std::string ZlibCompress(const std::string& data, int level) {
    // compressBound gives the room needed in the worst case; compress2 then replaces size with the
    // length really used, and the string is cut to that.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), level);
    out.resize(size);
    return out;
}

std::string Le32(uint32_t value) {
    unsigned char bytes[4];
    WriteLe32(bytes, value);
    // The length is passed because small values hold zero bytes, at which a C string would end.
    return std::string(reinterpret_cast<char*>(bytes), 4);
}

// The inner call with Z_NULL yields zlib's starting value. The text "123456789" gives 0xCBF43926.
uint32_t Crc32(const std::string& bytes) {
    return static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string SampleData(size_t size, bool compressible, uint32_t seed) {
    std::mt19937 random(seed);
    std::string out;
    out.reserve(size);
    static const char* words[] = {"pagevine ", "setup ", "archive ", "installer ", "folder\n", "entry "};
    while (out.size() < size) {
        if (compressible) out += words[random() % 6];
        else out += static_cast<char>(random() & 0xFF);
    }
    // Whole words are appended until the size is reached, so the last one may run over and is cut
    // here.
    out.resize(size);
    return out;
}

std::string SignatureBytes() { return std::string(reinterpret_cast<const char*>(SFX_SIGNATURE), sizeof SFX_SIGNATURE); }

ArchiveBuilder& ArchiveBuilder::Add(const std::string& name, const std::string& data) {
    FakeEntry entry;
    entry.name = name;
    entry.data = data;
    entries.push_back(entry);
    return *this;
}

// Works in two passes, because a directory record needs the offset and length of a stream that is
// already placed. Offsets count from the start of the stub: with the default stub of 22 bytes the
// first stream is at 22. A record is 16 bytes plus the name, whose length comes after it.
std::string ArchiveBuilder::BuildBody() const {
    std::string file = stub;
    std::vector<uint32_t> offsets;
    std::vector<std::string> streams;
    for (const FakeEntry& entry : entries) {
        offsets.push_back(static_cast<uint32_t>(file.size()));
        streams.push_back(entry.rawStream ? entry.stream : ZlibCompress(entry.data));
        file += streams.back();
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        const FakeEntry& entry = entries[i];
        file += Le32(entry.overrideOffset ? entry.dataOffset : offsets[i]);
        // Taken from data even when rawStream supplies the stream, so such an entry needs matching
        // data or overrideSizes to claim the right size.
        file += Le32(entry.overrideSizes ? entry.uncompressedSize : static_cast<uint32_t>(entry.data.size()));
        file += Le32(entry.overrideSizes ? entry.compressedSize : static_cast<uint32_t>(streams[i].size()));
        file += entry.name;
        file += Le32(entry.overrideNameLength ? entry.nameLength : static_cast<uint32_t>(entry.name.size()));
    }
    return file;
}

std::string ArchiveBuilder::Trailer(const std::string& body) const {
    std::string tail = Le32(overrideCount ? count : static_cast<uint32_t>(entries.size()));
    tail += Le32(version);
    tail += signature.empty() ? SignatureBytes() : signature;
    uint32_t crc = Crc32(body + tail);
    // Flipping one bit guarantees a sum that differs from the true one.
    return tail + Le32(corruptCrc ? crc ^ 1 : crc);
}

std::string ArchiveBuilder::Build() const {
    std::string body = BuildBody();
    return body + Trailer(body);
}

std::string FakePeProgram(bool plus, size_t extra) {
    // The PE signature takes 4 bytes and the file header 20. The optional header thus starts at
    // 152 and ends at 392 at the latest, clear of the filler from 512 on.
    const uint32_t optional = FAKE_PE_HEADER + 24;
    std::string image(1024 + extra, '\0');
    auto put = [&](size_t at, uint32_t value, size_t size) {
        for (size_t i = 0; i < size; ++i) image[at + i] = static_cast<char>(value >> (8 * i));
    };
    image[0] = 'M';
    image[1] = 'Z';
    put(0x3C, FAKE_PE_HEADER, 4);
    image.replace(FAKE_PE_HEADER, 4, std::string("PE\0\0", 4));
    put(FAKE_PE_HEADER + 4, plus ? 0x8664 : 0x14C, 2);  // the machine
    put(FAKE_PE_HEADER + 4 + 16, plus ? 240 : 224, 2);  // size of the optional header
    put(FAKE_PE_HEADER + 4 + 18, plus ? 0x22 : 0x102, 2);  // an executable image
    put(optional, plus ? 0x20B : 0x10B, 2);
    put(optional + 68, 2, 2);  // the Windows GUI subsystem
    // The count sits just before the directories: 108 + 4 + 16 * 8 gives the 240 bytes declared
    // above, and 92 + 4 + 128 gives 224.
    put(optional + (plus ? 108 : 92), 16, 4);  // number of data directories
    for (size_t i = 512; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + 3);
    return image;
}

std::string ShownOnUtf8Terminal(const std::string& bytes) {
    std::string shown;
    for (size_t pos = 0; pos < bytes.size();) {
        const unsigned char lead = static_cast<unsigned char>(bytes[pos]);
        // The length a well-formed character starting here has (RFC 3629), 0 if none.
        size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                      : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        for (size_t i = 1; i < length; ++i) {
            // A character cut off by the end of the text reads as 0 here, which is below every
            // lower bound and so fails.
            const unsigned char next = pos + i < bytes.size() ? static_cast<unsigned char>(bytes[pos + i]) : 0;
            unsigned low = 0x80, high = 0xBF;
            // The second byte has narrower limits after four leads: E0 and F0 would otherwise
            // allow overlong forms, ED surrogates, and F4 values above U+10FFFF.
            if (i == 1 && lead == 0xE0) low = 0xA0;
            if (i == 1 && lead == 0xED) high = 0x9F;
            if (i == 1 && lead == 0xF0) low = 0x90;
            if (i == 1 && lead == 0xF4) high = 0x8F;
            if (next < low || next > high) length = 0;
        }
        if (length == 0) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", lead);
            shown += escaped;
            // Only the lead is escaped and the bytes after it are judged afresh: E2 81 41 becomes
            // \xE2, \x81 and a plain A.
            ++pos;
        } else {
            shown.append(bytes, pos, length);
            pos += length;
        }
    }
    return shown;
}
