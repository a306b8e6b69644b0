// Folder and path calls of the Linux port.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/linux/folder_chain.h"
#include "platform/linux/handles.h"
#include "platform/linux/platform_faults.h"
#include "platform/signals.h"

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
    // Like Windows' own, the user's: without TMPDIR, a folder of the user's
    // that no other user can see into or take first.
    const char* tmpdir = getenv("TMPDIR");
    std::string path;
    if (tmpdir && tmpdir[0] == '/') {
        path = tmpdir;
    } else {
        const int fd = PvOpenPrivateFolder(path);
        if (fd < 0) return 0;
        close(fd);
    }
    if (path.back() != '/') path += '/';
    return CopyOut(path, buffer, size);
}

DWORD GetFileAttributesA(LPCSTR path) {
    PV_PLATFORM_CALL(PV_FAULT_NO_MEMORY | PV_FAULT_DENIED, INVALID_FILE_ATTRIBUTES);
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
    PV_PLATFORM_CALL(PV_FAULT_NO_SPACE | PV_FAULT_NO_MEMORY | PV_FAULT_DENIED, FALSE);
    if (mkdir(path, 0700) != 0) return PvFailWithErrno(FALSE);
    return TRUE;
}

BOOL GetDiskFreeSpaceExA(LPCSTR path, PULARGE_INTEGER availableToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree) {
    PV_PLATFORM_CALL_RETRYING(PV_FAULT_NO_MEMORY | PV_FAULT_DENIED, FALSE, interrupted);
    if (path == nullptr) return PvFail(ERROR_INVALID_PARAMETER, FALSE);
    struct statvfs info;
    int status;
    do {
        status = interrupted != 0 ? -1 : statvfs(path, &info);
        if (interrupted != 0) errno = interrupted;
        interrupted = 0;
    } while (status != 0 && errno == EINTR);
    if (status != 0) return PvFailWithErrno(FALSE);
    if (availableToCaller) availableToCaller->QuadPart = static_cast<ULONGLONG>(info.f_bavail) * info.f_frsize;
    if (total) total->QuadPart = static_cast<ULONGLONG>(info.f_blocks) * info.f_frsize;
    if (totalFree) totalFree->QuadPart = static_cast<ULONGLONG>(info.f_bfree) * info.f_frsize;
    return TRUE;
}

BOOL GetDiskFreeSpaceA(LPCSTR path, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
                       LPDWORD totalClusters) {
    struct statvfs info;
    if (path == nullptr || statvfs(path, &info) != 0) return PvFailWithErrno(FALSE);
    // f_frsize is what the counts are in; some file systems leave it 0.
    const unsigned long unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    const auto capped = [](fsblkcnt_t count) { return static_cast<DWORD>(std::min<fsblkcnt_t>(count, 0xFFFFFFFFu)); };
    if (sectorsPerCluster) *sectorsPerCluster = 1;
    if (bytesPerSector) *bytesPerSector = static_cast<DWORD>(std::min<unsigned long>(unit, 0x80000000u));
    if (freeClusters) *freeClusters = capped(info.f_bavail);
    if (totalClusters) *totalClusters = capped(info.f_blocks);
    return TRUE;
}

BOOL DeleteFileA(LPCSTR path) {
    PV_PLATFORM_CALL(PV_FAULT_NO_MEMORY | PV_FAULT_BUSY | PV_FAULT_DENIED, FALSE);
    struct stat info;
    if (lstat(path, &info) == 0 && S_ISDIR(info.st_mode)) return PvFail(ERROR_ACCESS_DENIED, FALSE);
    if (unlink(path) != 0) return PvFailWithErrno(FALSE);
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR path) {
    PV_PLATFORM_CALL(PV_FAULT_NO_MEMORY | PV_FAULT_BUSY | PV_FAULT_DENIED, FALSE);
    if (rmdir(path) != 0) return PvFailWithErrno(FALSE);
    return TRUE;
}

BOOL PvRemoveOwnFolder(LPCSTR path, const PvFileId& made) {
    PV_PLATFORM_CALL(PV_FAULT_NO_MEMORY | PV_FAULT_BUSY | PV_FAULT_DENIED, FALSE);
    std::string folder = path ? path : "";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Linux removes no folder by its descriptor: the name is checked to
    // stand for ours, not through a link, right before it goes.
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0) return PvFailWithErrno(FALSE);
    if (!S_ISDIR(info.st_mode) || !(PvIdentityOf(info) == made)) return PvFail(ERROR_FILE_NOT_FOUND, FALSE);
    if (rmdir(folder.c_str()) != 0) return PvFailWithErrno(FALSE);
    return TRUE;
}

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
    std::string text = pattern ? pattern : "";
    size_t slash = text.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
    std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    if (name.empty()) return PvFail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    PV_PLATFORM_CALL(PV_FAULT_NO_MEMORY | PV_FAULT_TOO_MANY_FILES | PV_FAULT_DENIED, INVALID_HANDLE_VALUE);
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
    PV_PLATFORM_CALL(PV_FAULT_NO_MEMORY | PV_FAULT_DENIED, DWORD(0));
    struct stat info;
    if (longPath == nullptr || stat(longPath, &info) != 0) return PvFailWithErrno<DWORD>(0);
    return CopyOut(longPath, shortPath, size);
}

PvFolderPrivacy PvCheckPrivateFolder(LPCSTR path) {
    PV_PLATFORM_CALL(PV_FAULT_NO_MEMORY | PV_FAULT_DENIED, PvFolderPrivacy::kUnusable);
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0) return PvFailWithErrno(PvFolderPrivacy::kUnusable);
    if (S_ISLNK(info.st_mode)) return PvFail(ERROR_ACCESS_DENIED, PvFolderPrivacy::kLink);
    if (!S_ISDIR(info.st_mode)) return PvFail(ERROR_DIRECTORY, PvFolderPrivacy::kUnusable);
    if (info.st_uid != geteuid()) return PvFail(ERROR_ACCESS_DENIED, PvFolderPrivacy::kForeignOwner);
    if (info.st_mode & (S_IWGRP | S_IWOTH)) return PvFail(ERROR_ACCESS_DENIED, PvFolderPrivacy::kOpenToOthers);
    return PvFolderPrivacy::kPrivate;
}

namespace {

// Links followed on one walk before it counts as a loop, as the kernel's own limit.
const int kMaxLinksFollowed = 40;

// Puts the names of `path` in front of those still to walk, skipping the
// empty ones and "." that change nothing.
void WalkFirst(std::deque<std::string>& names, const std::string& path) {
    std::vector<std::string> found;
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string name = path.substr(start, end - start);
        if (!name.empty() && name != ".") found.push_back(name);
        start = end + 1;
    }
    names.insert(names.begin(), found.begin(), found.end());
}

// A link's text, read from the handle of the link that was checked.
bool ReadLinkText(int link, std::string& text) {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t length = readlinkat(link, "", buffer.data(), buffer.size());
        if (length < 0) return false;
        if (static_cast<size_t>(length) < buffer.size()) {
            text.assign(buffer.data(), static_cast<size_t>(length));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// This user, root, and the one other user the caller trusts (this user again when none).
bool OwnedByTrusted(const struct stat& info, uid_t alsoTrusted) {
    return info.st_uid == geteuid() || info.st_uid == 0 || info.st_uid == alsoTrusted;
}

// The judgement of one folder on the way; `shown` is its path for the message.
PvFolderTrust JudgeFolder(const struct stat& info, uid_t alsoTrusted, const std::string& shown,
                          std::string& culprit) {
    if (!OwnedByTrusted(info, alsoTrusted)) {
        culprit = shown;
        return PvFolderTrust::kForeignOwner;
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) && !(info.st_mode & S_ISVTX)) {
        culprit = shown;
        return PvFolderTrust::kOpenToOthers;
    }
    return PvFolderTrust::kTrusted;
}

PvFolderTrust Unchecked(int error) {
    SetLastError(PvErrorFromErrno(error));
    return PvFolderTrust::kUnchecked;
}

// Walks `path` from / down, one name at a time, each opened without following
// a link from the folder handle checked before it and judged on what was
// opened. A checked folder can change only by its owner, this user or the
// administrator, so what the walk saw is what a later use of the path finds.
class CFolderWalk {
public:
    explicit CFolderWalk(uid_t alsoTrusted) : m_alsoTrusted(alsoTrusted) {}
    ~CFolderWalk() {
        if (m_dir >= 0) close(m_dir);
    }

    PvFolderTrust Run(const std::string& path, std::string& culprit) {
        std::string start = path;
        if (start.empty()) return Unchecked(ENOENT);
        if (start[0] != '/') {
            char* here = getcwd(nullptr, 0);
            if (here == nullptr) return Unchecked(errno);
            start = std::string(here) + "/" + start;
            free(here);
        }
        WalkFirst(m_names, start);
        PvFolderTrust trust = EnterRoot(culprit);
        while (trust == PvFolderTrust::kTrusted && !m_names.empty()) {
            const std::string name = m_names.front();
            m_names.pop_front();
            trust = Step(name, culprit);
        }
        return trust;
    }

private:
    PvFolderTrust EnterRoot(std::string& culprit) {
        if (m_dir >= 0) close(m_dir);
        m_dir = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        m_shown = "/";
        struct stat info;
        if (m_dir < 0 || fstat(m_dir, &info) != 0) return Unchecked(errno);
        return JudgeFolder(info, m_alsoTrusted, m_shown, culprit);
    }

    PvFolderTrust Step(const std::string& name, std::string& culprit) {
        int next = openat(m_dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat info;
        if (next < 0) return Unchecked(errno);
        if (fstat(next, &info) != 0) {
            const int error = errno;
            close(next);
            return Unchecked(error);
        }
        if (S_ISLNK(info.st_mode)) {
            PvFolderTrust trust = FollowLink(next, info, name, culprit);
            close(next);
            return trust;
        }
        if (!S_ISDIR(info.st_mode)) {
            close(next);
            return Unchecked(ENOTDIR);
        }
        close(m_dir);
        m_dir = next;
        if (name != "..") m_shown += name + "/";
        else if (m_shown.size() > 1) m_shown.erase(m_shown.rfind('/', m_shown.size() - 2) + 1);
        return JudgeFolder(info, m_alsoTrusted, m_shown, culprit);
    }

    // A link's owner can point it elsewhere at any time; its folder was
    // judged already. What it leads to is walked like the rest.
    PvFolderTrust FollowLink(int link, const struct stat& info, const std::string& name, std::string& culprit) {
        if (!OwnedByTrusted(info, m_alsoTrusted)) {
            culprit = m_shown + name;
            return PvFolderTrust::kForeignOwner;
        }
        std::string text;
        if (!ReadLinkText(link, text)) return Unchecked(errno);
        if (text.empty()) return Unchecked(ENOENT);
        if (++m_links > kMaxLinksFollowed) return Unchecked(ELOOP);
        WalkFirst(m_names, text);
        return text[0] == '/' ? EnterRoot(culprit) : PvFolderTrust::kTrusted;
    }

    const uid_t m_alsoTrusted;
    int m_dir = -1;
    std::string m_shown;  // the path of m_dir as walked, links resolved, ending with '/'
    std::deque<std::string> m_names;
    int m_links = 0;
};

}  // namespace

PvFolderTrust PvCheckFolderChain(LPCSTR path, std::string& culprit) {
    PV_PLATFORM_CALL(PV_FAULT_NO_MEMORY | PV_FAULT_TOO_MANY_FILES | PV_FAULT_DENIED, PvFolderTrust::kUnchecked);
    CFolderWalk walk(geteuid());
    return walk.Run(path ? path : "", culprit);
}

PvFolderTrust PvCheckFolderChainTrusting(const std::string& path, uid_t alsoTrusted, std::string& culprit) {
    CFolderWalk walk(alsoTrusted);
    return walk.Run(path, culprit);
}
