// For toolchains without std::thread: the same jobs, one after the other.
#include "parallel.h"

unsigned AvailableJobs() { return 1; }

void ParallelFor(size_t count, unsigned, const std::function<void(size_t, unsigned)>& work) {
    for (size_t i = 0; i < count; ++i) work(i, 0);
}
