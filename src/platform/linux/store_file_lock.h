// A hold on the store's file that SQLite's own locking on other processes
// respects. A reader that opens the store as an unchanging file takes no
// lock of SQLite's, so a writer closing meanwhile could fold its log back
// into the very pages being read. Holding a read lock on SQLite's shared
// byte range keeps every other process from the exclusive lock that
// fold-back needs: a writer's close then leaves the log for the next one.
// The lock belongs to this object's own open of the file (an open file
// description lock), so SQLite opening and closing the file in this
// process does not drop it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

class PvStoreFileLock {
public:
    PvStoreFileLock() = default;
    ~PvStoreFileLock();
    PvStoreFileLock(const PvStoreFileLock&) = delete;
    PvStoreFileLock& operator=(const PvStoreFileLock&) = delete;

    // Opens `path` and takes the read lock, looking again until
    // `deadlineMs` (CLOCK_MONOTONIC) while another process folds a log
    // back. ERROR_LOCK_VIOLATION when that outlasts the deadline.
    LONG TakeRead(const std::string& path, int64_t deadlineMs);
    // Opens `path` to ask about other processes' locks later.
    LONG OpenOnly(const std::string& path);
    // Whether another process holds any lock on the shared range: a reader
    // as above, or another connection in a transaction. True when it
    // cannot tell.
    bool OthersHoldShared() const;
    // The first bytes of the file, read through the held descriptor.
    bool ReadHeader(unsigned char* header, size_t size) const;
    void Release();

private:
    LONG Open(const std::string& path);
    int m_fd = -1;
};
