// Writing the archive format, beside the reader: the packer hands every byte
// of the installer to one CArchiveWriter, which frames each entry (stream
// header, compressed data, check, directory record) and ends with the
// directory and the trailer. It refuses what 32-bit offsets and sizes cannot
// hold. The installer reads archives and never links this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_entry.h"
#include "archive/sfx_format.h"
#include "common/binary_file.h"

// Why the writer stopped; the caller chooses the words.
enum class ArchiveWriteFailure {
    kNone,
    kWrite,     // the file refused the bytes: the system's last error says why
    kTooLarge,  // the file or an entry would reach SFX_FILE_SIZE_LIMIT
};

// Everything written to the installer goes through here, so that the
// trailer's CRC-32 covers exactly the bytes of the file.
class CArchiveWriter {
public:
    explicit CArchiveWriter(CBinaryFile& file) : m_file(file) {}
    CArchiveWriter(const CArchiveWriter&) = delete;
    CArchiveWriter& operator=(const CArchiveWriter&) = delete;

    // Bytes in front of the archive: the installer program.
    bool Write(const void* data, size_t size);

    // An entry's stream: its header, announcing `deflateLevel` as zlib does,
    // then raw deflate data in any number of pieces, then the Adler-32 of the
    // `uncompressedSize` bytes it holds; the record goes into the directory.
    bool BeginEntry(const std::string& storedName, int deflateLevel);
    bool WriteEntryData(const void* data, size_t size);
    bool EndEntry(uint64_t uncompressedSize, uint32_t adler);

    // The directory, one record per entry in the order written (the reader
    // takes the last first), then the trailer: count, version, signature and
    // the CRC-32 of every byte before it.
    bool Finish();

    ArchiveWriteFailure Failure() const { return m_failure; }
    uint64_t Offset() const { return m_offset; }
    uint32_t Crc() const { return m_crc; }
    // The records of the entries written so far, in the order written.
    const std::vector<CArchiveEntry>& Entries() const { return m_entries; }

    // The two header bytes zlib writes for a stream at `deflateLevel` (0-9).
    static void StreamHeader(int deflateLevel, unsigned char header[SFX_STREAM_HEADER_SIZE]);

private:
    bool Fail(ArchiveWriteFailure failure);
    // False, as kTooLarge, when `size` more bytes would reach the limit.
    bool Reserve(uint64_t size);
    bool WriteLe32(uint32_t value);
    bool WriteRecord(const CArchiveEntry& entry);

    CBinaryFile& m_file;
    uint32_t m_crc = 0;  // of no data
    uint64_t m_offset = 0;
    std::vector<CArchiveEntry> m_entries;
    ArchiveWriteFailure m_failure = ArchiveWriteFailure::kNone;
};

// The bytes Finish writes for entries of these stored names.
uint64_t ArchiveDirectorySize(const std::vector<std::string>& storedNames);
