// --best through libdeflate at its strongest level.
#include <libdeflate.h>
#include <zlib.h>

#include "block_deflate.h"

namespace {

const int kBestLevel = 12;

class CLibdeflateCompressor : public CBlockCompressor {
public:
    CLibdeflateCompressor() : m_compressor(libdeflate_alloc_compressor(kBestLevel)) {}
    ~CLibdeflateCompressor() override {
        if (m_compressor) libdeflate_free_compressor(m_compressor);
    }

    bool Compress(DeflateBlock& block) override {
        block.ok = false;
        if (!m_compressor) return false;
        // libdeflate takes no preset dictionary: each block starts afresh,
        // which the large blocks keep cheap.
        block.compressed.resize(libdeflate_deflate_compress_bound(m_compressor, block.size));
        const size_t size = libdeflate_deflate_compress(m_compressor, block.data, block.size,
                                                        block.compressed.data(), block.compressed.size());
        if (size == 0) return false;
        block.compressed.resize(size);
        // It always ends the deflate stream; a block with more to follow must not.
        if (!block.last && !MakeDeflateContinue(block.compressed)) return false;
        block.adler = static_cast<uint32_t>(adler32(adler32(0L, Z_NULL, 0), block.data, static_cast<uInt>(block.size)));
        block.ok = true;
        return true;
    }

    // Announced as zlib's maximum, the nearest of its levels.
    int Level() const override { return 9; }

private:
    libdeflate_compressor* m_compressor;
};

}  // namespace

std::unique_ptr<CBlockCompressor> MakeBestCompressor() { return std::make_unique<CLibdeflateCompressor>(); }

const char* BestCompressorName() { return "libdeflate level 12"; }
