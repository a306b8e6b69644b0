/*
 * Serves reads at any offset from a stream that can only be inflated forwards. ReadAt checks the
 * range, has Restart begin again when the offset lies behind, then calls Inflate twice: first to
 * drop the gap, then to fill the caller's buffer. The z_stream, m_position and m_read move
 * together and carry over between calls.
 */
#include "entry_bytes.h"

#include <algorithm>

namespace {
const size_t kBufferSize = 1 << 16;
}

CEntryBytes::CEntryBytes(CBinaryFile& archive, const CArchiveEntry& entry)
    : m_archive(archive), m_entry(entry), m_input(kBufferSize) {}

CEntryBytes::~CEntryBytes() {
    if (m_started) inflateEnd(&m_stream);
}

bool CEntryBytes::Restart() {
    if (m_started) inflateEnd(&m_stream);
    // The blank z_stream also forgets input left from the last pass, so Inflate's next read begins
    // at m_dataOffset.
    m_stream = z_stream();
    m_started = inflateInit(&m_stream) == Z_OK;
    m_position = m_read = 0;
    return m_started;
}

bool CEntryBytes::Inflate(unsigned char* buffer, uint64_t size) {
    if (!buffer && m_scratch.empty()) m_scratch.resize(kBufferSize);
    while (size > 0) {
        if (m_stream.avail_in == 0) {
            // Never past the entry's own stream, whatever the stream says.
            const uint64_t want = std::min<uint64_t>(m_input.size(), m_entry.m_compressedSize - m_read);
            uint32_t got = 0;
            if (want == 0 || !m_archive.Seek(m_entry.m_dataOffset + m_read) ||
                !m_archive.Read(m_input.data(), static_cast<uint32_t>(want), got) || got == 0)
                return false;
            m_read += got;
            m_stream.next_in = m_input.data();
            m_stream.avail_in = got;
        }
        // Skipping 150000 bytes takes at least three rounds, of at most 65536, 65536 and 18928
        // bytes.
        const uint64_t room = std::min<uint64_t>(size, buffer ? UINT32_MAX : m_scratch.size());
        m_stream.next_out = buffer ? buffer : m_scratch.data();
        m_stream.avail_out = static_cast<uInt>(room);
        const int result = inflate(&m_stream, Z_NO_FLUSH);
        const uint64_t produced = room - m_stream.avail_out;
        m_position += produced;
        size -= produced;
        if (buffer) buffer += produced;
        if (result == Z_STREAM_END && size > 0) return false;
        if (result != Z_OK && result != Z_STREAM_END && !(result == Z_BUF_ERROR && produced > 0))
            return false;
    }
    return true;
}

BOOL CEntryBytes::ReadAt(uint64_t offset, void* buffer, uint32_t size) {
    // The subtraction cannot wrap after the first test, as offset + size might: with 100 bytes
    // unpacked, offset 90 and size 20 fail, 20 being over 10.
    if (offset > m_entry.m_uncompressedSize || size > m_entry.m_uncompressedSize - offset) return FALSE;
    if ((!m_started || offset < m_position) && !Restart()) return FALSE;
    return Inflate(nullptr, offset - m_position) && Inflate(static_cast<unsigned char*>(buffer), size)
               ? TRUE
               : FALSE;
}
