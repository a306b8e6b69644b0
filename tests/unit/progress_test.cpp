// The packer's progress line: drawn by time, not by the work added, and
// ended cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pack/progress.h"

namespace {

double g_now = 0;
double FakeClock() { return g_now; }

// What a progress line writes while `steps` pieces of `bytes` are added,
// the clock moving `stepSeconds` before each.
std::string Drawn(int steps, uint64_t bytes, double stepSeconds, bool finish, size_t width = 200) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    g_now = 100;
    {
        CProgress progress(out, "packing", steps * bytes, FakeClock, width);
        for (int i = 0; i < steps; ++i) {
            g_now += stepSeconds;
            progress.Add(bytes);
        }
        if (finish) progress.Finish();
    }
    std::fclose(out);
    std::string drawn(text, size);
    std::free(text);
    return drawn;
}

}  // namespace

TEST(Progress, DrawsAFewTimesASecondHoweverOftenWorkIsAdded) {
    const struct {
        const char* what;
        int steps;
        double stepSeconds;
        long draws;  // lines begun with '\r'; the last, at 100 %, is not drawn twice
    } cases[] = {
        {"4,096 small blocks in 2 s", 4096, 1.0 / 2048, 8},
        {"8 big blocks in 2 s", 8, 0.25, 8},
        {"work done within the first quarter second", 1024, 1.0 / 8192, 0},
    };
    for (const auto& c : cases) {
        const std::string drawn = Drawn(c.steps, 1 << 16, c.stepSeconds, true);
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\r'), c.draws) << c.what << ": " << drawn;
        if (c.draws == 0) {
            EXPECT_EQ(drawn, "") << c.what;
            continue;
        }
        EXPECT_EQ(drawn.back(), '\n') << c.what;
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\n'), 1) << c.what;
        EXPECT_NE(drawn.find("(100 %)"), std::string::npos) << c.what << ": " << drawn;
    }
}

// A failure ends the work early: the line is ended, so that the message
// after it is not written over the figures.
TEST(Progress, ALineLeftOpenIsEnded) {
    const std::string drawn = Drawn(10, 1 << 20, 0.1, false);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back(), '\n');
    EXPECT_EQ(drawn.find("(100 %)"), std::string::npos) << drawn;
}

TEST(Progress, LineTellsBytesRateAndTimeLeft) {
    const uint64_t kMiB = 1 << 20;
    const struct {
        uint64_t done, total;
        double seconds;
        const char* line;
    } cases[] = {
        {100 * kMiB, 400 * kMiB, 10, "packing 100.0 MiB of 400.0 MiB (25 %), 10.0 MiB/s, 0:30 left"},
        {3 * kMiB, 7203 * kMiB, 1.5, "packing 3.0 MiB of 7.0 GiB (0 %), 2.0 MiB/s, 1:00:00 left"},
        {400 * kMiB, 400 * kMiB, 53, "packing 400.0 MiB of 400.0 MiB (100 %), 7.5 MiB/s, done in 0:53"},
        {0, 1000, 0, "packing 0 B of 1000 B (0 %)"},
    };
    for (const auto& c : cases) EXPECT_EQ(CProgress::Line("packing", c.done, c.total, c.seconds), c.line);
}

// A shorter line wipes what any longer one before it left on the screen:
// here the time left falls from hours to minutes.
TEST(Progress, ShorterLineCoversTheLongerOnes) {
    const std::string drawn = Drawn(40, 1 << 20, 100, true);
    size_t longest = 0;
    bool shorter = false;
    for (size_t at = drawn.find('\r'); at != std::string::npos; at = drawn.find('\r', at + 1)) {
        const std::string line = drawn.substr(at + 1, drawn.find_first_of("\r\n", at + 1) - at - 1);
        const size_t visible = line.find_last_not_of(' ') + 1;
        EXPECT_GE(line.size(), longest) << drawn;
        shorter = shorter || visible < longest;
        longest = std::max(longest, visible);
    }
    EXPECT_TRUE(shorter) << "no line was shorter than one before: " << drawn;
}

// A line as wide as the terminal wraps, and '\r' then returns to its last
// row only, leaving a row behind at each redraw: the rate and the time left
// give way first, then the work's name, then the end of the counts.
TEST(Progress, LineFitsTheTerminalsWidth) {
    const uint64_t kMiB = 1 << 20;
    const struct {
        size_t width;
        const char* line;
    } cases[] = {
        {0, "packing 100.0 MiB of 400.0 MiB (25 %), 10.0 MiB/s, 0:30 left"},
        {61, "packing 100.0 MiB of 400.0 MiB (25 %), 10.0 MiB/s, 0:30 left"},
        {60, "packing 100.0 MiB of 400.0 MiB (25 %), 10.0 MiB/s"},
        {49, "packing 100.0 MiB of 400.0 MiB (25 %)"},
        {37, "100.0 MiB of 400.0 MiB (25 %)"},
        {24, "100.0 MiB of 400.0 MiB"},
        {1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CProgress::Line("packing", 100 * kMiB, 400 * kMiB, 10, c.width), c.line) << c.width;
    // Every redraw, padding included, stays within a 24-column terminal.
    const std::string drawn = Drawn(40, 1 << 20, 100, true, 24);
    ASSERT_NE(drawn.find('\r'), std::string::npos);
    for (size_t at = drawn.find('\r'); at != std::string::npos; at = drawn.find('\r', at + 1))
        EXPECT_LT(drawn.find_first_of("\r\n", at + 1) - at - 1, 24u) << drawn;
}
