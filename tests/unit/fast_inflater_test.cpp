// The system's faster inflater, where it has one: chosen by what the system
// offers, and equal to zlib for any way the caller slices input and output.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/fast_inflate.h"
#include "support/test_support.h"

namespace {

// tests/CMakeLists.txt runs these tests once with the system's libraries
// ("isal") and once with ISA-L hidden ("zlib"); unset, either may be right.
const char* ExpectedInflater() { return std::getenv("PV_TEST_INFLATER"); }

class FastInflaterHandle {
public:
    FastInflaterHandle() : m_inflater(PvFastInflaterOpen()) {}
    ~FastInflaterHandle() { PvFastInflaterClose(m_inflater); }
    FastInflaterHandle(const FastInflaterHandle&) = delete;
    FastInflaterHandle& operator=(const FastInflaterHandle&) = delete;
    PvFastInflater* get() const { return m_inflater; }

private:
    PvFastInflater* m_inflater;
};

// Inflates `stream` offering at most `inStep` input and `outRoom` output
// bytes per call, into `output`; `ended` when the stream ended soundly.
void InflateInSlices(PvFastInflater* inflater, const std::string& stream, uint32_t inStep, uint32_t outRoom,
                     std::string& output, bool& ended) {
    PvFastInflaterReset(inflater);
    ended = false;
    std::vector<unsigned char> room(outRoom);
    const unsigned char* in = reinterpret_cast<const unsigned char*>(stream.data());
    const unsigned char* end = in + stream.size();
    uint32_t availIn = 0;
    PvInflateResult result = PV_INFLATE_MORE;
    for (int calls = 0; result == PV_INFLATE_MORE && calls < 10000000; ++calls) {
        if (availIn == 0) {
            if (in == end) break;
            availIn = static_cast<uint32_t>(std::min<size_t>(inStep, end - in));
        }
        const unsigned char* sliceEnd = in + availIn;
        unsigned char* out = room.data();
        uint32_t availOut = outRoom;
        result = PvFastInflate(inflater, &in, &availIn, &out, &availOut);
        ASSERT_EQ(in + availIn, sliceEnd) << "input pointer and count move together";
        ASSERT_EQ(out + availOut, room.data() + outRoom) << "output pointer and count move together";
        output.append(reinterpret_cast<char*>(room.data()), outRoom - availOut);
    }
    ended = result == PV_INFLATE_END;
}

}  // namespace

TEST(InflaterChoice, FollowsWhatTheSystemOffers) {
    const char* expected = ExpectedInflater();
    if (expected == nullptr) GTEST_SKIP() << "run by the inflater_isal and inflater_zlib tests";
    FastInflaterHandle inflater;
    EXPECT_EQ(inflater.get() != nullptr, std::string(expected) == "isal") << "expected " << expected;
}

TEST(FastInflater, AnySlicingGivesZlibsOutput) {
    FastInflaterHandle inflater;
    if (inflater.get() == nullptr) GTEST_SKIP() << "the system offers no faster inflater";
    const std::string data = SampleData(300000, true) + SampleData(70000, false, 5) + std::string(200000, 'z');
    const std::string stream = ZlibCompress(data) + "bytes after the stream";
    const struct {
        uint32_t inStep;
        uint32_t outRoom;
    } cases[] = {{2, 1}, {3, 7}, {1000, 1}, {65536, 65536}, {1 << 20, 1 << 20}, {7, 1 << 20}};
    for (const auto& c : cases) {
        bool ended = false;
        std::string output;
        InflateInSlices(inflater.get(), stream, c.inStep, c.outRoom, output, ended);
        EXPECT_TRUE(ended) << c.inStep << "/" << c.outRoom;
        EXPECT_TRUE(output == data) << c.inStep << "/" << c.outRoom << ": " << output.size() << " bytes";
    }
}
