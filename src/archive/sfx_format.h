// Layout constants of the archive appended to the installer.
//
// The file is: executable image, one zlib stream per entry, one directory
// record per entry (offset, uncompressed size, compressed size, name, name
// length), then a 28-byte trailer (entry count, version, signature, CRC-32 of
// everything before it). All integers are 32-bit little-endian and offsets
// count from the first byte of the file.
#pragma once

#include <cstdint>

const uint32_t SFX_FORMAT_VERSION = 100;
const uint32_t SFX_MAX_NAME_LENGTH = 260;
const uint32_t SFX_TRAILER_SIZE = 28;
const uint32_t SFX_RECORD_FIXED_SIZE = 16;  // three sizes and the name length
// Offsets and sizes are 32-bit, so the whole file, installer program
// included, stays below this many bytes.
const uint64_t SFX_FILE_SIZE_LIMIT = 0x100000000ULL;

// {86608386-C6F4-46CD-817F-5310B41978D5} in the Windows GUID memory layout.
const unsigned char SFX_SIGNATURE[16] = {0x86, 0x83, 0x60, 0x86, 0xF4, 0xC6, 0xCD, 0x46,
                                         0x81, 0x7F, 0x53, 0x10, 0xB4, 0x19, 0x78, 0xD5};

// Each entry's data is a zlib stream: a two-byte header, deflate data, and
// the Adler-32 of the uncompressed bytes, big-endian (the one field that is).
const uint32_t SFX_STREAM_HEADER_SIZE = 2;
const uint32_t SFX_STREAM_CHECK_SIZE = 4;

// The stream header as zlib judges it: the deflate method, a window of at
// most 32 KiB, the check bits, and no preset dictionary (the packer never
// writes one).
inline bool IsZlibStreamHeader(const unsigned char header[SFX_STREAM_HEADER_SIZE]) {
    const unsigned deflateMethod = 8;
    const unsigned method = header[0] & 0x0f;
    const unsigned windowLog = header[0] >> 4;
    const bool presetDictionary = (header[1] & 0x20) != 0;
    return method == deflateMethod && windowLog <= 7 && (header[0] * 256u + header[1]) % 31 == 0 && !presetDictionary;
}

// Offsets of the trailer fields, counted back from the end of the file.
const uint32_t SFX_COUNT_FROM_END = 28;
const uint32_t SFX_VERSION_FROM_END = 24;
const uint32_t SFX_SIGNATURE_FROM_END = 20;

inline uint32_t ReadLe32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

inline void WriteLe32(unsigned char* bytes, uint32_t value) {
    bytes[0] = static_cast<unsigned char>(value);
    bytes[1] = static_cast<unsigned char>(value >> 8);
    bytes[2] = static_cast<unsigned char>(value >> 16);
    bytes[3] = static_cast<unsigned char>(value >> 24);
}

inline uint32_t ReadBe32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
}

inline void WriteBe32(unsigned char* bytes, uint32_t value) {
    bytes[0] = static_cast<unsigned char>(value >> 24);
    bytes[1] = static_cast<unsigned char>(value >> 16);
    bytes[2] = static_cast<unsigned char>(value >> 8);
    bytes[3] = static_cast<unsigned char>(value);
}
