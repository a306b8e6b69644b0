// "Global\" mutexes of the Linux port: an flock on a file beside the registry
// store, "<store>.<name>.lock", so that every process using that store meets
// there, whoever runs it, and processes using another store do not.
//
// The store's folder may be shared (several users, or /tmp): the lock file
// is never followed through a link, must be a plain file of one link, and
// must belong to this user or to the store's owner; anything else there is
// refused rather than used or replaced. An flock needs no more than reading,
// so the file is open only to those who may write the store (a reader could
// otherwise hold it and stop every writer), and it is opened for writing. A
// user who cannot write the store runs without it: the store refuses any
// write of theirs anyway, and they never make or touch the lock file. The
// kernel drops the lock when the process dies, and close-on-exec keeps it
// from children.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/linux/handles.h"
#include "platform/linux/registry_path.h"

namespace {

// Between two tries for a lock another process holds.
const long kRetryMs = 20;

std::string StorePath() {
    std::string store = PvRegistryStorePath();
    // One store reached by two paths is still one store.
    char real[PATH_MAX];
    if (!store.empty() && realpath(store.c_str(), real)) store = real;
    return store;
}

std::string LockNameFor(const std::string& storeFile, const char* name) {
    std::string out = storeFile + ".";
    for (const char* p = name; *p; ++p)
        out += (isalnum(static_cast<unsigned char>(*p)) || *p == '-' || *p == '_') ? *p : '_';
    return out + ".lock";
}

long long NowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

HANDLE PvOpenStoreMutex(const char* name) {
    if (*name == '\0') return PvFail<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
    const std::string store = StorePath();
    const size_t slash = store.find_last_of('/');
    if (store.empty() || slash == std::string::npos) return PvFail<HANDLE>(ERROR_CANTOPEN, nullptr);
    struct stat storeInfo;
    if (stat(store.c_str(), &storeInfo) != 0) return PvFailWithErrno<HANDLE>(nullptr);

    if (faccessat(AT_FDCWD, store.c_str(), W_OK, AT_EACCESS) != 0) {
        if (errno != EACCES && errno != EROFS) return PvFailWithErrno<HANDLE>(nullptr);
        auto* reader = new PvMutexHandle;  // fd -1: waiting takes it at once
        reader->waitable = true;
        SetLastError(ERROR_SUCCESS);
        return reader;
    }
    const int dir = open(slash == 0 ? "/" : store.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return PvFailWithErrno<HANDLE>(nullptr);
    const std::string lockName = LockNameFor(store.substr(slash + 1), name);
    const int flags = O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int fd = openat(dir, lockName.c_str(), flags | O_CREAT | O_EXCL, 0600);
    const bool created = fd >= 0;
    if (!created && errno == EEXIST) fd = openat(dir, lockName.c_str(), flags);
    const int openError = errno;
    close(dir);
    if (fd < 0) {
        // A link, a folder or a pipe under the lock's name: not ours to use.
        if (openError == ELOOP || openError == EISDIR || openError == ENXIO)
            return PvFail<HANDLE>(ERROR_ACCESS_DENIED, nullptr);
        return PvFail<HANDLE>(PvErrorFromErrno(openError), nullptr);
    }
    // Whoever may write the store may take the lock, and no one else may open
    // it; one made wider by an older version is narrowed by its owner.
    mode_t mode = S_IRUSR | S_IWUSR;
    if (storeInfo.st_mode & S_IWGRP) mode |= S_IRGRP | S_IWGRP;
    if (storeInfo.st_mode & S_IWOTH) mode |= S_IROTH | S_IWOTH;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
        (info.st_uid != geteuid() && info.st_uid != storeInfo.st_uid)) {
        close(fd);
        return PvFail<HANDLE>(ERROR_ACCESS_DENIED, nullptr);
    }
    if (created || (info.st_uid == geteuid() && (info.st_mode & 07777) != mode)) fchmod(fd, mode);
    auto* handle = new PvMutexHandle;
    handle->fd = fd;
    handle->waitable = true;
    SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return handle;
}

DWORD PvWaitForStoreMutex(PvMutexHandle& mutex, DWORD milliseconds) {
    if (mutex.held || mutex.fd < 0) {  // fd -1: a reader's, without a lock
        mutex.held = true;
        return WAIT_OBJECT_0;
    }
    const long long deadline = NowMs() + milliseconds;
    for (;;) {
        const int locked = flock(mutex.fd, milliseconds == INFINITE ? LOCK_EX : LOCK_EX | LOCK_NB);
        if (locked == 0) {
            mutex.held = true;
            return WAIT_OBJECT_0;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return PvFailWithErrno(WAIT_FAILED);
        const long long left = deadline - NowMs();
        if (left <= 0) return WAIT_TIMEOUT;
        Sleep(static_cast<DWORD>(left < kRetryMs ? left : kRetryMs));
    }
}

BOOL ReleaseMutex(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return PvFail(ERROR_INVALID_HANDLE, FALSE);
    auto* mutex = dynamic_cast<PvMutexHandle*>(static_cast<PvHandle*>(handle));
    if (!mutex || !mutex->waitable || !mutex->held) return PvFail(ERROR_NOT_OWNER, FALSE);
    if (mutex->fd >= 0) flock(mutex->fd, LOCK_UN);
    mutex->held = false;
    return TRUE;
}
