// The packer's file calls on Linux.
#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/linux/handles.h"
#include "platform/linux/platform_faults.h"
#include "platform/safe_files.h"
#include "platform/signals.h"
#include "platform/temporary_name.h"

namespace {

// The temporary output and its ticket on the list a signal removes
// (signals.h): one such file at a time.
bool g_temporaryMade = false;
int g_temporaryTicket = -1;
// Device and inode together name one file whatever its path. Unlist leaves both as they were, so
// PvDiscardTemporary asks g_temporaryMade before it relies on them.
dev_t g_temporaryDevice = 0;
ino_t g_temporaryInode = 0;

// lstat looks at the name itself, so a symbolic link put in its place does not match even if it
// leads to our file. A name that is gone gives false too.
bool IsOurTemporary(const char* path) {
    struct stat info;
    return lstat(path, &info) == 0 && info.st_dev == g_temporaryDevice && info.st_ino == g_temporaryInode;
}

// Leaves the file on disk alone. With no ticket (-1) PvKeepOnSignal returns at once, so calling
// this twice does no harm.
void Unlist() {
    PvKeepOnSignal(g_temporaryTicket);
    g_temporaryTicket = -1;
    g_temporaryMade = false;
}

// The slash stays on, so a name can be appended directly: "out/app" gives "out/", "/app" gives
// "/", and "app" gives an empty string, which means the current directory.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool RandomName(std::string& name) {
    unsigned char bytes[8];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return false;
    name = PvTemporaryName(bytes);
    return true;
}

// umask can be read only by setting it, hence the second call to put it back. A mask of 022 gives
// 0755.
mode_t NewProgramMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0777 & ~mask;
}

}  // namespace

// stat follows symbolic links, so two names that lead to one file give the same id. On failure id
// is not written.
BOOL PvGetFileId(LPCSTR path, PvFileId* id) {
    PV_PLATFORM_CALL(PV_FAULT_NO_MEMORY | PV_FAULT_DENIED, FALSE);
    struct stat info;
    if (stat(path, &info) != 0) return PvFailWithErrno(FALSE);
    id->volume = static_cast<uint64_t>(info.st_dev);
    id->index = static_cast<uint64_t>(info.st_ino);
    return TRUE;
}

HANDLE PvOpenRegularFile(LPCSTR path) {
    // Looked at before opening, because opening a device can already act on
    // it; looked at again after, because the name may have changed hands.
    PV_PLATFORM_CALL(PV_FAULT_NO_MEMORY | PV_FAULT_TOO_MANY_FILES | PV_FAULT_DENIED, INVALID_HANDLE_VALUE);
    struct stat info;
    if (stat(path, &info) != 0) return PvFailWithErrno(INVALID_HANDLE_VALUE);
    if (!S_ISREG(info.st_mode)) return PvFail(ERROR_BAD_FILE_TYPE, INVALID_HANDLE_VALUE);
    // Should the name have become a FIFO since the look above, O_NONBLOCK makes open return at
    // once instead of waiting for a writer, and the check below turns it down.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return PvFailWithErrno(INVALID_HANDLE_VALUE);
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return PvFail(ERROR_BAD_FILE_TYPE, INVALID_HANDLE_VALUE);
    }
    // The flag was wanted only for the opening; the descriptor goes on in ordinary blocking mode.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto* handle = new PvFileHandle;
    handle->fd = fd;
    handle->path = path;
    handle->readAhead = true;
    SetLastError(ERROR_SUCCESS);
    return handle;
}

// The file is made in the folder of finalPath so that PvCommitTemporary can rename it into place
// within one directory. temporaryPath receives the name to hand to PvCommitTemporary or
// PvDiscardTemporary, one of which must come before the next call here, as the globals hold a
// single file.
HANDLE PvCreateTemporaryBeside(LPCSTR finalPath, std::string& temporaryPath) {
    PV_PLATFORM_CALL(PV_FAULT_NO_SPACE | PV_FAULT_NO_MEMORY | PV_FAULT_TOO_MANY_FILES | PV_FAULT_DENIED,
                     INVALID_HANDLE_VALUE);
    const std::string folder = FolderOf(finalPath);
    int fd = -1;
    int error = EEXIST;
    // Only a name already taken earns another try, up to 16 in all; error starts as EEXIST to let
    // the first one run.
    for (int attempt = 0; attempt < 16 && fd < 0 && error == EEXIST; ++attempt) {
        std::string name;
        if (!RandomName(name)) {
            error = errno;
            break;
        }
        temporaryPath = folder + name;
        // O_EXCL refuses a name that exists, even as a dangling link. Mode 0600 keeps other users
        // out until the commit sets the final mode.
        fd = open(temporaryPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) error = errno;
    }
    struct stat info;
    // Without its device and inode the file could not be recognised later, so it is removed here.
    // The error is saved first, since unlink and close may change errno.
    if (fd >= 0 && fstat(fd, &info) != 0) {
        error = errno;
        unlink(temporaryPath.c_str());
        close(fd);
        fd = -1;
    }
    if (fd < 0) {
        errno = error;
        return PvFailWithErrno(INVALID_HANDLE_VALUE);
    }
    g_temporaryMade = true;
    g_temporaryDevice = info.st_dev;
    g_temporaryInode = info.st_ino;
    PvFileId made;
    made.volume = static_cast<uint64_t>(info.st_dev);
    made.index = static_cast<uint64_t>(info.st_ino);
    // The signal handler removes the path only while it still has this identity. A ticket of -1
    // (list full or path too long) means just that a signal leaves the file behind.
    g_temporaryTicket = PvRemoveOnSignal(temporaryPath.c_str(), &made);
    auto* handle = new PvFileHandle;
    handle->fd = fd;
    handle->path = temporaryPath;
    handle->writes = true;
    SetLastError(ERROR_SUCCESS);
    return handle;
}

// Each step runs only if those before it succeeded, and the first error is the one reported. Past
// the handle check the handle is closed and the file unlisted whatever happens; a bad handle
// returns earlier and leaves both file and listing alone.
BOOL PvCommitTemporary(HANDLE file, LPCSTR temporaryPath, LPCSTR finalPath) {
    PvFileHandle* handle = file && file != INVALID_HANDLE_VALUE ? static_cast<PvHandle*>(file)->AsFileHandle()
                                                                : nullptr;
    if (!handle) return PvFail(ERROR_INVALID_HANDLE, FALSE);
    // An injected failure takes the path of a failed system call below: the
    // temporary file goes.
    int error = PvPlatformFault(__func__, PV_FAULT_NO_SPACE | PV_FAULT_NO_MEMORY | PV_FAULT_BUSY | PV_FAULT_DENIED);
    // The mode goes on through the descriptor: the name could point elsewhere by now.
    if (error == 0 && fchmod(handle->fd, NewProgramMode()) != 0) error = errno;
    // On disk before the name moves: after a crash the output is the old file
    // or the whole new one, never an empty file in its place.
    if (error == 0 && fsync(handle->fd) != 0) error = errno;
    // Closed even after a failure, so the descriptor is not leaked; a failure to close counts only
    // if nothing failed earlier.
    if (!CloseHandle(file) && error == 0) error = errno;
    // rename goes by name, so a name that now leads to another file must not be moved over
    // finalPath.
    if (error == 0 && !IsOurTemporary(temporaryPath)) error = ENOENT;
    if (error == 0 && rename(temporaryPath, finalPath) != 0) error = errno;
    if (error != 0 && IsOurTemporary(temporaryPath)) unlink(temporaryPath);
    // Last, so that a signal during the steps above still finds the file listed. Once renamed, the
    // temporary name is gone and the handler has nothing to remove.
    Unlist();
    if (error != 0) {
        errno = error;
        return PvFailWithErrno(FALSE);
    }
    return TRUE;
}

// A null or invalid handle is accepted and only the file is removed. After a commit
// g_temporaryMade is false, so nothing is unlinked, but the handle is closed by then and must not
// be passed again.
void PvDiscardTemporary(HANDLE file, LPCSTR temporaryPath) {
    if (file && file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (g_temporaryMade && IsOurTemporary(temporaryPath)) unlink(temporaryPath);
    Unlist();
}

std::string PvErrorText(DWORD error) {
    // errno is exact when the failing call set it just now; otherwise the
    // nearest errno for the code.
    int number = PvNotedErrno(error);
    if (number == 0) number = errno;
    // An errno left by some other call is caught by mapping it back: if it does not give the same
    // code, the table decides. Zero is excluded because strerror would describe it as success.
    if (PvErrorFromErrno(number) != error || number == 0) {
        switch (error) {
            case ERROR_FILE_NOT_FOUND: number = ENOENT; break;
            case ERROR_PATH_NOT_FOUND: number = ENOENT; break;
            case ERROR_ACCESS_DENIED: number = EACCES; break;
            case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS: number = EEXIST; break;
            case ERROR_DIR_NOT_EMPTY: number = ENOTEMPTY; break;
            case ERROR_DISK_FULL: number = ENOSPC; break;
            case ERROR_INVALID_NAME: number = ENAMETOOLONG; break;
            case ERROR_NOT_ENOUGH_MEMORY: case ERROR_OUTOFMEMORY: number = ENOMEM; break;
            case ERROR_TOO_MANY_OPEN_FILES: number = EMFILE; break;
            case ERROR_DIRECTORY: number = ENOTDIR; break;
            case ERROR_FILE_TOO_LARGE: number = EFBIG; break;
            case ERROR_INVALID_HANDLE: number = EBADF; break;
            case ERROR_INVALID_PARAMETER: number = EINVAL; break;
            case ERROR_SHARING_VIOLATION: number = EBUSY; break;
            case ERROR_BAD_FORMAT: number = ENOEXEC; break;
            // No errno has this meaning, so the text is given directly.
            case ERROR_BAD_FILE_TYPE: return "not a regular file";
            default: number = EIO; break;
        }
    }
    return std::strerror(number);
}
