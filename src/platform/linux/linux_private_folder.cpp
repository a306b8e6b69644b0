// The user's private folder on Linux: where the single-instance lock lives
// and, when TMPDIR is not set, where the installer unpacks. On Windows both
// are the user's own (a session's mutex, the user's temporary folder); /tmp
// is everybody's, so a name there that depends on the user alone can be made
// first by anyone else. The place is /tmp/pagevine-<uid> while that is the
// user's own private folder, as it always was: once made, nobody else can
// rename or remove it in the sticky /tmp. When something else holds that name
// (another user's folder, a link, a file, a folder others can write to), the
// place is <home>/.cache/pagevine instead, in the home folder of the user's
// account, which nobody else can write to: a name someone made first never
// blocks the user. Both places depend on the user alone, never on the
// environment, so every copy of one user finds the same place as long as the
// name in /tmp stays as it is (and it can only be taken while it is not
// there, before any copy of the user has made it). A random name (mkdtemp)
// could not be taken either, but a second copy could not find it.
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/linux/handles.h"

namespace {

const char kSharedTemp[] = "/tmp";
const char kSharedPrefix[] = "pagevine-";
const char kHomeCache[] = ".cache";
const char kHomeFolder[] = "pagevine";

enum class Claim { kOurs, kTaken, kFailed };

// Whether `fd` is a folder only its owner can put things into, and that
// owner is this user or root.
bool IsClosedToOthers(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && (info.st_uid == geteuid() || info.st_uid == 0) &&
           !(info.st_mode & (S_IWGRP | S_IWOTH));
}

// Opens `name` under `parent` as this user's private folder, made when
// missing, without following a link. kTaken: the name is held by something
// that is not this user's folder closed to others; kFailed: it could not be
// made or opened (errno tells why).
Claim ClaimFolder(int parent, const char* name, int& fd) {
    fd = -1;
    if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return Claim::kFailed;
    fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP || errno == ENOTDIR ? Claim::kTaken : Claim::kFailed;
    // Judged on what was opened, so nothing can be swapped in after the test.
    struct stat info;
    if (fstat(fd, &info) == 0 && info.st_uid == geteuid() && !(info.st_mode & (S_IWGRP | S_IWOTH)))
        return Claim::kOurs;
    close(fd);
    fd = -1;
    return Claim::kTaken;
}

// <home>/.cache/pagevine of the user's account.
int OpenHomePlace(std::string& path) {
    const passwd* account = getpwuid(geteuid());
    if (account == nullptr || account->pw_dir == nullptr || account->pw_dir[0] != '/')
        return PvFail(ERROR_PATH_NOT_FOUND, -1);
    const std::string home = account->pw_dir;
    const int homeFd = open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (homeFd < 0) return PvFailWithErrno(-1);
    if (!IsClosedToOthers(homeFd)) {
        close(homeFd);
        return PvFail(ERROR_ACCESS_DENIED, -1);
    }
    if (mkdirat(homeFd, kHomeCache, 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        close(homeFd);
        return PvFail(PvErrorFromErrno(error), -1);
    }
    // Within a folder closed to others a link, too, is the user's own doing.
    const int cacheFd = openat(homeFd, kHomeCache, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(homeFd);
    if (cacheFd < 0) return PvFail(ERROR_ACCESS_DENIED, -1);
    int fd = -1;
    const Claim claim = IsClosedToOthers(cacheFd) ? ClaimFolder(cacheFd, kHomeFolder, fd) : Claim::kTaken;
    close(cacheFd);
    if (claim != Claim::kOurs) return PvFail(ERROR_ACCESS_DENIED, -1);
    path = home + (home.back() == '/' ? "" : "/") + kHomeCache + "/" + kHomeFolder;
    return fd;
}

}  // namespace

int PvOpenHomePrivateFolderIfMade() {
    const passwd* account = getpwuid(geteuid());
    if (account == nullptr || account->pw_dir == nullptr || account->pw_dir[0] != '/') return -1;
    const int homeFd = open(account->pw_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (homeFd < 0) return -1;
    int cacheFd = IsClosedToOthers(homeFd) ? openat(homeFd, kHomeCache, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    close(homeFd);
    if (cacheFd < 0) return -1;
    int fd = IsClosedToOthers(cacheFd) ? openat(cacheFd, kHomeFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    close(cacheFd);
    struct stat info;
    if (fd >= 0 && (fstat(fd, &info) != 0 || info.st_uid != geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)))) {
        close(fd);
        fd = -1;
    }
    return fd;
}

int PvOpenPrivateFolder(std::string& path) {
    const int shared = open(kSharedTemp, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (shared < 0) return PvFail(ERROR_ACCESS_DENIED, -1);
    const std::string name = kSharedPrefix + std::to_string(geteuid());
    int fd = -1;
    const Claim claim = ClaimFolder(shared, name.c_str(), fd);
    close(shared);
    if (claim == Claim::kOurs) {
        path = std::string(kSharedTemp) + "/" + name;
        return fd;
    }
    // A full or read-only /tmp is no reason to look elsewhere: the next copy,
    // once /tmp takes the folder again, would lock there and miss this one.
    if (claim == Claim::kFailed) return PvFail(ERROR_ACCESS_DENIED, -1);
    return OpenHomePlace(path);
}
