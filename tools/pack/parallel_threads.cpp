#include <atomic>
#include <thread>
#include <vector>

#include "parallel.h"

unsigned AvailableJobs() {
    unsigned cores = std::thread::hardware_concurrency();
    return cores ? cores : 1;
}

void ParallelFor(size_t count, unsigned jobs, const std::function<void(size_t, unsigned)>& work) {
    if (jobs > count) jobs = static_cast<unsigned>(count);
    if (jobs <= 1) {
        for (size_t i = 0; i < count; ++i) work(i, 0);
        return;
    }
    // Indices are handed out one at a time, so a slow job does not hold up
    // a whole share of them.
    std::atomic<size_t> next{0};
    auto run = [&](unsigned worker) {
        for (size_t i = next++; i < count; i = next++) work(i, worker);
    };
    std::vector<std::thread> threads;
    for (unsigned worker = 1; worker < jobs; ++worker) threads.emplace_back(run, worker);
    run(0);
    for (std::thread& thread : threads) thread.join();
}
