// Waiting out a file that another program holds: only for "in use", in
// growing pauses, and for a bounded time in all.
#include "common/in_use_retry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Shared by the whole file because CountPause is passed by name and has no state of its own, so a
// test must clear it first.
std::vector<DWORD> g_pauses;
void CountPause(DWORD milliseconds) { g_pauses.push_back(milliseconds); }

}  // namespace

TEST(InUseRetry, OnlyAFileInUseIsWaitedFor) {
    const struct {
        DWORD error;
        bool inUse;
    } cases[] = {
        {ERROR_SHARING_VIOLATION, true}, {ERROR_LOCK_VIOLATION, true},  {ERROR_ACCESS_DENIED, false},
        {ERROR_FILE_NOT_FOUND, false},   {ERROR_DISK_FULL, false},      {ERROR_SUCCESS, false},
    };
    for (const auto& c : cases) EXPECT_EQ(CInUseRetry::IsInUse(c.error), c.inUse) << c.error;
}

TEST(InUseRetry, PausesGrowAndEndAfterAFewSeconds) {
    g_pauses.clear();
    // CountPause records each length and returns at once, so the test never sleeps through the
    // pauses.
    CInUseRetry retry(CountPause);
    int attempts = 0;
    while (retry.Pause()) ASSERT_LT(++attempts, 100) << "never gives up";
    // Made before the sum below, so a pause wrongly taken here would also push the total past
    // 5000.
    EXPECT_FALSE(retry.Pause()) << "stays spent";
    DWORD total = 0;
    for (size_t i = 0; i < g_pauses.size(); ++i) {
        total += g_pauses[i];
        EXPECT_LE(g_pauses[i], 1000u) << "pause " << i;
        // The last pause may be shorter, being whatever is left of the total: 50, 100, 200, 400,
        // 800 and three of 1000 make 4550, leaving 450.
        if (i > 0 && i + 1 < g_pauses.size()) EXPECT_GE(g_pauses[i], g_pauses[i - 1]) << "pause " << i;
    }
    EXPECT_EQ(g_pauses.front(), 50u) << "a short first wait: most scanners are done quickly";
    EXPECT_EQ(total, 5000u);
    EXPECT_EQ(retry.Waited(), total);
    EXPECT_LT(g_pauses.size(), 15u) << "a few attempts, not a busy loop";
}
