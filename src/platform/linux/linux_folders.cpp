// Folder and path calls of the Linux port.
#include <dirent.h>
#include <errno.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/handles.h"

namespace {

// Copies `text` into a caller's buffer the way the Win32 path calls do: the
// length without the zero when it fits, else the size needed with the zero.
DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size) {
    if (text.size() + 1 > size) return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(text.size());
}

bool NextMatch(PvFindHandle* find, LPWIN32_FIND_DATAA data) {
    while (dirent* entry = readdir(find->dir)) {
        if (fnmatch(find->pattern.c_str(), entry->d_name, 0) != 0) continue;
        if (std::strlen(entry->d_name) >= MAX_PATH) continue;
        std::memset(data, 0, sizeof *data);
        std::strcpy(data->cFileName, entry->d_name);
        struct stat info;
        if (fstatat(dirfd(find->dir), entry->d_name, &info, 0) == 0) {
            data->dwFileAttributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
            data->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(info.st_size) >> 32);
            data->nFileSizeLow = static_cast<DWORD>(info.st_size);
        }
        return true;
    }
    return false;
}

}  // namespace

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
    const char* tmpdir = getenv("TMPDIR");
    std::string path = tmpdir && tmpdir[0] == '/' ? tmpdir : "/tmp";
    if (path.back() != '/') path += '/';
    return CopyOut(path, buffer, size);
}

DWORD GetFileAttributesA(LPCSTR path) {
    struct stat info;
    if (path == nullptr || stat(path, &info) != 0) return PvFailWithErrno(INVALID_FILE_ATTRIBUTES);
    DWORD attributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    if (!(info.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
    // The temporary folder is shared by all users: what the installer makes
    // there is for its owner alone.
    if (PvStopRequested()) return PvFail(ERROR_OPERATION_ABORTED, FALSE);
    if (mkdir(path, 0700) != 0) return PvFailWithErrno(FALSE);
    return TRUE;
}

BOOL GetDiskFreeSpaceExA(LPCSTR path, PULARGE_INTEGER availableToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree) {
    struct statvfs info;
    if (path == nullptr || statvfs(path, &info) != 0) return PvFailWithErrno(FALSE);
    if (availableToCaller) availableToCaller->QuadPart = static_cast<ULONGLONG>(info.f_bavail) * info.f_frsize;
    if (total) total->QuadPart = static_cast<ULONGLONG>(info.f_blocks) * info.f_frsize;
    if (totalFree) totalFree->QuadPart = static_cast<ULONGLONG>(info.f_bfree) * info.f_frsize;
    return TRUE;
}

BOOL DeleteFileA(LPCSTR path) {
    struct stat info;
    if (lstat(path, &info) == 0 && S_ISDIR(info.st_mode)) return PvFail(ERROR_ACCESS_DENIED, FALSE);
    if (unlink(path) != 0) return PvFailWithErrno(FALSE);
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR path) {
    if (rmdir(path) != 0) return PvFailWithErrno(FALSE);
    return TRUE;
}

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
    std::string text = pattern ? pattern : "";
    size_t slash = text.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
    std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    if (name.empty()) return PvFail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return PvFailWithErrno(INVALID_HANDLE_VALUE);
    auto* find = new PvFindHandle;
    find->dir = dir;
    find->pattern = name;
    if (!NextMatch(find, data)) {
        delete find;
        return PvFail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    }
    return find;
}

BOOL FindNextFileA(HANDLE handle, LPWIN32_FIND_DATAA data) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return PvFail(ERROR_INVALID_HANDLE, FALSE);
    auto* find = dynamic_cast<PvFindHandle*>(static_cast<PvHandle*>(handle));
    if (!find) return PvFail(ERROR_INVALID_HANDLE, FALSE);
    if (!NextMatch(find, data)) return PvFail(ERROR_NO_MORE_FILES, FALSE);
    return TRUE;
}

BOOL FindClose(HANDLE handle) { return CloseHandle(handle); }

DWORD GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD size) {
    // Linux has no 8.3 names: the short form of an existing path is itself.
    struct stat info;
    if (longPath == nullptr || stat(longPath, &info) != 0) return PvFailWithErrno<DWORD>(0);
    return CopyOut(longPath, shortPath, size);
}

BOOL PvIsPrivateFolder(LPCSTR path) {
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0) return PvFailWithErrno(FALSE);
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)))
        return PvFail(ERROR_ACCESS_DENIED, FALSE);
    return TRUE;
}
