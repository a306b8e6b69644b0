// Process calls of the Linux port (process.h): the program's own file,
// starting a program and waiting for it, and the single-instance lock.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/handles.h"
#include "platform/linux/platform_faults.h"
#include "platform/signals.h"

extern char** environ;

PvProcessHandle::~PvProcessHandle() {
    // A child nobody waits for any more gets no signals passed on.
    PvStopForwardingTo(pid);
}

BOOL CreateProcessA(LPCSTR application, LPSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                    LPVOID, LPCSTR currentDirectory, LPSTARTUPINFOA, LPPROCESS_INFORMATION information) {
    // No shell and no arguments: the program alone, as the command line is empty.
    if (application == nullptr || information == nullptr) return PvFail(ERROR_INVALID_PARAMETER, FALSE);
    // A run asked to stop starts nothing more.
    if (PvStopRequested()) return PvFail(ERROR_OPERATION_ABORTED, FALSE);
    PV_PLATFORM_CALL(PV_FAULT_NO_MEMORY | PV_FAULT_TEXT_BUSY | PV_FAULT_DENIED, FALSE);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (currentDirectory) posix_spawn_file_actions_addchdir_np(&actions, currentDirectory);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    PvChildSignalDefaults(&defaults);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    char* argv[] = {const_cast<char*>(application), nullptr};
    pid_t pid = -1;
    int error = posix_spawn(&pid, application, &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return PvFail(PvErrorFromErrno(error), FALSE);
    PvForwardSignalsTo(pid);
    auto* process = new PvProcessHandle;
    process->pid = pid;
    information->hProcess = process;
    information->hThread = new PvThreadHandle;
    information->dwProcessId = static_cast<DWORD>(pid);
    information->dwThreadId = static_cast<DWORD>(pid);
    return TRUE;
}

void Sleep(DWORD milliseconds) {
    timespec pause = {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return PvFail(ERROR_INVALID_HANDLE, WAIT_FAILED);
    PV_PLATFORM_CALL_RETRYING(0, WAIT_FAILED, interrupted);
    auto* mutex = dynamic_cast<PvMutexHandle*>(static_cast<PvHandle*>(handle));
    if (mutex && mutex->waitable) return PvWaitForStoreMutex(*mutex, milliseconds);
    auto* process = dynamic_cast<PvProcessHandle*>(static_cast<PvHandle*>(handle));
    if (!process) return WAIT_OBJECT_0;  // a mutex nobody owns is signalled
    if (process->reaped) return WAIT_OBJECT_0;
    // Waited for without reaping it first: until it is reaped its pid stays
    // its own, so a signal passed on meanwhile cannot reach another process.
    siginfo_t ended;
    int waited;
    do {
        waited = interrupted != 0 ? -1 : waitid(P_PID, static_cast<id_t>(process->pid), &ended, WEXITED | WNOWAIT);
        if (interrupted != 0) errno = interrupted;
        interrupted = 0;
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) return PvFailWithErrno(WAIT_FAILED);
    PvStopForwardingTo(process->pid);
    pid_t done;
    do done = waitpid(process->pid, nullptr, 0);
    while (done < 0 && errno == EINTR);
    if (done < 0) return PvFailWithErrno(WAIT_FAILED);
    process->reaped = true;
    return WAIT_OBJECT_0;
}

DWORD GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }

DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size) {
    if (size == 0) return PvFail<DWORD>(ERROR_INSUFFICIENT_BUFFER, 0);
    PV_PLATFORM_CALL(PV_FAULT_NO_MEMORY | PV_FAULT_DENIED, DWORD(0));
    // Paths may be as long as the system allows, so the link is read until
    // it fits whole.
    std::vector<char> path(PATH_MAX + 1);
    ssize_t length;
    while ((length = readlink("/proc/self/exe", path.data(), path.size())) >= static_cast<ssize_t>(path.size()))
        path.resize(path.size() * 2);
    if (length < 0) return PvFailWithErrno<DWORD>(0);
    path[static_cast<size_t>(length)] = '\0';
    // Once the program's file is deleted, the link reads "<path> (deleted)",
    // a name anyone may have put a file of their own under: a path counts
    // only while it names the very file that runs.
    struct stat named;
    struct stat running;
    if (stat(path.data(), &named) != 0 || stat("/proc/self/exe", &running) != 0 || named.st_dev != running.st_dev ||
        named.st_ino != running.st_ino)
        return PvFail<DWORD>(ERROR_FILE_NOT_FOUND, 0);
    if (static_cast<DWORD>(length) >= size) {
        // Windows truncates and reports the buffer as too small.
        std::memcpy(buffer, path.data(), size - 1);
        buffer[size - 1] = '\0';
        return PvFail(ERROR_INSUFFICIENT_BUFFER, size);
    }
    std::memcpy(buffer, path.data(), static_cast<size_t>(length));
    buffer[length] = '\0';
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(length);
}

HMODULE GetModuleHandleA(LPCSTR) {
    // Only the program itself is ever asked for; any non-null value will do.
    static char self;
    return reinterpret_cast<HMODULE>(&self);
}

namespace {
// Like the kernel's object table: a mutex lives until its handle is closed or
// the process ends, so one left open on purpose is still reachable.
std::vector<PvMutexHandle*>& OpenMutexes() {
    static std::vector<PvMutexHandle*>* table = new std::vector<PvMutexHandle*>;
    return *table;
}
}  // namespace

PvMutexHandle::~PvMutexHandle() {
    if (fd >= 0) close(fd);
    if (homeFd >= 0) close(homeFd);
    auto& table = OpenMutexes();
    table.erase(std::remove(table.begin(), table.end(), this), table.end());
}

// The single-instance lock: an flock on a file in the user's private folder
// (PvOpenPrivateFolder: /tmp/pagevine-<uid>, or the user's own folder in the
// home when another has taken that name). The place depends on the user
// alone, never on the environment, so two copies of one user always meet
// there. A lock that cannot be taken at all (/tmp full, or not writable
// here) is refused: a copy without it could meet another that has none
// either. Every such failure is reported as ERROR_ACCESS_DENIED, the answer
// Windows gives for a lock that exists but is not ours to take; only a name
// held by something that is no lock file is an object of another kind, and a
// lock that the process itself lacks the descriptors or the memory for says
// so. The kernel drops the lock when the process dies, and close-on-exec
// keeps it from children.
namespace {

// A shortage of this process (ulimit -n, memory) is no sign of another
// copy; anything else about the place is taken as one.
DWORD LockError(int error) {
    switch (error) {
        case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM: case ENOLCK: return ERROR_NOT_ENOUGH_MEMORY;
        default: return ERROR_ACCESS_DENIED;
    }
}

std::string LockFileName(const char* name) {
    std::string out;
    for (const char* p = name; *p; ++p)
        out += (isalnum(static_cast<unsigned char>(*p)) || *p == '-' || *p == '_') ? *p : '_';
    return out + ".lock";
}

// The user's lock folder; -1 with the last error set when there is none.
int OpenLockFolder() {
    std::string path;
    errno = 0;
    const int dir = PvOpenPrivateFolder(path);
    // errno still holds what the failed call met.
    return dir >= 0 ? dir : PvFail(LockError(errno), -1);
}

}  // namespace

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR name) {
    if (name == nullptr || *name == '\0') return PvFail<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
    static const char kGlobal[] = "Global\\", kLocal[] = "Local\\";
    if (std::strncmp(name, kGlobal, sizeof kGlobal - 1) == 0) return PvOpenStoreMutex(name + sizeof kGlobal - 1);
    if (std::strncmp(name, kLocal, sizeof kLocal - 1) == 0) name += sizeof kLocal - 1;
    // Reported as every failure to make or take the lock is (see above).
    const unsigned lockFaults = PV_FAULT_NO_SPACE | PV_FAULT_NO_MEMORY | PV_FAULT_TOO_MANY_FILES | PV_FAULT_DENIED;
    if (const int injected = PvPlatformFault(__func__, lockFaults)) {
        errno = injected;
        return PvFail<HANDLE>(LockError(injected), nullptr);
    }
    int dir = OpenLockFolder();
    if (dir < 0) return nullptr;
    int fd = openat(dir, LockFileName(name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                    0600);
    int openError = errno;
    close(dir);
    struct stat info;
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(fd);
        fd = -1;
        openError = EISDIR;
    }
    if (fd < 0) {
        // Something that is no lock file holds the name (a folder, a link, a
        // socket): an object of another kind, as Windows reports it.
        if (openError == EISDIR || openError == ELOOP || openError == ENXIO)
            return PvFail<HANDLE>(ERROR_INVALID_HANDLE, nullptr);
        return PvFail<HANDLE>(LockError(openError), nullptr);
    }
    auto* handle = new PvMutexHandle;
    handle->fd = fd;
    OpenMutexes().push_back(handle);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return PvFail<HANDLE>(ERROR_ALREADY_EXISTS, handle);
        const int error = errno;
        delete handle;
        return PvFail<HANDLE>(LockError(error), nullptr);
    }
    // A copy that found the name in /tmp taken locked in the home instead;
    // once that name is free again (removed by whoever took it) a later copy
    // locks in /tmp, and must still meet the first: where the home's place
    // has been made, the lock is taken there too.
    const int homeDir = PvOpenHomePrivateFolderIfMade();
    if (homeDir >= 0) {
        handle->homeFd = openat(homeDir, LockFileName(name).c_str(),
                                O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        close(homeDir);
        if (handle->homeFd >= 0 && flock(handle->homeFd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            // Held there, or the same file as the first lock: the latter is ours.
            struct stat first, second;
            const bool same = fstat(fd, &first) == 0 && fstat(handle->homeFd, &second) == 0 &&
                              first.st_dev == second.st_dev && first.st_ino == second.st_ino;
            if (!same && error == EWOULDBLOCK) return PvFail<HANDLE>(ERROR_ALREADY_EXISTS, handle);
        }
    }
    SetLastError(ERROR_SUCCESS);
    return handle;
}
