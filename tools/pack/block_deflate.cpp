#include "block_deflate.h"

#include <zlib.h>

namespace {

class CZlibCompressor : public CBlockCompressor {
public:
    explicit CZlibCompressor(int level) : m_level(level) {
        m_ready = deflateInit2(&m_stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~CZlibCompressor() override {
        if (m_ready) deflateEnd(&m_stream);
    }

    bool Compress(DeflateBlock& block) override {
        block.ok = false;
        if (!m_ready || deflateReset(&m_stream) != Z_OK) return false;
        if (block.dictionarySize &&
            deflateSetDictionary(&m_stream, block.dictionary, static_cast<uInt>(block.dictionarySize)) != Z_OK)
            return false;
        // Room for the worst case plus the sync flush's empty stored block.
        block.compressed.resize(deflateBound(&m_stream, static_cast<uLong>(block.size)) + 16);
        m_stream.next_in = const_cast<Bytef*>(block.data);
        m_stream.avail_in = static_cast<uInt>(block.size);
        const int flush = block.last ? Z_FINISH : Z_SYNC_FLUSH;
        size_t produced = 0;
        for (;;) {
            m_stream.next_out = block.compressed.data() + produced;
            m_stream.avail_out = static_cast<uInt>(block.compressed.size() - produced);
            const int result = deflate(&m_stream, flush);
            produced = block.compressed.size() - m_stream.avail_out;
            if (result == Z_STREAM_ERROR) return false;
            if (block.last ? result == Z_STREAM_END : m_stream.avail_in == 0 && m_stream.avail_out > 0) break;
            block.compressed.resize(block.compressed.size() * 2);
        }
        block.compressed.resize(produced);
        block.adler = static_cast<uint32_t>(adler32(adler32(0L, Z_NULL, 0), block.data, static_cast<uInt>(block.size)));
        block.ok = true;
        return true;
    }

    int Level() const override { return m_level; }

private:
    int m_level;
    z_stream m_stream = {};
    bool m_ready = false;
};

}  // namespace

std::unique_ptr<CBlockCompressor> MakeZlibCompressor(int level) {
    return std::make_unique<CZlibCompressor>(level);
}

bool MakeDeflateContinue(std::vector<unsigned char>& stream) {
    // zlib's inflater stops at every block boundary with Z_BLOCK and tells
    // how many bits of the bytes it took are still unused: that locates the
    // final block's header and the stream's last bit.
    z_stream inflater = {};
    if (inflateInit2(&inflater, -MAX_WBITS) != Z_OK) return false;
    std::vector<unsigned char> sink(1 << 16);
    inflater.next_in = stream.data();
    inflater.avail_in = static_cast<uInt>(stream.size());
    uint64_t blockStart = 0, end = 0;
    bool done = false;
    for (;;) {
        inflater.next_out = sink.data();
        inflater.avail_out = static_cast<uInt>(sink.size());
        const int result = inflate(&inflater, Z_BLOCK);
        // Z_BUF_ERROR: the input ran out before the final block ended.
        if (result != Z_OK) break;
        if (inflater.data_type & 128) {
            const uint64_t position = uint64_t(inflater.total_in) * 8 - (inflater.data_type & 63);
            if (inflater.data_type & 64) {  // just past the final block
                end = position;
                done = true;
                break;
            }
            blockStart = position;
        }
    }
    inflateEnd(&inflater);
    if (!done) return false;
    stream[blockStart / 8] &= static_cast<unsigned char>(~(1u << (blockStart % 8)));
    stream.resize((end + 7) / 8);
    const unsigned used = end % 8;
    if (used) stream.back() &= static_cast<unsigned char>((1u << used) - 1);
    // The empty stored block: three header bits (not last, type 00), then
    // zeros to the byte boundary, then LEN 0000 and NLEN FFFF. When fewer than
    // three bits are left in the last byte, the header needs a byte of its own.
    if (used == 0 || used > 5) stream.push_back(0);
    for (unsigned char byte : {0x00, 0x00, 0xFF, 0xFF}) stream.push_back(byte);
    return true;
}
