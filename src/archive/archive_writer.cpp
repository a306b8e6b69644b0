/*
 * Writes an archive front to back, keeping the offset and CRC-32 of everything written so far.
 * Every byte passes through Write, which checks the size limit and updates both. For each entry
 * the order is BeginEntry, WriteEntryData as often as needed, then EndEntry; Finish comes once,
 * last, and turns the collected entries into the directory and trailer. A false result means stop,
 * with the reason in Failure().
 */
#include "archive/archive_writer.h"

#include <zlib.h>

bool CArchiveWriter::Fail(ArchiveWriteFailure failure) {
    m_failure = failure;
    return false;
}

bool CArchiveWriter::Reserve(uint64_t size) {
    // Only tests the room and sets nothing aside; the total must stay below the limit, not reach
    // it.
    if (m_offset + size < SFX_FILE_SIZE_LIMIT) return true;
    return Fail(ArchiveWriteFailure::kTooLarge);
}

bool CArchiveWriter::Write(const void* data, size_t size) {
    if (!Reserve(size)) return false;
    // An empty piece must not get to crc32, which answers a null pointer with its starting value
    // and would lose the running CRC.
    if (size == 0) return true;
    m_crc = static_cast<uint32_t>(crc32(m_crc, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
    // Offset and CRC move on before the file is written, so after a failed write they no longer
    // describe its contents.
    m_offset += size;
    if (!m_file.Write(data, static_cast<uint32_t>(size))) return Fail(ArchiveWriteFailure::kWrite);
    return true;
}

bool CArchiveWriter::WriteLe32(uint32_t value) {
    unsigned char bytes[4];
    ::WriteLe32(bytes, value);
    return Write(bytes, 4);
}

void CArchiveWriter::StreamHeader(int deflateLevel, unsigned char header[SFX_STREAM_HEADER_SIZE]) {
    // CM 8 with a 32 KiB window; FLEVEL 0 fastest, 1 fast, 2 default, 3
    // maximum; no preset dictionary; FCHECK makes the pair a multiple of 31.
    const unsigned flevel = deflateLevel < 2 ? 0 : deflateLevel < 6 ? 1 : deflateLevel == 6 ? 2 : 3;
    unsigned value = (0x78u << 8) | (flevel << 6);
    // For level 6 the value is 0x7880, which leaves 3 when divided by 31; adding 28 gives 0x789C.
    value += 31 - value % 31;
    header[0] = static_cast<unsigned char>(value >> 8);
    header[1] = static_cast<unsigned char>(value);
}

bool CArchiveWriter::BeginEntry(const std::string& storedName, int deflateLevel) {
    CArchiveEntry entry;
    entry.m_name = storedName;
    entry.m_nameLength = static_cast<uint32_t>(storedName.size());
    // Taken before the header is written, as the entry's data starts with its header.
    entry.m_dataOffset = static_cast<uint32_t>(m_offset);
    unsigned char header[SFX_STREAM_HEADER_SIZE];
    StreamHeader(deflateLevel, header);
    if (!Write(header, sizeof header)) return false;
    m_entries.push_back(entry);
    return true;
}

bool CArchiveWriter::WriteEntryData(const void* data, size_t size) { return Write(data, size); }

bool CArchiveWriter::EndEntry(uint64_t uncompressedSize, uint32_t adler) {
    if (uncompressedSize >= SFX_FILE_SIZE_LIMIT) return Fail(ArchiveWriteFailure::kTooLarge);
    // The format's one big-endian field.
    unsigned char check[SFX_STREAM_CHECK_SIZE];
    WriteBe32(check, adler);
    if (!Write(check, sizeof check)) return false;
    // Needs an entry from BeginEntry, since back() on an empty list is undefined.
    CArchiveEntry& entry = m_entries.back();
    entry.m_uncompressedSize = static_cast<uint32_t>(uncompressedSize);
    // The difference of offsets includes the header and the check.
    entry.m_compressedSize = static_cast<uint32_t>(m_offset - entry.m_dataOffset);
    return true;
}

// The name's length follows the name, so a record can be read from its end backwards. "setup.exe"
// takes 9 + 16 = 25 bytes.
bool CArchiveWriter::WriteRecord(const CArchiveEntry& entry) {
    return WriteLe32(entry.m_dataOffset) && WriteLe32(entry.m_uncompressedSize) &&
           WriteLe32(entry.m_compressedSize) && Write(entry.m_name.data(), entry.m_name.size()) &&
           WriteLe32(entry.m_nameLength);
}

bool CArchiveWriter::Finish() {
    std::vector<std::string> names;
    for (const CArchiveEntry& entry : m_entries) names.push_back(entry.m_name);
    // Refused whole, before any of it is written.
    if (!Reserve(ArchiveDirectorySize(names))) return false;
    for (const CArchiveEntry& entry : m_entries)
        if (!WriteRecord(entry)) return false;
    if (!WriteLe32(static_cast<uint32_t>(m_entries.size())) || !WriteLe32(SFX_FORMAT_VERSION) ||
        !Write(SFX_SIGNATURE, sizeof SFX_SIGNATURE))
        return false;
    // The CRC is passed by value before Write changes it, so it covers everything up to the
    // signature but not itself.
    return WriteLe32(m_crc);
}

uint64_t ArchiveDirectorySize(const std::vector<std::string>& storedNames) {
    // Must match what WriteRecord and Finish write, or the room tested beforehand would be wrong.
    uint64_t size = SFX_TRAILER_SIZE;
    for (const std::string& name : storedNames) size += SFX_RECORD_FIXED_SIZE + name.size();
    return size;
}
