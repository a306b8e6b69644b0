// One directory entry of the archive.
#pragma once

#include <cstdint>
#include <string>

class CArchiveEntry {
public:
    CArchiveEntry() = default;
    // The packing side's form: the name is the path, the uncompressed size the
    // length of the file there (0 when it cannot be opened).
    explicit CArchiveEntry(const std::string& path);

    // The part of the stored name after its last backslash, or the whole name.
    std::string GetFileName() const;

    uint32_t m_nameLength = 0;
    std::string m_name;
    uint32_t m_compressedSize = 0;
    uint32_t m_uncompressedSize = 0;
    uint32_t m_dataOffset = 0;
};
