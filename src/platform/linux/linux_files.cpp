// File calls of the Linux port.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/linux/handles.h"

namespace {

// Files carry no permissions in the archive and the installer unpacks
// programs: new files are runnable by their owner and private to them.
const mode_t kNewFileMode = 0700;

// 100-ns intervals between 1601-01-01 and 1970-01-01.
const int64_t kEpochDifference = 116444736000000000LL;

PvFileHandle* AsFile(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    return dynamic_cast<PvFileHandle*>(static_cast<PvHandle*>(handle));
}

int OpenFlags(DWORD access, DWORD disposition, bool& ok) {
    ok = true;
    int flags = O_CLOEXEC;
    bool read = access & GENERIC_READ, write = access & GENERIC_WRITE;
    flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    switch (disposition) {
        case CREATE_NEW: return flags | O_CREAT | O_EXCL;
        case CREATE_ALWAYS: return flags | O_CREAT | O_TRUNC;
        case OPEN_EXISTING: return flags;
        case OPEN_ALWAYS: return flags | O_CREAT;
        case TRUNCATE_EXISTING: return flags | O_TRUNC;
        default: ok = false; return 0;
    }
}

timespec ToTimespec(const FILETIME* time) {
    timespec out{};
    if (time == nullptr) {
        out.tv_nsec = UTIME_OMIT;
        return out;
    }
    int64_t ticks = (static_cast<int64_t>(time->dwHighDateTime) << 32) | time->dwLowDateTime;
    ticks -= kEpochDifference;
    out.tv_sec = ticks / 10000000;
    out.tv_nsec = (ticks % 10000000) * 100;
    if (out.tv_nsec < 0) {
        out.tv_nsec += 1000000000;
        out.tv_sec -= 1;
    }
    return out;
}

void ToFiletime(const timespec& time, LPFILETIME out) {
    if (out == nullptr) return;
    int64_t ticks = static_cast<int64_t>(time.tv_sec) * 10000000 + time.tv_nsec / 100 + kEpochDifference;
    out->dwLowDateTime = static_cast<DWORD>(ticks);
    out->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
}

}  // namespace

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD,
                   HANDLE) {
    if (path == nullptr || *path == '\0') return PvFail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
    bool ok = false;
    int flags = OpenFlags(access, disposition, ok);
    if (!ok) return PvFail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    // Opening only to set times needs no read right on the file.
    if (!(access & (GENERIC_READ | GENERIC_WRITE))) flags = (flags & ~O_ACCMODE) | O_PATH;
    int fd = open(path, flags, kNewFileMode);
    if (fd < 0) return PvFailWithErrno(INVALID_HANDLE_VALUE);
    struct stat info;
    // Windows does not open folders as files.
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        return PvFail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    }
    auto* handle = new PvFileHandle;
    handle->fd = fd;
    handle->path = path;
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void*) {
    PvFileHandle* handle = AsFile(file);
    if (read) *read = 0;
    if (!handle) return PvFail(ERROR_INVALID_HANDLE, FALSE);
    ssize_t got;
    do got = ::read(handle->fd, buffer, toRead);
    while (got < 0 && errno == EINTR);
    if (got < 0) return PvFail(ERROR_READ_FAULT, FALSE);
    if (read) *read = static_cast<DWORD>(got);
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void*) {
    PvFileHandle* handle = AsFile(file);
    if (written) *written = 0;
    if (!handle) return PvFail(ERROR_INVALID_HANDLE, FALSE);
    ssize_t put;
    do put = ::write(handle->fd, buffer, toWrite);
    while (put < 0 && errno == EINTR);
    if (put < 0) return errno == ENOSPC || errno == EDQUOT ? PvFail(ERROR_DISK_FULL, FALSE)
                                                          : PvFail(ERROR_WRITE_FAULT, FALSE);
    if (written) *written = static_cast<DWORD>(put);
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method) {
    PvFileHandle* handle = AsFile(file);
    if (!handle) return PvFail(ERROR_INVALID_HANDLE, FALSE);
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    off_t position = lseek(handle->fd, static_cast<off_t>(distance.QuadPart), whence);
    if (position < 0) return PvFailWithErrno(FALSE);
    if (newPosition) newPosition->QuadPart = position;
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
    PvFileHandle* handle = AsFile(file);
    if (!handle) return PvFail(ERROR_INVALID_HANDLE, FALSE);
    struct stat info;
    if (fstat(handle->fd, &info) != 0) return PvFailWithErrno(FALSE);
    size->QuadPart = info.st_size;
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* lastAccess, const FILETIME* lastWrite) {
    // Linux keeps no settable creation time; access and write times remain.
    PvFileHandle* handle = AsFile(file);
    if (!handle) return PvFail(ERROR_INVALID_HANDLE, FALSE);
    timespec times[2] = {ToTimespec(lastAccess), ToTimespec(lastWrite)};
    // Through the descriptor's own link, so the file opened is the file stamped.
    std::string self = "/proc/self/fd/" + std::to_string(handle->fd);
    if (utimensat(AT_FDCWD, self.c_str(), times, 0) != 0) return PvFailWithErrno(FALSE);
    return TRUE;
}

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
    PvFileHandle* handle = AsFile(file);
    if (!handle) return PvFail(ERROR_INVALID_HANDLE, FALSE);
    struct stat info;
    if (fstat(handle->fd, &info) != 0) return PvFailWithErrno(FALSE);
    ToFiletime(info.st_mtim, creation);
    ToFiletime(info.st_atim, lastAccess);
    ToFiletime(info.st_mtim, lastWrite);
    return TRUE;
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR replacement, DWORD flags) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
        if (renameat2(AT_FDCWD, existing, AT_FDCWD, replacement, RENAME_NOREPLACE) != 0)
            return PvFailWithErrno(FALSE);
        return TRUE;
    }
    if (rename(existing, replacement) != 0) return PvFailWithErrno(FALSE);
    return TRUE;
}
