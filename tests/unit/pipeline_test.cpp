// The packer's ordered pipeline: results come out in the order they went in,
// however long each job takes, and a failure stops it cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "pack/parallel.h"

namespace {

// Shared by the three callbacks of one run. Only the two counters are atomic, since several
// workers change them at once; slotValue holds plain ints, so the pipeline must not give one slot
// to two callbacks at the same time.
struct PipelineRun {
    std::vector<int> slotValue;
    std::vector<int> consumed;
    std::atomic<int> working{0};
    std::atomic<int> maxWorking{0};
    int produced = 0;
};

// A failure index of -1 means no failure, because neither the produced count nor an index into
// consumed is ever negative.
bool RunJobs(PipelineRun& run, unsigned jobs, size_t window, int count, int failProduceAt = -1, int failConsumeAt = -1) {
    run.slotValue.assign(window, -1);
    return RunPipeline(
        jobs, window,
        [&](size_t slot) {
            if (run.produced == failProduceAt) return -1;
            if (run.produced == count) return 0;
            run.slotValue[slot] = run.produced++;
            return 1;
        },
        [&](size_t slot, unsigned worker) {
            EXPECT_LT(worker, jobs);
            int now = ++run.working;
            // A failed exchange reloads seen, so the loop ends once the stored maximum is at least
            // now, even when workers race.
            for (int seen = run.maxWorking; now > seen && !run.maxWorking.compare_exchange_weak(seen, now);) {
            }
            // Uneven job lengths, so later jobs often finish first.
            std::this_thread::sleep_for(std::chrono::microseconds((run.slotValue[slot] * 7919) % 3000));
            // The consumer divides by 10 again, so an item that skipped this step shows: 7 would
            // arrive as 0 instead of 7.
            run.slotValue[slot] = run.slotValue[slot] * 10;
            --run.working;
        },
        [&](size_t slot) {
            run.consumed.push_back(run.slotValue[slot] / 10);
            return static_cast<int>(run.consumed.size()) - 1 != failConsumeAt;
        });
}

TEST(RunPipeline, ConsumesInProducedOrder) {
    for (unsigned jobs : {1u, 2u, 5u}) {
        PipelineRun run;
        // With 4, 8 or 20 slots for 200 items, slots have to be reused.
        ASSERT_TRUE(RunJobs(run, jobs, jobs * 4, 200));
        ASSERT_EQ(run.consumed.size(), 200u) << jobs;
        for (int i = 0; i < 200; ++i) ASSERT_EQ(run.consumed[i], i) << "jobs " << jobs;
        EXPECT_LE(run.maxWorking.load(), static_cast<int>(jobs));
    }
}

TEST(RunPipeline, FailureStopsWithoutLosingOrder) {
    PipelineRun produceFails;
    EXPECT_FALSE(RunJobs(produceFails, 3, 6, 100, 40));
    // Items 0 to 39 were produced before the failure; some of them may go unconsumed, but those
    // consumed must have no gap.
    ASSERT_LE(produceFails.consumed.size(), 40u);
    for (size_t i = 0; i < produceFails.consumed.size(); ++i) EXPECT_EQ(produceFails.consumed[i], static_cast<int>(i));
    EXPECT_EQ(produceFails.working.load(), 0);

    PipelineRun consumeFails;
    EXPECT_FALSE(RunJobs(consumeFails, 3, 6, 100, -1, 25));
    EXPECT_EQ(consumeFails.consumed.size(), 26u);  // none after the one that failed
    EXPECT_EQ(consumeFails.working.load(), 0);
}

TEST(RunPipeline, NothingToDo) {
    PipelineRun run;
    EXPECT_TRUE(RunJobs(run, 2, 8, 0));
    EXPECT_TRUE(run.consumed.empty());
}

}  // namespace
