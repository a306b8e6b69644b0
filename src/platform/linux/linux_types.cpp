// Errors and handles of the Linux port (types.h): the last error, the Win32
// codes of errno values, and closing a handle of any kind.
#include <dirent.h>
#include <errno.h>
#include <unistd.h>

#include "platform/linux/handles.h"
#include "platform/linux/platform_faults.h"

namespace {

thread_local DWORD g_lastError = 0;

// The errno values behind the last few codes set from one: a code stands
// for several (ERROR_ACCESS_DENIED for EACCES, EPERM and EROFS), and the
// message shown later should give the system's own reason.
struct ErrnoNote {
    DWORD code = 0;
    int number = 0;
};
const size_t kErrnoNotes = 8;
thread_local ErrnoNote g_errnoNotes[kErrnoNotes];
thread_local size_t g_nextErrnoNote = 0;

}  // namespace

void PvNoteErrno(DWORD code, int number) {
    for (ErrnoNote& note : g_errnoNotes)
        if (note.code == code) {
            note.number = number;
            return;
        }
    g_errnoNotes[g_nextErrnoNote] = ErrnoNote{code, number};
    g_nextErrnoNote = (g_nextErrnoNote + 1) % kErrnoNotes;
}

int PvNotedErrno(DWORD code) {
    for (const ErrnoNote& note : g_errnoNotes)
        if (note.code == code && code != 0) return note.number;
    return 0;
}

DWORD GetLastError(void) { return g_lastError; }
void SetLastError(DWORD code) {
    g_lastError = code;
    // A code set without an errno (PvFail) has no system reason of its own.
    for (ErrnoNote& note : g_errnoNotes)
        if (note.code == code) note.number = 0;
}

DWORD PvErrorFromErrno(int error) {
    switch (error) {
        case 0: return ERROR_SUCCESS;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES: case EPERM: case EROFS: case EISDIR: return ERROR_ACCESS_DENIED;
        case EEXIST: return ERROR_ALREADY_EXISTS;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        case ENOSPC: case EDQUOT: return ERROR_DISK_FULL;
        case ENAMETOOLONG: return ERROR_INVALID_NAME;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case EFBIG: return ERROR_FILE_TOO_LARGE;
        case EBADF: return ERROR_INVALID_HANDLE;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case ETXTBSY: case EBUSY: return ERROR_SHARING_VIOLATION;
        case ENOEXEC: return ERROR_BAD_FORMAT;
        default: return ERROR_WRITE_FAULT;
    }
}

PvFileHandle::~PvFileHandle() {
    if (fd >= 0) close(fd);
}

PvFindHandle::~PvFindHandle() {
    if (dir) closedir(dir);
}

BOOL CloseHandle(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return PvFail(ERROR_INVALID_HANDLE, FALSE);
    PvFileHandle* file = static_cast<PvHandle*>(handle)->AsFileHandle();
    int error = 0;
    if (file != nullptr && file->fd >= 0) {
        // A file system that defers writes (NFS, a full quota) may report
        // their failure only here. The descriptor is gone whatever close
        // says, EINTR included: it is never closed twice.
        if (file->writes) error = PvPlatformFault(__func__, PV_FAULT_NO_SPACE);
        if (close(file->fd) != 0 && error == 0 && errno != EINTR) error = errno;
        file->fd = -1;
    }
    delete static_cast<PvHandle*>(handle);
    if (error != 0) {
        errno = error;
        return PvFailWithErrno(FALSE);
    }
    return TRUE;
}
