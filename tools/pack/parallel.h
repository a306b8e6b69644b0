// Running independent jobs on several cores, in order.
#pragma once

#include <cstddef>
#include <functional>

// Cores this build can use; at least 1.
unsigned AvailableJobs();

// An ordered pipeline over `window` slots that the caller owns. On the
// calling thread, produce(slot) fills a free slot (1), reports that nothing
// is left (0) or fails (-1); work(slot, worker) runs on one of `jobs` worker
// threads (`worker` names the thread, so each can keep state of its own);
// then consume(slot), again on the calling thread, takes the slots in the
// order they were produced, false to stop. No more than `window` slots are
// in flight, which bounds the memory. Returns false when produce or consume
// failed; every started work call has returned by then.
bool RunPipeline(unsigned jobs, size_t window, const std::function<int(size_t slot)>& produce,
                 const std::function<void(size_t slot, unsigned worker)>& work,
                 const std::function<bool(size_t slot)>& consume);
