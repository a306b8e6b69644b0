// --best where libdeflate is missing: zlib's strongest level.
#include "block_deflate.h"

std::unique_ptr<CBlockCompressor> MakeBestCompressor() { return MakeZlibCompressor(9); }

const char* BestCompressorName() { return "zlib level 9 (built without libdeflate)"; }
