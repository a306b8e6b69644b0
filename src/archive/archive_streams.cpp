/*
 * Inflates one entry of a parsed archive at a time and reports how its stream ended, how many
 * bytes it gave and how many it took. CArchiveStreams reads the file in pieces and keeps to the
 * limits set by the stored sizes. WrappedStream holds the state of one stream and moves through
 * header, deflate data and check as the pieces arrive. Each Inflate call moves the position of the
 * archive's shared file handle, so calls must not overlap.
 */
#include "archive/archive_streams.h"

#include <zlib.h>

#include <algorithm>

#include "archive/sfx_format.h"

namespace {

const size_t kPieceSize = 1 << 16;

// One stream taken apart as the installer takes it: the two header bytes,
// raw deflate data, then the four check bytes, each part judged on its own.
class WrappedStream {
public:
    // Negative window bits tell zlib to expect raw deflate data, without header or check, which
    // this class reads itself.
    WrappedStream() : m_ready(inflateInit2(&m_raw, -MAX_WBITS) == Z_OK) {}
    ~WrappedStream() {
        if (m_ready) inflateEnd(&m_raw);
    }
    WrappedStream(const WrappedStream&) = delete;
    WrappedStream& operator=(const WrappedStream&) = delete;

    bool Ready() const { return m_ready; }
    bool Done() const { return m_part == Part::kDone; }
    // Only the deflate data gives bytes: the wrapper is judged with no room.
    bool GivesData() const { return m_part == Part::kData; }
    // Counts only bytes used by the stream, not those read ahead into the caller's buffer.
    uint64_t Consumed() const { return m_wrapperTaken + m_raw.total_in; }

    // Takes what it can of `in`, gives at most `room` bytes into `out`;
    // false when the stream is damaged.
    bool Step(const unsigned char*& in, uint32_t& inSize, unsigned char* out, uint32_t room, uint32_t& given) {
        given = 0;
        switch (m_part) {
            case Part::kHeader:
                // Too few bytes so far is not damage: true asks the caller to come back with more
                // input.
                if (!Take(in, inSize, SFX_STREAM_HEADER_SIZE)) return true;
                m_part = Part::kData;
                // The check bytes are collected in the same buffer, so its count must start again
                // from zero.
                m_have = 0;
                return IsZlibStreamHeader(m_bytes);
            case Part::kData:
                return Inflate(in, inSize, out, room, given);
            case Part::kCheck:
                if (!Take(in, inSize, SFX_STREAM_CHECK_SIZE)) return true;
                if (ReadBe32(m_bytes) != m_adler) return false;
                m_part = Part::kDone;
                return true;
            case Part::kDone:
                break;
        }
        return true;
    }

private:
    enum class Part { kHeader, kData, kCheck, kDone };

    // Collects the wrapper's `size` bytes, which may come in pieces.
    bool Take(const unsigned char*& in, uint32_t& inSize, uint32_t size) {
        // The count lives in a member, so a header or check cut by the end of a piece is continued
        // at the next call.
        while (m_have < size && inSize > 0) {
            m_bytes[m_have++] = *in++;
            --inSize;
            ++m_wrapperTaken;
        }
        return m_have == size;
    }

    bool Inflate(const unsigned char*& in, uint32_t& inSize, unsigned char* out, uint32_t room, uint32_t& given) {
        m_raw.next_in = const_cast<Bytef*>(in);
        m_raw.avail_in = inSize;
        m_raw.next_out = out;
        m_raw.avail_out = room;
        // A call that can make no progress returns Z_BUF_ERROR, which counts as damage below. The
        // caller must therefore bring both input and room while in the data part.
        const int result = inflate(&m_raw, Z_NO_FLUSH);
        given = room - m_raw.avail_out;
        in += inSize - m_raw.avail_in;
        // Input left after the deflate data ends stays with the caller, and the next Step takes
        // the check bytes from it.
        inSize = m_raw.avail_in;
        m_adler = static_cast<uint32_t>(adler32(m_adler, out, given));
        if (result == Z_STREAM_END) m_part = Part::kCheck;
        return result == Z_OK || result == Z_STREAM_END;
    }

    // Must stay declared before m_ready: members are initialised in this order, and inflateInit2
    // needs the zeroed structure.
    z_stream m_raw = {};
    bool m_ready;
    Part m_part = Part::kHeader;
    unsigned char m_bytes[SFX_STREAM_CHECK_SIZE] = {};
    uint32_t m_have = 0;
    uint64_t m_wrapperTaken = 0;
    // The Adler-32 of no data, which is 1 and not 0.
    uint32_t m_adler = static_cast<uint32_t>(adler32(0L, Z_NULL, 0));
};

}  // namespace

CArchiveStreams::CArchiveStreams(CSfxArchive& archive) : m_archive(archive) {
    // The directory's size is added up from the entries, since it ends where the archive ends and
    // its start is found by subtraction.
    uint64_t directorySize = SFX_TRAILER_SIZE;
    for (const auto& entry : archive.GetEntries()) {
        // These pointers belong to the archive's entry list and are valid only as long as it is.
        m_inFileOrder.push_back(entry.get());
        directorySize += SFX_RECORD_FIXED_SIZE + entry->m_nameLength;
    }
    std::reverse(m_inFileOrder.begin(), m_inFileOrder.end());
    m_directoryStart = archive.GetArchiveEnd() - directorySize;
}

StreamEnd CArchiveStreams::Inflate(const CArchiveEntry& entry, uint64_t& produced, uint64_t& consumed,
                                   const std::function<void(uint64_t)>& progress) {
    produced = consumed = 0;
    CBinaryFile& file = m_archive.GetFile();
    WrappedStream stream;
    // A failed seek or inflater set-up is reported as damage too; the result has no value of its
    // own for them.
    if (!stream.Ready() || !file.Seek(entry.m_dataOffset)) return StreamEnd::kDamaged;
    // Widened before adding: in 32 bits a stored size of 0xFFFFFFFF would wrap to a limit of 0.
    const uint64_t outputLimit = uint64_t(entry.m_uncompressedSize) + 1;
    const uint64_t inputLimit = uint64_t(entry.m_compressedSize) + 1;
    std::vector<unsigned char> in(kPieceSize), out(kPieceSize);
    const unsigned char* next = in.data();
    uint32_t available = 0;
    uint64_t read = 0;
    StreamEnd end = StreamEnd::kDamaged;
    while (!stream.Done()) {
        if (available == 0) {
            // With a stored size of 100, up to 101 bytes are read. A stream still unfinished after
            // using them all is over length.
            const uint64_t want = std::min<uint64_t>(in.size(), inputLimit - read);
            if (want == 0) {
                end = StreamEnd::kOverLength;
                break;
            }
            // A failed read and the end of the file both leave `end` at kDamaged.
            if (!file.Read(in.data(), static_cast<uint32_t>(want), available) || available == 0) break;
            read += available;
            next = in.data();
        }
        const uint64_t room = std::min<uint64_t>(out.size(), outputLimit - produced);
        // No room matters only while data is due. A stream that has just reached the limit may
        // still have its check read.
        if (room == 0 && stream.GivesData()) {
            end = StreamEnd::kOverSize;
            break;
        }
        uint32_t given = 0;
        const bool sound = stream.Step(next, available, out.data(), static_cast<uint32_t>(room), given);
        produced += given;
        // Progress gets the size of this piece, not the running total, and gets it even when the
        // same step finds damage.
        if (given) progress(given);
        if (!sound) break;
    }
    // kComplete doesn't vouch for the stored sizes: a stream that gives less, or takes a different
    // number of bytes, shows only in `produced` and `consumed`.
    if (stream.Done()) end = produced > entry.m_uncompressedSize ? StreamEnd::kOverSize : StreamEnd::kComplete;
    consumed = stream.Consumed();
    return end;
}
