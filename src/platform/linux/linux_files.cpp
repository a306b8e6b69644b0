// File calls of the Linux port.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/handles.h"
#include "platform/linux/platform_faults.h"
#include "platform/signals.h"

namespace {

// Files carry no permissions in the archive and the installer unpacks
// programs: new files are runnable by their owner and private to them.
const mode_t kNewFileMode = 0700;

// The size of one read-ahead piece: large enough that the system call costs
// little next to copying, small enough to stay in the cache.
const size_t kReadAheadSize = 128 << 10;

// What open(2) can meet: a file made on a full disk, a kernel out of memory
// or descriptors, a folder on the way not to be searched; and, opened for
// writing, a program file that runs.
const unsigned kOpenFaults = PV_FAULT_NO_SPACE | PV_FAULT_NO_MEMORY | PV_FAULT_TOO_MANY_FILES | PV_FAULT_DENIED;
const unsigned kOpenForWritingFaults = kOpenFaults | PV_FAULT_TEXT_BUSY;

// A new file's mode: kNewFileMode less the process's umask, read from
// /proc because umask() cannot read it without setting it, which would race
// with threads creating files meanwhile.
mode_t NewFileMode() {
    mode_t mask = 022;
    if (FILE* status = fopen("/proc/self/status", "re")) {
        char line[256];
        while (fgets(line, sizeof line, status))
            if (std::strncmp(line, "Umask:", 6) == 0) {
                mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
                break;
            }
        fclose(status);
    }
    return kNewFileMode & ~mask & 07777;
}

PvFileHandle* AsFile(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    return static_cast<PvHandle*>(handle)->AsFileHandle();
}

// read(2) without EINTR; -1 on failure. `interrupted` (EINTR or 0) is what
// the first read meets instead of reading, as from the tests' fault seam.
ssize_t ReadSome(int fd, void* buffer, size_t size, int& interrupted) {
    ssize_t got;
    do {
        got = interrupted != 0 ? -1 : ::read(fd, buffer, size);
        if (interrupted != 0) errno = interrupted;
        interrupted = 0;
    } while (got < 0 && errno == EINTR && !PvStopRequested());
    return got;
}

// The open(2) flags of a disposition. Truncation is left to the caller, to
// be done once the file is known to be one it may empty.
int OpenFlags(DWORD access, DWORD disposition, bool& ok) {
    ok = true;
    int flags = O_CLOEXEC;
    bool read = access & GENERIC_READ, write = access & GENERIC_WRITE;
    flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    switch (disposition) {
        case CREATE_ALWAYS: return flags | O_CREAT;
        case OPEN_EXISTING: return flags;
        case OPEN_ALWAYS: return flags | O_CREAT;
        case TRUNCATE_EXISTING: return flags;
        default: ok = false; return 0;
    }
}

HANDLE FailAndClose(int fd, DWORD error) {
    close(fd);
    return PvFail(error, INVALID_HANDLE_VALUE);
}

// A folder, as CreateFileA opens one with FILE_FLAG_BACKUP_SEMANTICS;
// ERROR_DIRECTORY when `path` is something else, to be opened as a file.
HANDLE OpenFolder(LPCSTR path, bool notThroughLink) {
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (notThroughLink ? O_NOFOLLOW : 0));
    if (fd < 0) {
        if (errno == ENOTDIR) return PvFail(ERROR_DIRECTORY, INVALID_HANDLE_VALUE);
        // A link where a folder was asked for without following one.
        if (errno == ELOOP) return PvFail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
        return PvFailWithErrno(INVALID_HANDLE_VALUE);
    }
    auto* handle = new PvFileHandle;
    handle->fd = fd;
    handle->path = path;
    SetLastError(ERROR_SUCCESS);
    return handle;
}

timespec ToTimespec(const FILETIME* time) {
    timespec out{};
    if (time == nullptr) {
        out.tv_nsec = UTIME_OMIT;
        return out;
    }
    int64_t ticks = (static_cast<int64_t>(time->dwHighDateTime) << 32) | time->dwLowDateTime;
    ticks -= PV_FILETIME_UNIX_EPOCH;
    out.tv_sec = ticks / 10000000;
    out.tv_nsec = (ticks % 10000000) * 100;
    if (out.tv_nsec < 0) {
        out.tv_nsec += 1000000000;
        out.tv_sec -= 1;
    }
    return out;
}

}  // namespace

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flagsAndAttributes,
                   HANDLE) {
    if (path == nullptr || *path == '\0') return PvFail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
    if (PvStopRequested()) return PvFail(ERROR_OPERATION_ABORTED, INVALID_HANDLE_VALUE);
    PV_PLATFORM_CALL(access & GENERIC_WRITE ? kOpenForWritingFaults : kOpenFaults, INVALID_HANDLE_VALUE);
    if ((flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) && disposition == OPEN_EXISTING) {
        HANDLE folder = OpenFolder(path, (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0);
        if (folder != INVALID_HANDLE_VALUE || GetLastError() != ERROR_DIRECTORY) return folder;
    }
    bool ok = false;
    int flags = OpenFlags(access, disposition, ok);
    if (!ok) return PvFail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    // A disposition that may create or empty a file writes where the name
    // is: never through a link, into what the link points at, and never into
    // a pipe or device left under that name. Opened without waiting (a pipe
    // with nobody at the other end would block) and without becoming the
    // controlling terminal, judged on the handle, emptied only then.
    const bool writesName = disposition != OPEN_EXISTING;
    const bool truncate = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    if (writesName) flags |= O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    if (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) flags |= O_NOFOLLOW;
    // Opening only to set times needs no read right on the file.
    const bool attributesOnly = !(access & (GENERIC_READ | GENERIC_WRITE));
    if (attributesOnly) flags = (flags & ~O_ACCMODE) | O_PATH;
    // Whether CREATE_ALWAYS made the file or found it: a file it replaces
    // gets a new file's permissions, as a new file's attributes on Windows.
    // OPEN_ALWAYS tells the same, as on Windows, so that a caller empties only
    // a file it found.
    bool created = false;
    int fd = -1;
    if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) {
        fd = open(path, flags | O_EXCL, kNewFileMode);
        created = fd >= 0;
        if (fd < 0 && errno != EEXIST) {
            if (writesName && (errno == ELOOP || errno == ENXIO)) return PvFail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
            return PvFailWithErrno(INVALID_HANDLE_VALUE);
        }
    }
    if (fd < 0) fd = open(path, flags, kNewFileMode);
    if (fd < 0) {
        // A link (ELOOP), or a pipe or socket that cannot be opened so (ENXIO).
        if (writesName && (errno == ELOOP || errno == ENXIO)) return PvFail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
        return PvFailWithErrno(INVALID_HANDLE_VALUE);
    }
    struct stat info = {};
    if (fstat(fd, &info) != 0) return FailAndClose(fd, PvErrorFromErrno(errno));
    // Windows does not open folders as files.
    if (S_ISDIR(info.st_mode)) return FailAndClose(fd, ERROR_ACCESS_DENIED);
    if (writesName && !S_ISREG(info.st_mode)) return FailAndClose(fd, ERROR_ACCESS_DENIED);
    // A file created just now is a plain file, where O_NONBLOCK changes nothing.
    if (writesName && !attributesOnly && !created && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        return FailAndClose(fd, PvErrorFromErrno(errno));
    if (disposition == CREATE_ALWAYS && !created && (info.st_mode & 07777) != NewFileMode() &&
        fchmod(fd, NewFileMode()) != 0)
        return FailAndClose(fd, PvErrorFromErrno(errno));
    // The last step that changes the file, so a refused one keeps its content.
    if (truncate && !created && info.st_size != 0 && ftruncate(fd, 0) != 0)
        return FailAndClose(fd, PvErrorFromErrno(errno));
    auto* handle = new PvFileHandle;
    handle->fd = fd;
    handle->path = path;
    handle->readAhead = (access & GENERIC_READ) && !(access & GENERIC_WRITE);
    handle->writes = (access & GENERIC_WRITE) != 0;
    const bool found = (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) && !created;
    SetLastError(found ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void*) {
    PvFileHandle* handle = AsFile(file);
    if (read) *read = 0;
    if (!handle) return PvFail(ERROR_INVALID_HANDLE, FALSE);
    if (PvStopRequested()) return PvFail(ERROR_OPERATION_ABORTED, FALSE);
    PV_PLATFORM_CALL_RETRYING(PV_FAULT_NO_MEMORY, FALSE, interrupted);
    const bool direct = !handle->readAhead || (!handle->sequential && handle->bufferPos == handle->bufferEnd);
    handle->sequential = true;
    if (direct) {
        ssize_t got = ReadSome(handle->fd, buffer, toRead, interrupted);
        if (got < 0) return PvFailWithErrno(FALSE);
        if (read) *read = static_cast<DWORD>(got);
        return TRUE;
    }
    // Like Windows, a read is short only at the end of the file.
    unsigned char* out = static_cast<unsigned char*>(buffer);
    DWORD done = 0;
    while (done < toRead) {
        if (handle->bufferPos == handle->bufferEnd && toRead - done >= kReadAheadSize) {
            // A read as large as a piece goes straight into the caller's memory.
            ssize_t got = ReadSome(handle->fd, out + done, toRead - done, interrupted);
            if (got < 0) {
                if (done) break;
                return PvFailWithErrno(FALSE);
            }
            if (got == 0) break;
            done += static_cast<DWORD>(got);
            continue;
        }
        if (handle->bufferPos == handle->bufferEnd) {
            if (!handle->buffer) handle->buffer.reset(new unsigned char[kReadAheadSize]);
            ssize_t got = ReadSome(handle->fd, handle->buffer.get(), kReadAheadSize, interrupted);
            if (got < 0) {
                if (done) break;  // the next call reports it
                return PvFailWithErrno(FALSE);
            }
            handle->bufferPos = 0;
            handle->bufferEnd = static_cast<size_t>(got);
            if (got == 0) break;
        }
        size_t take = std::min<size_t>(toRead - done, handle->bufferEnd - handle->bufferPos);
        std::memcpy(out + done, handle->buffer.get() + handle->bufferPos, take);
        handle->bufferPos += take;
        done += static_cast<DWORD>(take);
    }
    if (read) *read = done;
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void*) {
    PvFileHandle* handle = AsFile(file);
    if (written) *written = 0;
    if (!handle) return PvFail(ERROR_INVALID_HANDLE, FALSE);
    PV_PLATFORM_CALL_RETRYING(PV_FAULT_NO_SPACE, FALSE, interrupted);
    ssize_t put;
    do {
        if (PvStopRequested()) return PvFail(ERROR_OPERATION_ABORTED, FALSE);
        put = interrupted != 0 ? -1 : ::write(handle->fd, buffer, toWrite);
        if (interrupted != 0) errno = interrupted;
        interrupted = 0;
    } while (put < 0 && errno == EINTR);
    // A file-size limit (ulimit -f) says EFBIG here, the signal being ignored.
    if (put < 0) return PvFailWithErrno(FALSE);
    if (written) *written = static_cast<DWORD>(put);
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method) {
    PvFileHandle* handle = AsFile(file);
    if (!handle) return PvFail(ERROR_INVALID_HANDLE, FALSE);
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    off_t offset = static_cast<off_t>(distance.QuadPart);
    // The descriptor stands past what was read ahead but not yet handed out.
    if (whence == SEEK_CUR) offset -= static_cast<off_t>(handle->bufferEnd - handle->bufferPos);
    off_t position = lseek(handle->fd, offset, whence);
    if (position < 0) return PvFailWithErrno(FALSE);
    handle->bufferPos = handle->bufferEnd = 0;
    handle->sequential = false;
    if (newPosition) newPosition->QuadPart = position;
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
    PvFileHandle* handle = AsFile(file);
    if (!handle) return PvFail(ERROR_INVALID_HANDLE, FALSE);
    PV_PLATFORM_CALL(PV_FAULT_NO_MEMORY, FALSE);
    struct stat info;
    if (fstat(handle->fd, &info) != 0) return PvFailWithErrno(FALSE);
    size->QuadPart = info.st_size;
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* lastAccess, const FILETIME* lastWrite) {
    // Linux keeps no settable creation time; access and write times remain.
    PvFileHandle* handle = AsFile(file);
    if (!handle) return PvFail(ERROR_INVALID_HANDLE, FALSE);
    PV_PLATFORM_CALL(PV_FAULT_NO_MEMORY | PV_FAULT_DENIED, FALSE);
    timespec times[2] = {ToTimespec(lastAccess), ToTimespec(lastWrite)};
    if (futimens(handle->fd, times) == 0) return TRUE;
    if (errno != EBADF) return PvFailWithErrno(FALSE);
    // A handle opened for its attributes only (O_PATH): through the
    // descriptor's own link, so the file opened is the file stamped.
    std::string self = "/proc/self/fd/" + std::to_string(handle->fd);
    if (utimensat(AT_FDCWD, self.c_str(), times, 0) != 0) return PvFailWithErrno(FALSE);
    return TRUE;
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR replacement, DWORD flags) {
    PV_PLATFORM_CALL(PV_FAULT_NO_SPACE | PV_FAULT_NO_MEMORY | PV_FAULT_BUSY | PV_FAULT_DENIED, FALSE);
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
        if (renameat2(AT_FDCWD, existing, AT_FDCWD, replacement, RENAME_NOREPLACE) != 0)
            return PvFailWithErrno(FALSE);
        return TRUE;
    }
    if (rename(existing, replacement) != 0) return PvFailWithErrno(FALSE);
    return TRUE;
}

BOOL PvEmptyAsNew(HANDLE file) {
    PvFileHandle* handle = AsFile(file);
    if (!handle) return PvFail(ERROR_INVALID_HANDLE, FALSE);
    PV_PLATFORM_CALL(PV_FAULT_DENIED | PV_FAULT_TEXT_BUSY, FALSE);
    // Truncating a file that is empty already still costs: on ext4 it makes
    // the close flush the file and a later unlink wait for the disk.
    struct stat info;
    if (fstat(handle->fd, &info) != 0 || (info.st_size != 0 && ftruncate(handle->fd, 0) != 0) ||
        lseek(handle->fd, 0, SEEK_SET) != 0)
        return PvFailWithErrno(FALSE);
    // Only a plain file: the modes of devices and pipes are not ours to set.
    if (S_ISREG(info.st_mode) && (info.st_mode & 07777) != NewFileMode() && fchmod(handle->fd, NewFileMode()) != 0)
        return PvFailWithErrno(FALSE);
    return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
    PvFileHandle* handle = AsFile(file);
    if (!handle) return PvFail(ERROR_INVALID_HANDLE, FALSE);
    PV_PLATFORM_CALL(PV_FAULT_NO_MEMORY, FALSE);
    struct stat info;
    if (fstat(handle->fd, &info) != 0) return PvFailWithErrno(FALSE);
    *information = BY_HANDLE_FILE_INFORMATION{};
    const PvFileId id = PvIdentityOf(info);
    information->dwVolumeSerialNumber = static_cast<DWORD>(id.volume);
    information->nFileIndexHigh = static_cast<DWORD>(id.index >> 32);
    information->nFileIndexLow = static_cast<DWORD>(id.index);
    information->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(info.st_size) >> 32);
    information->nFileSizeLow = static_cast<DWORD>(info.st_size);
    information->nNumberOfLinks = static_cast<DWORD>(info.st_nlink);
    // A link opened as itself (FILE_FLAG_OPEN_REPARSE_POINT) is what Windows calls a reparse point.
    information->dwFileAttributes = S_ISDIR(info.st_mode)   ? FILE_ATTRIBUTE_DIRECTORY
                                    : S_ISLNK(info.st_mode) ? FILE_ATTRIBUTE_REPARSE_POINT
                                                            : FILE_ATTRIBUTE_NORMAL;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL PvDeleteOwnFile(HANDLE folder, LPCSTR, LPCSTR name, const PvFileId& written) {
    PvFileHandle* handle = AsFile(folder);
    if (!handle) return PvFail(ERROR_INVALID_HANDLE, FALSE);
    PV_PLATFORM_CALL(PV_FAULT_NO_MEMORY | PV_FAULT_BUSY | PV_FAULT_DENIED, FALSE);
    // Relative to the folder's own descriptor: a folder moved away meanwhile
    // is still the one emptied, and a link left at its path leads nowhere.
    struct stat info;
    if (fstatat(handle->fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return PvFailWithErrno(FALSE);
    if (S_ISDIR(info.st_mode) || !(PvIdentityOf(info) == written)) return PvFail(ERROR_FILE_NOT_FOUND, FALSE);
    if (unlinkat(handle->fd, name, 0) != 0) return PvFailWithErrno(FALSE);
    return TRUE;
}

PvFileId PvIdentityOf(const struct stat& info) {
    // A volume serial is 32 bits; a device number folded to 32 bits still
    // tells the devices of one machine apart.
    const uint64_t device = static_cast<uint64_t>(info.st_dev);
    PvFileId id;
    id.volume = static_cast<DWORD>(device ^ (device >> 32));
    id.index = static_cast<uint64_t>(info.st_ino);
    return id;
}

__time64_t _mktime64(struct tm* time) { return static_cast<__time64_t>(mktime(time)); }
