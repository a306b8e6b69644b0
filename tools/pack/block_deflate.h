// One zlib stream made of independently compressed blocks.
//
// A file is cut into blocks of kPackBlockSize bytes. Each block becomes raw
// deflate data that ends on a byte boundary with an empty stored block (a
// sync flush), except the file's last block, which ends the deflate stream.
// Joined behind a zlib header and followed by the combined Adler-32, the
// blocks form one ordinary zlib stream. Where the blocks are cut depends only
// on the file, so the bytes are the same however many threads compress them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

const size_t kPackBlockSize = 1 << 20;
// zlib primes each block with the end of the previous one, so matches reach
// across the cut; 32 KiB is deflate's whole window.
const size_t kPackDictionarySize = 32 << 10;

struct DeflateBlock {
    const unsigned char* dictionary = nullptr;  // input just before the block, in the same file
    size_t dictionarySize = 0;
    const unsigned char* data = nullptr;
    size_t size = 0;
    bool last = false;  // the file's last block: ends the deflate stream

    std::vector<unsigned char> compressed;
    uint32_t adler = 0;  // Adler-32 of the block's data alone
    bool ok = false;
};

// Compresses blocks one at a time; each thread keeps one of its own.
class CBlockCompressor {
public:
    virtual ~CBlockCompressor() = default;
    virtual bool Compress(DeflateBlock& block) = 0;
    // The zlib level (0-9) this compressor's streams announce in their header.
    virtual int Level() const = 0;
};

// zlib at `level` (0-9).
std::unique_ptr<CBlockCompressor> MakeZlibCompressor(int level);
// The strongest compressor this build has (libdeflate where available).
std::unique_ptr<CBlockCompressor> MakeBestCompressor();
// Name of the compressor behind --best, for the help text.
const char* BestCompressorName();

// Turns a complete raw deflate stream into one that continues: the final
// block's last-block bit is cleared and an empty stored block is appended,
// so the data ends on a byte boundary and more blocks may follow. False when
// the bytes are not one complete deflate stream.
bool MakeDeflateContinue(std::vector<unsigned char>& stream);
