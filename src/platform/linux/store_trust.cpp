// The registry store's trust rule (store_trust.h): the folders by the walk
// the installer uses for its temporary folder, the files by their owner and
// write bits, each judged where it is, never through a link left unjudged.
#include "platform/linux/store_trust.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/linux/folder_chain.h"
#include "platform/registry.h"

namespace {

// SQLite's files beside a store, each of which it reads as part of the store.
const char* const kLogSuffixes[] = {"-wal", "-shm", "-journal"};
// Links followed from the store's name before it counts as a loop, as the kernel's limit.
const int kMaxStoreLinks = 40;
const mode_t kWrittenByOthers = S_IWGRP | S_IWOTH;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string UserText(uid_t uid) {
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(4096);
    const std::string number = "uid " + std::to_string(uid);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return number;
    return std::string("user ") + found->pw_name + " (" + number + ")";
}

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string NotOurs(const std::string& what, uid_t owner) {
    return what + " belongs to " + UserText(owner) + ", " +
           (geteuid() == 0 ? std::string("not to root, who runs this") : "neither to this user nor to root");
}

std::string OpenToOthers(const std::string& what, mode_t mode) {
    return "others can write to " + what + " (mode " + ModeText(mode) + ")";
}

bool OursOrRoot(uid_t owner) { return owner == geteuid() || owner == 0; }

PvStoreTrust Weaker(PvStoreTrust a, PvStoreTrust b) { return a > b ? a : b; }

// Why the walk stopped at `culprit`, in words.
std::string FolderReason(PvFolderTrust trust, const std::string& culprit) {
    struct stat info;
    const bool known = lstat(culprit.c_str(), &info) == 0;
    if (trust == PvFolderTrust::kOpenToOthers)
        return OpenToOthers("the folder " + culprit, known ? info.st_mode : 0) + " and it has no sticky bit";
    const char* what = known && S_ISLNK(info.st_mode) ? "the link " : "the folder ";
    return NotOurs(what + culprit, known ? info.st_uid : static_cast<uid_t>(-1));
}

// The folders above `folder`, walked from /. Another user's folders are
// good enough for reading that user's store (`owner`), for nothing else.
PvStoreTrust JudgeFolders(const std::string& folder, uid_t owner, bool exists, std::string& reason,
                          int& systemError) {
    std::string culprit;
    PvFolderTrust trust = PvCheckFolderChain(folder.c_str(), culprit);
    int walkError = errno;
    PvStoreTrust verdict = PvStoreTrust::kWrite;
    if (trust == PvFolderTrust::kForeignOwner && !OursOrRoot(owner)) {
        reason = FolderReason(trust, culprit);
        verdict = PvStoreTrust::kReadOnly;
        trust = PvCheckFolderChainTrusting(folder, owner, culprit);
        walkError = errno;
    }
    if (trust == PvFolderTrust::kTrusted) return verdict;
    if (trust != PvFolderTrust::kUnchecked) {
        reason = FolderReason(trust, culprit);
        return PvStoreTrust::kRefused;
    }
    // Only a missing part is no reason to refuse: what is not there yet is
    // made by this user, and a store found missing is named as such.
    if (!exists) return verdict;
    if (walkError == EMFILE || walkError == ENFILE) systemError = walkError;
    reason = "the folders above it cannot be checked: " + std::string(std::strerror(walkError));
    return PvStoreTrust::kRefused;
}

// A file the store is made of: the store itself or a log file beside it.
PvStoreTrust JudgeStoreFile(const std::string& path, const struct stat& info, uid_t storeOwner, std::string& reason) {
    if (!S_ISREG(info.st_mode)) {
        reason = path + " is not a plain file";
        return PvStoreTrust::kRefused;
    }
    if (info.st_mode & kWrittenByOthers) {
        reason = OpenToOthers(path, info.st_mode);
        return PvStoreTrust::kRefused;
    }
    if (OursOrRoot(info.st_uid)) return PvStoreTrust::kWrite;
    reason = NotOurs(path, info.st_uid);
    return info.st_uid == storeOwner ? PvStoreTrust::kReadOnly : PvStoreTrust::kRefused;
}

// The folders of the store's name and of every link it leads through; the
// name SQLite finally opens, in `real`.
PvStoreTrust JudgeWay(const std::string& path, uid_t owner, bool exists, std::string& real, std::string& reason,
                      int& systemError) {
    real = path;
    PvStoreTrust trust = PvStoreTrust::kWrite;
    for (int links = 0;; ++links) {
        std::string why;
        PvStoreTrust folders = JudgeFolders(FolderOf(real), owner, exists, why, systemError);
        if (folders > trust) reason = why;
        trust = Weaker(trust, folders);
        struct stat info;
        if (trust == PvStoreTrust::kRefused || lstat(real.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return trust;
        if (!OursOrRoot(info.st_uid) && info.st_uid != owner) {
            reason = NotOurs("the link " + real, info.st_uid);
            return PvStoreTrust::kRefused;
        }
        std::vector<char> text(static_cast<size_t>(info.st_size) + 1);
        const ssize_t length = readlink(real.c_str(), text.data(), text.size());
        if (length <= 0 || static_cast<size_t>(length) >= text.size() || links >= kMaxStoreLinks) {
            reason = "the link " + real + " cannot be followed";
            return PvStoreTrust::kRefused;
        }
        const std::string target(text.data(), static_cast<size_t>(length));
        real = target[0] == '/' ? target : FolderOf(real) + "/" + target;
    }
}

struct Refusal {
    std::mutex lock;
    LONG error = ERROR_SUCCESS;
    std::string reason;
};

// Never destroyed: a message may still be made while the process exits.
Refusal& NotedRefusal() {
    static Refusal* refusal = new Refusal();
    return *refusal;
}

}  // namespace

PvStoreTrust PvJudgeStore(const std::string& path, std::string& reason, int* systemError) {
    struct stat store;
    const bool exists = stat(path.c_str(), &store) == 0;
    const uid_t owner = exists ? store.st_uid : geteuid();
    std::string real;
    int walkError = 0;
    PvStoreTrust trust = JudgeWay(path, owner, exists, real, reason, walkError);
    if (systemError) *systemError = walkError;
    if (trust == PvStoreTrust::kRefused || !exists) return trust;
    // SQLite keeps its log files beside the file the name finally leads to.
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) real = resolved;
    std::string why;
    PvStoreTrust file = JudgeStoreFile(path, store, owner, why);
    for (const char* suffix : kLogSuffixes) {
        struct stat log;
        if (file == PvStoreTrust::kRefused) break;
        if (lstat((real + suffix).c_str(), &log) != 0) continue;
        std::string logWhy;
        const PvStoreTrust judged = JudgeStoreFile(real + suffix, log, owner, logWhy);
        if (judged > file) why = logWhy;
        file = Weaker(file, judged);
    }
    if (file > trust) reason = why;
    return Weaker(trust, file);
}

bool PvJudgeLockFile(const struct stat& info, const std::string& shown, std::string& reason) {
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) {
        reason = "the lock file " + shown + " is not a plain file of one link";
        return false;
    }
    if (!OursOrRoot(info.st_uid)) {
        reason = NotOurs("the lock file " + shown, info.st_uid);
        return false;
    }
    if (info.st_mode & kWrittenByOthers) {
        reason = OpenToOthers("the lock file " + shown, info.st_mode);
        return false;
    }
    return true;
}

std::string PvDescribeUnopenedLock(int folder, const std::string& name, const std::string& shown) {
    struct stat info;
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::string();
    if (S_ISLNK(info.st_mode)) return "the lock file " + shown + " is a link";
    if (!S_ISREG(info.st_mode)) return "the lock file " + shown + " is not a plain file";
    return "the lock file " + shown + " belongs to " + UserText(info.st_uid) + " and its mode (" +
           ModeText(info.st_mode) + ") does not let this user open it";
}

void PvNoteRegistryRefusal(LONG error, const std::string& reason) {
    Refusal& refusal = NotedRefusal();
    std::lock_guard<std::mutex> hold(refusal.lock);
    refusal.error = reason.empty() ? ERROR_SUCCESS : error;
    refusal.reason = reason;
}

std::string PvRegistryRefusal(LONG error) {
    Refusal& refusal = NotedRefusal();
    std::lock_guard<std::mutex> hold(refusal.lock);
    return error != ERROR_SUCCESS && error == refusal.error ? refusal.reason : std::string();
}
