#include "archive/archive_writer.h"

#include <zlib.h>

#include "archive/sfx_format.h"

bool CArchiveWriter::Write(const void* data, uint32_t size) {
    m_crc = static_cast<uint32_t>(crc32(m_crc, static_cast<const Bytef*>(data), size));
    m_offset += size;
    return m_file.Write(data, size);
}

bool CArchiveWriter::WriteLe32(uint32_t value) {
    unsigned char bytes[4];
    ::WriteLe32(bytes, value);
    return Write(bytes, 4);
}

bool CArchiveWriter::WriteStreamCheck(uint32_t adler) {
    unsigned char bytes[SFX_STREAM_CHECK_SIZE];
    WriteBe32(bytes, adler);
    return Write(bytes, SFX_STREAM_CHECK_SIZE);
}

bool CArchiveWriter::WriteDirectory(const std::vector<CArchiveEntry>& entries) {
    for (const CArchiveEntry& entry : entries) {
        const std::string& name = entry.m_name;
        if (!WriteLe32(entry.m_dataOffset) || !WriteLe32(entry.m_uncompressedSize) ||
            !WriteLe32(entry.m_compressedSize) || !Write(name.data(), static_cast<uint32_t>(name.size())) ||
            !WriteLe32(static_cast<uint32_t>(name.size())))
            return false;
    }
    if (!WriteLe32(static_cast<uint32_t>(entries.size())) || !WriteLe32(SFX_FORMAT_VERSION) ||
        !Write(SFX_SIGNATURE, sizeof SFX_SIGNATURE))
        return false;
    return WriteLe32(m_crc);
}

uint64_t ArchiveDirectorySize(const std::vector<std::string>& storedNames) {
    uint64_t size = SFX_TRAILER_SIZE;
    for (const std::string& name : storedNames) size += SFX_RECORD_FIXED_SIZE + name.size();
    return size;
}
