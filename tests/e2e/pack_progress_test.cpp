// pagevine-pack on a terminal: a progress line for long work, on standard
// error, and nothing of it where standard error is a file or a pipe, or
// with --quiet.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>

#include "support/process.h"
#include "support/test_support.h"

namespace {

// The percentages of the lines drawn, in order.
std::vector<int> Percentages(const std::string& shown) {
    std::vector<int> percentages;
    for (size_t at = shown.find(" %)"); at != std::string::npos; at = shown.find(" %)", at + 1)) {
        const size_t open = shown.rfind('(', at);
        percentages.push_back(std::atoi(shown.c_str() + open + 1));
    }
    return percentages;
}

// A zlib stream of `count` zeros (a multiple of 1 MiB), made quickly: one
// megabyte's deflate blocks, flushed so that they stand alone, repeated.
std::string ZerosStream(uint64_t count) {
    const uint64_t kPiece = 1 << 20;
    std::string zeros(kPiece, '\0'), piece(kPiece, '\0');
    z_stream stream = {};
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = reinterpret_cast<Bytef*>(&zeros[0]);
    stream.avail_in = kPiece;
    stream.next_out = reinterpret_cast<Bytef*>(&piece[0]);
    stream.avail_out = kPiece;
    deflate(&stream, Z_FULL_FLUSH);
    piece.resize(kPiece - stream.avail_out);
    deflateEnd(&stream);
    std::string out = "\x78\xDA";
    for (uint64_t done = 0; done < count; done += kPiece) out += piece;
    out += std::string("\x03\x00", 2);  // an empty last block
    // Adler-32 of zeros: the first sum stays 1, the second counts them.
    const uint32_t adler = static_cast<uint32_t>((count % 65521) << 16 | 1);
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(adler >> shift);
    return out;
}

class PackProgress : public ::testing::Test {
protected:
    void SetUp() override { WriteBytes(m_dir / "setup.exe", "#!/bin/sh\nexit 0\n"); }
    // Noise, so that compressing it takes a while on any machine.
    void MakeNoise() { WriteBytes(m_dir / "noise.bin", SampleData(kNoiseBytes, false, 7)); }
    std::vector<std::string> Create(const std::vector<std::string>& options) {
        // The strongest compression, on noise: long enough on any machine.
        std::vector<std::string> argv = {
            BinPath("pagevine-pack"), "create", "-o", (m_dir / "out.run").string(), "--best", "-j", "2"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back((m_dir / "setup.exe").string());
        argv.push_back((m_dir / "noise.bin").string());
        return argv;
    }

    static const size_t kNoiseBytes = 32u << 20;
    TempDir m_dir;
};

}  // namespace

TEST_F(PackProgress, CreateShowsBytesRateAndTimeLeftOnATerminal) {
    MakeNoise();
    const TerminalResult run = RunOnTerminal(Create({}));
    ASSERT_EQ(run.exitCode, 0) << run.shown;
    EXPECT_EQ(run.shown.compare(0, 9, "\rpacking "), 0) << run.shown;
    EXPECT_NE(run.shown.find(" of 32.0 MiB ("), std::string::npos) << run.shown;
    EXPECT_NE(run.shown.find("MiB/s"), std::string::npos) << run.shown;
    EXPECT_NE(run.shown.find(" left"), std::string::npos) << run.shown;
    // One line, rewritten, ended once at the end.
    ASSERT_FALSE(run.shown.empty());
    EXPECT_EQ(run.shown.find('\n'), run.shown.size() - 1) << run.shown;
    EXPECT_NE(run.shown.find("(100 %)"), std::string::npos) << run.shown;
    // Drawn by time, a few times a second, not for each of the 32 blocks.
    const long draws = std::count(run.shown.begin(), run.shown.end(), '\r');
    EXPECT_LE(draws, long(run.seconds * 4) + 2) << run.seconds << " s: " << run.shown;
    // In the archive's order, from the thread that writes: never backwards.
    const std::vector<int> percentages = Percentages(run.shown);
    EXPECT_TRUE(std::is_sorted(percentages.begin(), percentages.end())) << run.shown;
}

TEST_F(PackProgress, NothingButErrorsWithQuietOrWithoutATerminal) {
    MakeNoise();
    const TerminalResult quiet = RunOnTerminal(Create({"-q"}));
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.shown, "");
    // The long form, quickly: the same switch.
    const TerminalResult longQuiet = RunOnTerminal(Create({"--quiet", "--fast"}));
    EXPECT_EQ(longQuiet.exitCode, 0);
    EXPECT_EQ(longQuiet.shown, "");
    const ProcessResult piped = RunProcess(Create({}));
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.err, "");
    // Errors still show.
    const TerminalResult refused = RunOnTerminal({BinPath("pagevine-pack"), "create", "-q", "-o",
                                               (m_dir / "x.run").string(), (m_dir / "noise.bin").string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.shown.find("no setup.exe among the files"), std::string::npos) << refused.shown;

    // verify: the summary is the normal output that --quiet silences.
    const std::string installer = (m_dir / "out.run").string();
    const ProcessResult verified = RunProcess({BinPath("pagevine-pack"), "verify", installer});
    EXPECT_EQ(verified.exitCode, 0);
    EXPECT_NE(verified.out.find(": sound, 2 entries"), std::string::npos) << verified.out;
    EXPECT_EQ(verified.err, "");
    const TerminalResult quietVerify = RunOnTerminal({BinPath("pagevine-pack"), "verify", "--quiet", installer});
    EXPECT_EQ(quietVerify.exitCode, 0);
    EXPECT_EQ(quietVerify.shown, "");
    WriteBytes(m_dir / "broken.run", ReadBytes(installer).substr(1));
    const TerminalResult broken =
        RunOnTerminal({BinPath("pagevine-pack"), "verify", "-q", (m_dir / "broken.run").string()});
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_NE(broken.shown.find("broken.run: "), std::string::npos) << broken.shown;
}

// verify inflates every entry: on a large installer that takes a while too.
TEST_F(PackProgress, VerifyShowsHowFarItHasChecked) {
    // Half a gibibyte of zeros, made without compressing it: a second or so to inflate.
    const uint64_t kZeros = 512ull << 20;
    ArchiveBuilder builder;
    builder.stub = ReadBytes(BinPath("pagevine-sfx-min"));
    builder.Add("setup.exe", "#!/bin/sh\nexit 0\n").Add("zeros.bin", "");
    FakeEntry& zeros = builder.entries.back();
    zeros.rawStream = true;
    zeros.stream = ZerosStream(kZeros);
    zeros.overrideSizes = true;
    zeros.uncompressedSize = static_cast<uint32_t>(kZeros);
    zeros.compressedSize = static_cast<uint32_t>(zeros.stream.size());
    const std::string installer = (m_dir / "zeros.run").string();
    WriteBytes(installer, builder.Build());
    const TerminalResult run = RunOnTerminal({BinPath("pagevine-pack"), "verify", installer});
    ASSERT_EQ(run.exitCode, 0) << run.shown;
    const std::string summary = installer + ": sound, 2 entries";
    // Work done within a quarter second shows no line; a machine that quick
    // has checked it all before it starts the process's clock.
    if (run.shown.compare(0, summary.size(), summary) == 0) {
        EXPECT_LT(run.seconds, 0.5) << "a verify this long shows how far it has come";
        return;
    }
    EXPECT_EQ(run.shown.compare(0, 10, "\rchecking "), 0) << run.seconds << " s: " << run.shown;
    EXPECT_NE(run.shown.find(" of 512.0 MiB ("), std::string::npos) << run.shown;
    // The line is ended before the summary.
    EXPECT_NE(run.shown.find("(100 %), "), std::string::npos) << run.shown;
    EXPECT_NE(run.shown.find("\n" + summary), std::string::npos) << run.shown;
}
