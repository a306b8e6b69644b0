// Toolchains without libdeflate (mingw-w64) take zlib's CRC-32.
#include <zlib.h>

#include "archive/crc/file_crc.h"

uint32_t SfxCrc32(uint32_t crc, const unsigned char* data, uint32_t size) {
    // zlib returns uLong, 64 bits wide on some platforms; a CRC fills only the low 32, so nothing
    // is lost.
    return static_cast<uint32_t>(crc32(crc, data, size));
}

uint32_t SfxAdler32(uint32_t adler, const unsigned char* data, uint32_t size) {
    return static_cast<uint32_t>(adler32(adler, data, size));
}
