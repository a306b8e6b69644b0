/*
 * Feeds a ring of slots from the calling thread, lets a pool of threads process them in whatever
 * order they finish, and drains them in production order. Slot numbers reach the workers through a
 * queue, and a flag per slot reports completion back. One mutex guards the queue, the flags and
 * the stop signal; the ring counters belong to the calling thread alone.
 */
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "parallel.h"

unsigned AvailableJobs() {
    unsigned cores = std::thread::hardware_concurrency();
    // The library returns 0 when it cannot tell the number of cores.
    return cores ? cores : 1;
}

bool RunPipeline(unsigned jobs, size_t window, const std::function<int(size_t)>& produce,
                 const std::function<void(size_t, unsigned)>& work, const std::function<bool(size_t)>& consume) {
    if (window == 0) window = 1;
    if (jobs <= 1) {
        for (;;) {
            const int produced = produce(0);
            if (produced <= 0) return produced == 0;
            work(0, 0);
            if (!consume(0)) return false;
        }
    }
    // The calling thread only reads and writes; the workers compress. There
    // is no barrier between batches: a worker takes the next slot as soon as
    // it is free, and the writer waits only for the oldest one.
    std::mutex mutex;
    std::condition_variable queued, finished;
    std::deque<size_t> queue;
    // vector<bool> packs its flags into shared words, so even writes to different slots need the
    // mutex.
    std::vector<bool> done(window, false);
    bool stop = false;
    auto worker = [&](unsigned id) {
        for (;;) {
            size_t slot;
            {
                std::unique_lock<std::mutex> lock(mutex);
                queued.wait(lock, [&] { return stop || !queue.empty(); });
                if (queue.empty()) return;
                slot = queue.front();
                queue.pop_front();
            }
            work(slot, id);
            {
                std::lock_guard<std::mutex> lock(mutex);
                done[slot] = true;
            }
            finished.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned id = 0; id < jobs; ++id) threads.emplace_back(worker, id);

    size_t produced = 0, consumed = 0;
    bool exhausted = false, ok = true;
    while (ok) {
        // Filling goes before draining. With window 4, produced 6 and consumed 2 the ring is full:
        // the next slot, 6 % 4 = 2, is also the oldest one unconsumed.
        if (!exhausted && produced - consumed < window) {
            const size_t slot = produced % window;
            const int result = produce(slot);
            if (result < 0) {
                ok = false;
            } else if (result == 0) {
                exhausted = true;
            } else {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    // Clears the flag from the slot's previous round before a worker can see it;
                    // otherwise the wait below would pass before the new work is done.
                    done[slot] = false;
                    queue.push_back(slot);
                }
                queued.notify_one();
                ++produced;
            }
            continue;
        }
        if (consumed == produced) break;
        const size_t slot = consumed % window;
        {
            std::unique_lock<std::mutex> lock(mutex);
            finished.wait(lock, [&] { return done[slot]; });
        }
        if (!consume(slot)) ok = false;
        ++consumed;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
        // After a failure this drops jobs not yet started; on a normal end the queue is already
        // empty.
        queue.clear();
    }
    queued.notify_all();
    // The workers hold references to this function's locals, so they must end before it returns.
    for (std::thread& thread : threads) thread.join();
    return ok;
}
