// For toolchains without std::thread: the same jobs, one after the other.
#include "parallel.h"

unsigned AvailableJobs() { return 1; }

bool RunPipeline(unsigned, size_t, const std::function<int(size_t)>& produce,
                 const std::function<void(size_t, unsigned)>& work, const std::function<bool(size_t)>& consume) {
    for (;;) {
        const int produced = produce(0);
        if (produced <= 0) return produced == 0;
        work(0, 0);
        if (!consume(0)) return false;
    }
}
