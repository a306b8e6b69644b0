// One directory entry of the archive, as read or as written.
#pragma once

#include <cstdint>
#include <string>

class CArchiveEntry {
public:
    // The part of the stored name after its last backslash, or the whole name.
    std::string GetFileName() const;

    uint32_t m_nameLength = 0;
    std::string m_name;
    uint32_t m_compressedSize = 0;
    uint32_t m_uncompressedSize = 0;
    uint32_t m_dataOffset = 0;
};
