// libdeflate's CRC-32 runs about three times as fast as zlib's here.
#include <libdeflate.h>

#include "archive/crc/file_crc.h"

uint32_t SfxCrc32(uint32_t crc, const unsigned char* data, uint32_t size) {
    return libdeflate_crc32(crc, data, size);
}

// Its Adler-32 is vectorised; zlib's is not.
uint32_t SfxAdler32(uint32_t adler, const unsigned char* data, uint32_t size) {
    return libdeflate_adler32(adler, data, size);
}
