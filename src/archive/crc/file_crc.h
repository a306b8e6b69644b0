// CRC-32 (the zlib polynomial) for the whole-file check and Adler-32 for the
// streams, from the fastest library the build has.
#pragma once

#include <cstdint>

uint32_t SfxCrc32(uint32_t crc, const unsigned char* data, uint32_t size);

// Adler-32 as zlib computes it: 1 is the value of no data.
uint32_t SfxAdler32(uint32_t adler, const unsigned char* data, uint32_t size);
