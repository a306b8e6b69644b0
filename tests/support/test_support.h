// Fixtures shared by the tests: scratch folders, files, and archives built
// byte by byte so that every field can be bent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }
    fs::path operator/(const std::string& name) const { return m_path / name; }

private:
    fs::path m_path;
};

void WriteBytes(const fs::path& path, const std::string& bytes);
std::string ReadBytes(const fs::path& path);
// Every path below `folder`, relative to it, sorted.
std::vector<std::string> FolderTree(const fs::path& folder);
// `bytes` as the tools show them on a UTF-8 terminal: every byte that is no
// part of a well-formed UTF-8 character as \xNN (upper-case hex).
std::string ShownOnUtf8Terminal(const std::string& bytes);
// How often `what` occurs in `text`.
size_t CountOccurrences(const std::string& text, const std::string& what);

// Writes each {name, bytes} into `folder` (made when missing); their paths,
// in the same order, as the packer takes them.
std::vector<std::string> WriteFiles(const fs::path& folder,
                                    const std::vector<std::pair<std::string, std::string>>& files);

std::string ZlibCompress(const std::string& data, int level = 6);
std::string Le32(uint32_t value);
uint32_t Crc32(const std::string& bytes);

// Deterministic data of a given size: text-like when `compressible`.
std::string SampleData(size_t size, bool compressible, uint32_t seed = 1);

struct FakeEntry {
    std::string name;
    std::string data;
    // When set, used instead of the zlib stream of `data`.
    bool rawStream = false;
    std::string stream;
    // When set, written instead of the true values.
    bool overrideSizes = false;
    uint32_t uncompressedSize = 0;
    uint32_t compressedSize = 0;
    bool overrideOffset = false;
    uint32_t dataOffset = 0;
    bool overrideNameLength = false;
    uint32_t nameLength = 0;
};

// Builds stub + streams + directory + trailer, in file order.
struct ArchiveBuilder {
    std::string stub = "MZ fake program image\n";
    std::vector<FakeEntry> entries;
    bool overrideCount = false;
    uint32_t count = 0;
    uint32_t version = 100;
    std::string signature;  // empty: the real one
    bool corruptCrc = false;

    ArchiveBuilder& Add(const std::string& name, const std::string& data);
    std::string Build() const;
    // The image, streams and directory without trailer: for hand-made tails.
    std::string BuildBody() const;
    std::string Trailer(const std::string& body) const;
};

// The real signature bytes.
std::string SignatureBytes();

// A Windows program as far as a signing tool reads it: DOS header, PE header
// at FAKE_PE_HEADER, an optional header (PE32+ when `plus`) with 16 data
// directories, all zero, then filler; `extra` bytes longer than the least.
const uint32_t FAKE_PE_HEADER = 0x80;
std::string FakePeProgram(bool plus, size_t extra = 0);
