// One command's hold on the registry: a named mutex that every
// pagevine-regshell using the same registry shares, held from before the
// command's first read to after its last write, so that no two commands'
// reads, checks and writes interleave. On Windows it is a global mutex (the
// registry is the machine's); on the Linux port the same name is a lock
// beside the registry store.
#pragma once

#include "platform/types.h"

class CRegistrarLock {
public:
    enum Result {
        LOCK_TAKEN,
        LOCK_TIMED_OUT,  // another command held it for the whole wait
        LOCK_FAILED,     // the lock could not be opened or waited for: Error()
    };

    CRegistrarLock() = default;
    // Gives the lock back when it was taken.
    ~CRegistrarLock();
    CRegistrarLock(const CRegistrarLock&) = delete;
    CRegistrarLock& operator=(const CRegistrarLock&) = delete;

    // Opens the lock and waits for it up to `milliseconds`.
    Result Take(DWORD milliseconds);
    // The system's error when Take answered LOCK_FAILED.
    DWORD Error() const { return m_error; }

private:
    HANDLE m_mutex = nullptr;
    bool m_held = false;
    DWORD m_error = 0;
};
