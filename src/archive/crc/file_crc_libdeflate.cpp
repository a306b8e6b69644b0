// libdeflate's CRC-32 runs about three times as fast as zlib's here.
#include <libdeflate.h>

#include "archive/crc/file_crc.h"

uint32_t SfxCrc32(uint32_t crc, const unsigned char* data, uint32_t size) {
    return libdeflate_crc32(crc, data, size);
}
