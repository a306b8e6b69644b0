// The block compressor behind the parallel packer: blocks must join into one
// zlib stream that zlib's own inflater reads back.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "pack/block_deflate.h"
#include "support/test_support.h"

namespace {

// Compresses pieces of data separately, joins them and lets zlib judge the result. RawDeflate
// makes a complete headerless stream, MakeDeflateContinue changes such a stream in place so that
// more blocks may follow it, and RawInflate reads the joined bytes back. The compressor test goes
// the whole way: it cuts data into blocks, gives each the bytes before it as dictionary, and puts
// the two header bytes in front and the combined Adler-32 behind. The last test holds those header
// bytes against the ones zlib writes itself.
std::vector<unsigned char> Bytes(const std::string& text) { return std::vector<unsigned char>(text.begin(), text.end()); }

// A complete raw deflate stream of `data`.
std::vector<unsigned char> RawDeflate(const std::string& data, int level) {
    z_stream stream = {};
    // Negative window bits ask for raw deflate, without zlib header or check, so that two streams
    // can be joined by appending bytes.
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // One deflate call with Z_FINISH must end the stream, and it can only do so if the buffer
    // holds the worst case. deflateBound needs the initialised stream, as its answer depends on
    // level and window.
    std::vector<unsigned char> out(deflateBound(&stream, static_cast<uLong>(data.size())) + 16);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // avail_out is the room left over, so the difference is the stream's true length.
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    return out;
}

// Inflates raw deflate data; empty with `complete` false when it does not end.
std::string RawInflate(const std::vector<unsigned char>& data, bool& complete) {
    z_stream stream = {};
    EXPECT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    int result = Z_OK;
    // Z_OK means more may come. A finished stream, damaged data or input that runs out each give
    // another code and end the loop.
    while (result == Z_OK) {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - stream.avail_out);
    }
    // A head still marked as final would also report Z_STREAM_END, but with the tail's bytes
    // unread; avail_in tells the two apart.
    complete = result == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return out;
}

TEST(MakeDeflateContinue, JoinsStreamsWhateverBitTheFirstEndsOn) {
    // Many lengths and levels, so the first stream ends on every bit position
    // of its last byte: the empty stored block must fit each of them.
    const std::string tail = SampleData(3000, true, 99);
    const std::vector<unsigned char> tailStream = RawDeflate(tail, 6);
    for (int level : {0, 1, 6, 9}) {
        // Size 0 still gives a stream with an empty block. A stored block holds at most 65535
        // bytes, so 70000 at level 0 takes several, and the final one is not the first.
        for (size_t size : {0, 1, 2, 3, 5, 8, 13, 40, 77, 100, 257, 1000, 4097, 70000}) {
            for (uint32_t seed = 1; seed <= 3; ++seed) {
                const std::string head = SampleData(size, seed != 2, seed);
                std::vector<unsigned char> joined = RawDeflate(head, level);
                ASSERT_TRUE(MakeDeflateContinue(joined)) << "level " << level << " size " << size;
                joined.insert(joined.end(), tailStream.begin(), tailStream.end());
                bool complete = false;
                ASSERT_EQ(RawInflate(joined, complete), head + tail) << "level " << level << " size " << size;
                EXPECT_TRUE(complete);
            }
        }
    }
}

TEST(MakeDeflateContinue, RejectsWhatIsNotOneCompleteStream) {
    std::vector<unsigned char> whole = RawDeflate(SampleData(5000, true), 6);
    // Half of the stream lacks the end of its final block.
    std::vector<unsigned char> cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
    EXPECT_FALSE(MakeDeflateContinue(cut));
    std::vector<unsigned char> junk = Bytes("\xff\xff\xff\xff not deflate");
    // The low three bits of 0xff announce a final block of type 3, which deflate reserves, so
    // reading fails at once.
    EXPECT_FALSE(MakeDeflateContinue(junk));
    std::vector<unsigned char> empty;
    // No bytes at all are not an empty stream: that one has a final block and is accepted above.
    EXPECT_FALSE(MakeDeflateContinue(empty));
}

// Blocks of one file, each compressed on its own, joined behind a header and
// the combined check: zlib must read them as the file.
TEST(BlockCompressor, BlocksJoinIntoOneZlibStream) {
    // Two full blocks and 82345 bytes more, so blocks with and without a full block before them
    // are joined.
    const std::string data = SampleData(kPackBlockSize * 2 + 12345, true, 5) + SampleData(70000, false, 6);
    struct Case {
        const char* name;
        std::unique_ptr<CBlockCompressor> compressor;
    };
    Case cases[] = {{"zlib 1", MakeZlibCompressor(1)}, {"zlib 6", MakeZlibCompressor(6)},
                    {"zlib 0", MakeZlibCompressor(0)}, {"best", MakeBestCompressor()}};
    for (Case& c : cases) {
        unsigned char header[2];
        CArchiveWriter::StreamHeader(c.compressor->Level(), header);
        std::string stream(reinterpret_cast<char*>(header), 2);
        // zlib requires the two header bytes, read as one big-endian number, to be a multiple of
        // 31: 0x78 0x9C is 30876, or 996 * 31.
        EXPECT_EQ((header[0] * 256 + header[1]) % 31, 0) << c.name;
        // With a null buffer adler32 returns 1, the check of no bytes, which the combining has to
        // start from.
        uLong adler = adler32(0L, Z_NULL, 0);
        for (size_t offset = 0; offset < data.size(); offset += kPackBlockSize) {
            DeflateBlock block;
            const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
            // The first block has no dictionary. Later ones get the bytes just before them, up to
            // kPackDictionarySize but never from before the start of the data.
            const size_t dictionary = offset < kPackDictionarySize ? offset : kPackDictionarySize;
            block.dictionary = bytes + offset - dictionary;
            block.dictionarySize = dictionary;
            block.data = bytes + offset;
            block.size = std::min(kPackBlockSize, data.size() - offset);
            // Only the block that reaches the end of the data is marked last; without one,
            // uncompress would find no end.
            block.last = offset + block.size == data.size();
            ASSERT_TRUE(c.compressor->Compress(block)) << c.name;
            stream.append(block.compressed.begin(), block.compressed.end());
            // The combination depends on order and on the length of the second part, so blocks are
            // added in file order with their uncompressed size.
            adler = adler32_combine(adler, block.adler, static_cast<z_off_t>(block.size));
        }
        // The zlib trailer stores the check with its highest byte first.
        stream += std::string{static_cast<char>(adler >> 24), static_cast<char>(adler >> 16),
                              static_cast<char>(adler >> 8), static_cast<char>(adler)};
        uLongf size = static_cast<uLongf>(data.size());
        std::string out(data.size(), '\0');
        // uncompress also checks the header and the Adler-32, so Z_OK covers the whole wrapper as
        // well as the blocks.
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(stream.data()),
                             static_cast<uLong>(stream.size())),
                  Z_OK)
            << c.name;
        EXPECT_TRUE(out == data) << c.name;
    }
}

TEST(StreamHeader, MatchesWhatZlibWrites) {
    for (int level = 0; level <= 9; ++level) {
        std::string stream = ZlibCompress("x", level);
        unsigned char header[2];
        // The header depends on the level and not on the data, so one byte of input is enough for
        // the comparison.
        CArchiveWriter::StreamHeader(level, header);
        EXPECT_EQ(static_cast<unsigned char>(stream[0]), header[0]) << level;
        EXPECT_EQ(static_cast<unsigned char>(stream[1]), header[1]) << level;
    }
}

}  // namespace
