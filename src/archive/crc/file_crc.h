// CRC-32 (the zlib polynomial) for the whole-file check, from the fastest
// library the build has.
#pragma once

#include <cstdint>

uint32_t SfxCrc32(uint32_t crc, const unsigned char* data, uint32_t size);
