#include "platform/linux/store_building.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const char kBuildingInfix[] = ".new-";
const size_t kRandomBytes = 8;
const size_t kHexDigits = 2 * kRandomBytes;
const int kNameAttempts = 8;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

size_t LongestSuffix() {
    size_t longest = 0;
    for (const char* suffix : kPvSqliteSuffixes) longest = std::max(longest, std::strlen(suffix));
    return longest;
}

// "<store>.new-" for the buildings of the store at `path`, the store's name
// cut short where a building's name and SQLite's beside it would pass the
// file system's limit; cut before a character, not inside one.
std::string BuildingPrefix(const std::string& path) {
    const size_t room = NAME_MAX - LongestSuffix() - kHexDigits - (sizeof kBuildingInfix - 1);
    std::string base = BaseOf(path);
    if (base.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
        base.resize(cut);
    }
    return base + kBuildingInfix;
}

bool RandomHex(std::string& hex) {
    unsigned char random[kRandomBytes];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return false;
    hex.clear();
    for (unsigned char byte : random) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return true;
}

// Locked before it has a name, so no cleaner can ever take it for an orphan.
int CreateUnnamed(const std::string& folder, const std::string& name) {
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    flock(fd, LOCK_EX);  // no one else can reach it yet: taken at once
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return fd;
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
}

bool NoUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// Without O_TMPFILE the building is named a moment before it is locked. A
// cleaner that came in that moment would remove it, and its maker, finding
// it gone before the link, fail cleanly: "it cannot be opened".
int CreateNamed(const std::string& name) {
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) flock(fd, LOCK_EX | LOCK_NB);
    return fd;
}

// What follows "<store>.new-" in a building's name: 16 hex digits, then
// nothing (the building) or one of SQLite's suffixes.
bool IsBuildingTail(const std::string& tail, std::string& suffix) {
    if (tail.size() < kHexDigits) return false;
    for (size_t i = 0; i < kHexDigits; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(tail[i])) || std::isupper(static_cast<unsigned char>(tail[i])))
            return false;
    suffix = tail.substr(kHexDigits);
    if (suffix.empty()) return true;
    for (const char* known : kPvSqliteSuffixes)
        if (suffix == known) return true;
    return false;
}

bool IsOurPlainFile(const struct stat& info) { return S_ISREG(info.st_mode) && info.st_uid == geteuid(); }

// Removes `name` when it is still the file `held` describes.
void RemoveIfSame(int folder, const std::string& name, const struct stat& held) {
    struct stat now;
    if (fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == held.st_dev &&
        now.st_ino == held.st_ino)
        unlinkat(folder, name.c_str(), 0);
}

void RemoveSqliteFiles(int folder, const std::string& building) {
    for (const char* suffix : kPvSqliteSuffixes) {
        const std::string name = building + suffix;
        struct stat info;
        if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && IsOurPlainFile(info))
            unlinkat(folder, name.c_str(), 0);
    }
}

// A building whose lock is free: its maker is gone. Its name may still be
// a second link to the store it became; only the name goes then.
void RemoveIfOrphan(int folder, const std::string& name) {
    const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info;
    const bool orphan = fstat(fd, &info) == 0 && IsOurPlainFile(info) && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (orphan) {
        RemoveIfSame(folder, name, info);
        RemoveSqliteFiles(folder, name);
    }
    close(fd);
}

}  // namespace

int PvCreateStoreBuilding(const std::string& path, std::string& building) {
    // The store's own log and index, "-wal" and "-shm", must fit beside it.
    if (BaseOf(path).size() + std::strlen(kPvSqliteSuffixes[0]) > NAME_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const std::string folder = FolderOf(path);
    const std::string prefix = path.substr(0, path.size() - BaseOf(path).size()) + BuildingPrefix(path);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string hex;
        if (!RandomHex(hex)) return -1;
        building = prefix + hex;
        int fd = CreateUnnamed(folder, building);
        // No O_TMPFILE here, or no /proc to name the file through.
        if (fd < 0 && (NoUnnamedFiles(errno) || errno == ENOENT)) fd = CreateNamed(building);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

void PvRemoveStoreOrphans(const std::string& path) {
    const std::string prefix = BuildingPrefix(path);
    DIR* dir = opendir(FolderOf(path).c_str());
    if (!dir) return;
    std::vector<std::string> buildings, leftovers;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        std::string suffix;
        if (name.compare(0, prefix.size(), prefix) != 0 || !IsBuildingTail(name.substr(prefix.size()), suffix))
            continue;
        (suffix.empty() ? buildings : leftovers).push_back(name);
    }
    const int folder = dirfd(dir);
    for (const std::string& name : buildings) RemoveIfOrphan(folder, name);
    // SQLite's files of a building already gone: its maker failed and died
    // before it had removed them.
    for (const std::string& name : leftovers) {
        const std::string building = name.substr(0, prefix.size() + kHexDigits);
        struct stat info;
        if (fstatat(folder, building.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
            fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && IsOurPlainFile(info))
            unlinkat(folder, name.c_str(), 0);
    }
    closedir(dir);
}
