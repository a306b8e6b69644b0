// An archive entry's unpacked bytes, read at any offset by inflating its
// stream on the way, for judging setup.exe inside an installer without
// unpacking it anywhere. Reading forward inflates on from where the last
// read ended; reading backward starts the stream again.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "archive/archive_entry.h"
#include "archive/byte_source.h"
#include "common/binary_file.h"

class CEntryBytes : public CByteSource {
public:
    CEntryBytes(CBinaryFile& archive, const CArchiveEntry& entry);
    ~CEntryBytes();
    CEntryBytes(const CEntryBytes&) = delete;
    CEntryBytes& operator=(const CEntryBytes&) = delete;

    BOOL ReadAt(uint64_t offset, void* buffer, uint32_t size) override;

private:
    bool Restart();
    // Inflates the next `size` bytes into `buffer`, or drops them when it is null.
    bool Inflate(unsigned char* buffer, uint64_t size);

    CBinaryFile& m_archive;
    const CArchiveEntry& m_entry;
    z_stream m_stream = {};
    bool m_started = false;
    uint64_t m_position = 0;  // of the next byte the stream gives
    uint64_t m_read = 0;      // compressed bytes taken from the archive
    std::vector<unsigned char> m_input;
    std::vector<unsigned char> m_scratch;
};
