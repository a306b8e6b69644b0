// Running independent jobs on several cores.
#pragma once

#include <cstddef>
#include <functional>

// Cores this build can use; at least 1.
unsigned AvailableJobs();

// Calls work(index, worker) once for every index below `count`, on up to
// `jobs` threads; `worker` (below `jobs`) names the thread, so each thread
// can keep state of its own. Returns when every call has returned.
void ParallelFor(size_t count, unsigned jobs, const std::function<void(size_t index, unsigned worker)>& work);
