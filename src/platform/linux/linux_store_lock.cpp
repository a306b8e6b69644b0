// "Global\" mutexes of the Linux port: an flock on a file beside the registry
// store, "<store>.<name>.lock", so that every process using that store meets
// there, whoever runs it, and processes using another store do not.
//
// The store's folder may be shared (several users, or /tmp): the lock file
// is never followed through a link, must be a plain file of one link, and
// must belong to this user or root with no one else able to write to it
// (store_trust.h); anything else there is refused, naming it, rather than
// used or replaced. An flock needs no more than reading, so the file is open
// to its owner alone (a reader could otherwise hold it and stop every
// writer), and it is opened for writing. A user who cannot write the store,
// or may only read it by the trust rule (root on another user's store),
// runs without it: the store refuses any write of theirs anyway, and they
// never make or touch the lock file. The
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
#include "platform/linux/store_trust.h"

namespace {

// Between two tries for a lock another process holds.
const long kRetryMs = 20;
const mode_t kLockMode = S_IRUSR | S_IWUSR;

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

HANDLE WithoutLock() {
    auto* reader = new PvMutexHandle;  // fd -1: waiting takes it at once
    reader->waitable = true;
    SetLastError(ERROR_SUCCESS);
    return reader;
}

HANDLE Refused(const std::string& reason) {
    PvNoteRegistryRefusal(ERROR_ACCESS_DENIED, reason);
    return PvFail<HANDLE>(ERROR_ACCESS_DENIED, nullptr);
}

// Where no store is yet, a command that writes makes the store and then
// opens the lock beside it: something under the lock's name that would be
// refused then (a link, a folder, another user's file) is found now, so
// that nothing is made for a command that cannot go on. Why, in `reason`.
bool PlantedLockFound(const std::string& store, size_t slash, const char* name, std::string& reason) {
    const std::string folder = slash == 0 ? "/" : store.substr(0, slash);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    const std::string lockName = LockNameFor(store.substr(slash + 1), name);
    const std::string shown = store.substr(0, slash + 1) + lockName;
    struct stat info;
    bool planted = false;
    if (fstatat(dir, lockName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        planted = S_ISREG(info.st_mode) ? !PvJudgeLockFile(info, shown, reason) : true;
        if (planted && !S_ISREG(info.st_mode)) reason = PvDescribeUnopenedLock(dir, lockName, shown);
    }
    close(dir);
    return planted;
}

}  // namespace

HANDLE PvOpenStoreMutex(const char* name) {
    if (*name == '\0') return PvFail<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
    PvNoteRegistryRefusal(ERROR_SUCCESS, std::string());
    const std::string store = StorePath();
    const size_t slash = store.find_last_of('/');
    if (store.empty() || slash == std::string::npos) return PvFail<HANDLE>(ERROR_CANTOPEN, nullptr);
    struct stat storeInfo;
    if (stat(store.c_str(), &storeInfo) != 0) {
        const int missing = errno;
        std::string planted;
        if (missing == ENOENT && PlantedLockFound(store, slash, name, planted)) return Refused(planted);
        errno = missing;
        return PvFailWithErrno<HANDLE>(nullptr);
    }

    // A store this user may only read, or not change by the trust rule
    // (another user's, root running on it), needs no lock: its writes fail.
    std::string reason;
    int systemError = 0;
    const PvStoreTrust trust = PvJudgeStore(store, reason, &systemError);
    if (systemError != 0) return PvFail<HANDLE>(PvErrorFromErrno(systemError), nullptr);
    if (trust == PvStoreTrust::kRefused) return Refused(reason);
    if (trust == PvStoreTrust::kReadOnly) {
        PvNoteRegistryRefusal(ERROR_ACCESS_DENIED, reason);
        return WithoutLock();
    }
    if (faccessat(AT_FDCWD, store.c_str(), W_OK, AT_EACCESS) != 0) {
        if (errno != EACCES && errno != EROFS) return PvFailWithErrno<HANDLE>(nullptr);
        return WithoutLock();
    }
    const int dir = open(slash == 0 ? "/" : store.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return PvFailWithErrno<HANDLE>(nullptr);
    const std::string lockName = LockNameFor(store.substr(slash + 1), name);
    const std::string shown = store.substr(0, slash + 1) + lockName;
    const int flags = O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    // Open to this user alone: whoever else could open it could hold it and stop every writer.
    int fd = openat(dir, lockName.c_str(), flags | O_CREAT | O_EXCL, kLockMode);
    const bool created = fd >= 0;
    if (!created && errno == EEXIST) fd = openat(dir, lockName.c_str(), flags);
    const int openError = errno;
    if (fd < 0) reason = PvDescribeUnopenedLock(dir, lockName, shown);
    close(dir);
    if (fd < 0) {
        // A link, a folder or a pipe under the lock's name: not ours to use.
        if (openError == ELOOP || openError == EISDIR || openError == ENXIO || openError == EACCES)
            return Refused(reason);
        return PvFail<HANDLE>(PvErrorFromErrno(openError), nullptr);
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !PvJudgeLockFile(info, shown, reason)) {
        close(fd);
        return Refused(reason);
    }
    // One an older version left readable by others is narrowed by its owner.
    if (info.st_uid == geteuid() && (info.st_mode & 07777) != kLockMode) fchmod(fd, kLockMode);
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
