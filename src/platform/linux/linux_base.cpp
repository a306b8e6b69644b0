// Process-wide calls of the Linux port: errors, handles, the program's own
// path, the message box, the code page and the string table.
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/handles.h"

namespace {

thread_local DWORD g_lastError = 0;

// The program's texts, handed over by their owner before the first load.
const PvStringEntry* g_strings = nullptr;
size_t g_stringCount = 0;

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
    auto& table = OpenMutexes();
    table.erase(std::remove(table.begin(), table.end(), this), table.end());
}
PvFindHandle::~PvFindHandle() {
    if (dir) closedir(dir);
}

BOOL CloseHandle(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return PvFail(ERROR_INVALID_HANDLE, FALSE);
    delete static_cast<PvHandle*>(handle);
    return TRUE;
}

DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size) {
    if (size == 0) return PvFail<DWORD>(ERROR_INSUFFICIENT_BUFFER, 0);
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

void PvSetStringTable(const PvStringEntry* entries, size_t count) {
    g_strings = entries;
    g_stringCount = entries ? count : 0;
}

int LoadStringA(HINSTANCE, UINT id, LPSTR buffer, int bufferMax) {
    for (size_t i = 0; i < g_stringCount; ++i) {
        const PvStringEntry& entry = g_strings[i];
        if (entry.id != id) continue;
        if (buffer == nullptr || bufferMax <= 0) return 0;
        size_t length = std::min(std::strlen(entry.text), static_cast<size_t>(bufferMax - 1));
        std::memcpy(buffer, entry.text, length);
        buffer[length] = '\0';
        return static_cast<int>(length);
    }
    if (buffer && bufferMax > 0) buffer[0] = '\0';
    return PvFail(ERROR_FILE_NOT_FOUND, 0);
}

void InitCommonControls(void) {}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
    // A run stopped by a signal ends quietly: the failure it reports is the
    // stop the user asked for.
    if (PvStopRequested()) return 1;
    // No desktop to show a box on: the box goes to standard error instead.
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
    return 1;  // IDOK
}

UINT GetACP(void) {
    static const UINT codePage = [] {
        const char* names[] = {getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG")};
        std::string locale;
        for (const char* name : names)
            if (name && *name) { locale = name; break; }
        locale_t loc = newlocale(LC_CTYPE_MASK, locale.c_str(), static_cast<locale_t>(0));
        if (!loc) return static_cast<UINT>(CP_UTF8);
        std::string codeset = nl_langinfo_l(CODESET, loc);
        freelocale(loc);
        for (char& c : codeset) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        struct { const char* name; UINT page; } known[] = {
            {"SHIFT_JIS", 932}, {"SJIS", 932}, {"CP932", 932}, {"WINDOWS-31J", 932},
            {"GBK", 936}, {"GB2312", 936}, {"CP936", 936},
            {"EUC-KR", 949}, {"CP949", 949}, {"UHC", 949},
            {"BIG5", 950}, {"BIG5-HKSCS", 950}, {"CP950", 950},
            {"ISO-8859-1", 1252}, {"CP1252", 1252},
        };
        for (const auto& entry : known)
            if (codeset == entry.name) return entry.page;
        return static_cast<UINT>(CP_UTF8);
    }();
    return codePage;
}

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar) {
    switch (codePage) {
        case 932: return (testChar >= 0x81 && testChar <= 0x9F) || (testChar >= 0xE0 && testChar <= 0xFC);
        case 936: case 949: case 950: return testChar >= 0x81 && testChar <= 0xFE;
        default: return FALSE;
    }
}

int lstrlenA(LPCSTR text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

__time64_t _mktime64(struct tm* time) { return static_cast<__time64_t>(mktime(time)); }

BOOL PvMarkExecutable(LPCSTR path) {
    mode_t mask = umask(0);
    umask(mask);
    if (chmod(path, 0777 & ~mask) != 0) return PvFailWithErrno(FALSE);
    return TRUE;
}

// The single-instance lock: an flock on a file in /tmp/pagevine-<uid>. The
// place depends on the user alone, never on the environment, so two copies
// of one user always meet there. /tmp is shared: a place that another user
// made first, can write to, or that is a link is refused (the caller then
// refuses to run), never swapped for another place, which would let two
// copies miss each other. So is a lock that cannot be taken at all (/tmp
// full, or not writable here): a copy without it could meet another that has
// none either. Every such failure is reported as ERROR_ACCESS_DENIED, the
// answer Windows gives for a lock that exists but is not ours to take; only
// a name held by something that is no lock file is an object of another
// kind. The kernel drops the lock when the process dies, and close-on-exec
// keeps it from children.
namespace {

const char kLockRoot[] = "/tmp/pagevine-";

std::string LockFileName(const char* name) {
    std::string out;
    for (const char* p = name; *p; ++p)
        out += (isalnum(static_cast<unsigned char>(*p)) || *p == '-' || *p == '_') ? *p : '_';
    return out + ".lock";
}

// The user's lock folder, opened without following a link; -1 with the last
// error set when it cannot be made or is not this user's private folder.
int OpenLockFolder() {
    const std::string folder = kLockRoot + std::to_string(geteuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return PvFail(ERROR_ACCESS_DENIED, -1);
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return PvFail(ERROR_ACCESS_DENIED, -1);
    // Checked on what was opened, so nothing can be swapped in after the test.
    struct stat info;
    if (fstat(dir, &info) != 0 || info.st_uid != geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH))) {
        close(dir);
        return PvFail(ERROR_ACCESS_DENIED, -1);
    }
    return dir;
}

}  // namespace

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR name) {
    if (name == nullptr || *name == '\0') return PvFail<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
    static const char kGlobal[] = "Global\\", kLocal[] = "Local\\";
    if (std::strncmp(name, kGlobal, sizeof kGlobal - 1) == 0) return PvOpenStoreMutex(name + sizeof kGlobal - 1);
    if (std::strncmp(name, kLocal, sizeof kLocal - 1) == 0) name += sizeof kLocal - 1;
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
        return PvFail<HANDLE>(ERROR_ACCESS_DENIED, nullptr);
    }
    auto* handle = new PvMutexHandle;
    handle->fd = fd;
    OpenMutexes().push_back(handle);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return PvFail<HANDLE>(ERROR_ALREADY_EXISTS, handle);
        delete handle;
        return PvFail<HANDLE>(ERROR_ACCESS_DENIED, nullptr);
    }
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL PvStderrIsTerminal(void) { return isatty(STDERR_FILENO) ? TRUE : FALSE; }
