// Writing the archive format, beside the reader: the packer hands every byte
// of the installer to one CArchiveWriter, frames each entry's stream and ends
// with the directory and the trailer written here. The installer reads
// archives and never links this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_entry.h"
#include "common/binary_file.h"

// Everything written to the installer goes through here, so that the
// trailer's CRC-32 covers exactly the bytes of the file.
class CArchiveWriter {
public:
    explicit CArchiveWriter(CBinaryFile& file) : m_file(file) {}
    CArchiveWriter(const CArchiveWriter&) = delete;
    CArchiveWriter& operator=(const CArchiveWriter&) = delete;

    bool Write(const void* data, uint32_t size);
    bool WriteLe32(uint32_t value);
    // The end of an entry's zlib stream: the Adler-32 of its uncompressed
    // bytes, the format's one big-endian field.
    bool WriteStreamCheck(uint32_t adler);
    // The directory, one record per entry in the order given (the reader
    // takes the last first), then the trailer: count, version, signature and
    // the CRC-32 of every byte before it.
    bool WriteDirectory(const std::vector<CArchiveEntry>& entries);

    uint64_t Offset() const { return m_offset; }
    uint32_t Crc() const { return m_crc; }

private:
    CBinaryFile& m_file;
    uint32_t m_crc = 0;  // of no data
    uint64_t m_offset = 0;
};

// The bytes WriteDirectory writes for entries of these stored names.
uint64_t ArchiveDirectorySize(const std::vector<std::string>& storedNames);
