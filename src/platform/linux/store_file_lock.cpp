#include "platform/linux/store_file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

// SQLite's unix locking: a shared lock is a read lock on this range past
// its pending byte (0x40000000) and reserved byte; the exclusive lock that
// folds a log back is a write lock on all of it.
const off_t kSharedFirst = 0x40000000 + 2;
const off_t kSharedSize = 510;
const long kStepMs = 10;

struct flock SharedRange(short type) {
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = kSharedFirst;
    range.l_len = kSharedSize;
    return range;
}

int64_t NowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

LONG ErrorOfErrno(int error) {
    switch (error) {
        case ENOENT: return ERROR_PATH_NOT_FOUND;
        case EACCES: case EPERM: return ERROR_ACCESS_DENIED;
        case ENOMEM: case ENOLCK: return ERROR_NOT_ENOUGH_MEMORY;
        case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        default: return ERROR_CANTOPEN;
    }
}

}  // namespace

PvStoreFileLock::~PvStoreFileLock() { Release(); }

void PvStoreFileLock::Release() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
}

LONG PvStoreFileLock::Open(const std::string& path) {
    Release();
    m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    return m_fd < 0 ? ErrorOfErrno(errno) : ERROR_SUCCESS;
}

LONG PvStoreFileLock::OpenOnly(const std::string& path) { return Open(path); }

LONG PvStoreFileLock::TakeRead(const std::string& path, int64_t deadlineMs) {
    LONG error = Open(path);
    if (error != ERROR_SUCCESS) return error;
    for (;;) {
        struct flock range = SharedRange(F_RDLCK);
        if (fcntl(m_fd, F_OFD_SETLK, &range) == 0) return ERROR_SUCCESS;
        const int reason = errno;
        if (reason != EAGAIN && reason != EACCES) {
            Release();
            return ErrorOfErrno(reason);
        }
        const int64_t left = deadlineMs - NowMs();
        if (left <= 0) {
            Release();
            return ERROR_LOCK_VIOLATION;
        }
        usleep(static_cast<useconds_t>(left < kStepMs ? left : kStepMs) * 1000);
    }
}

bool PvStoreFileLock::OthersHoldShared() const {
    if (m_fd < 0) return true;
    // A process-associated query: this process's own locks (SQLite's) are
    // never reported, every other process's are.
    struct flock range = SharedRange(F_WRLCK);
    if (fcntl(m_fd, F_GETLK, &range) != 0) return true;
    return range.l_type != F_UNLCK;
}

bool PvStoreFileLock::ReadHeader(unsigned char* header, size_t size) const {
    return m_fd >= 0 && pread(m_fd, header, size, 0) == static_cast<ssize_t>(size);
}
