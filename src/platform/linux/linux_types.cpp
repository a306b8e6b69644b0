// Errors and handles of the Linux port (types.h): the last error, the Win32
// codes of errno values, and closing a handle of any kind.
#include <dirent.h>
#include <errno.h>
#include <unistd.h>

#include "platform/linux/handles.h"

namespace {

thread_local DWORD g_lastError = 0;

}  // namespace

DWORD GetLastError(void) { return g_lastError; }
void SetLastError(DWORD code) { g_lastError = code; }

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
    delete static_cast<PvHandle*>(handle);
    return TRUE;
}
