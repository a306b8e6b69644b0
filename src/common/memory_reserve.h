// Running out of memory as a result instead of an end. The installer throws
// nothing, so a failed allocation in the C++ runtime would end the program
// (abort) with its files left behind. For the length of one run a spare
// block is held; when an allocation fails, the runtime's new handler gives
// the spare back, the allocation is tried again and succeeds, and the run is
// marked short of memory. The code asks RanShort() at its next step and
// fails there as from any other error, cleaning up with the room the spare
// left. Larger requests whose size the archive decides are asked for with
// CanAllocate() first, before anything is written.
#pragma once

#include <cstddef>
#include <new>

class CMemoryReserve {
public:
    CMemoryReserve();
    ~CMemoryReserve();
    CMemoryReserve(const CMemoryReserve&) = delete;
    CMemoryReserve& operator=(const CMemoryReserve&) = delete;

    // Whether an allocation failed while a reserve was held (or holding the
    // spare itself failed).
    static bool RanShort();
    // Whether `bytes` can be had now: the block is taken and given back at
    // once, so the caller's own request of that size finds the room again.
    static bool CanAllocate(size_t bytes);

private:
    static void GiveBackSpare();
    std::new_handler m_previous;
};
