// Whether the Linux registry's store may be used by this process, and how.
// What the store holds decides the commands that document types run, so
// whoever can change it, its log files or a folder it is reached through
// can choose what a user's double click starts. The installer's folder rule
// applies: every folder on the way belongs to this user or root, and others
// (its group or everyone) cannot write to it unless it has the sticky bit;
// the store, its log files and its lock belong to this user or root, and
// no one else can write to them. A reader may also trust the user who owns
// the store it reads (root's system store read by a user): what it reads is
// that user's anyway, and it changes nothing.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/types.h"

enum class PvStoreTrust {
    kWrite,     // this user's or root's own: may be changed, as far as its permissions let
    kReadOnly,  // another user's: read only; the reason names whose
    kRefused,   // not to be used at all; the reason names the file or folder and why
};

// Judges the store at `path` as it is: the store, its log files beside it,
// every link on the way and the folders above it. A missing store is judged
// by the folders that would hold it. Refused because the system could not
// walk the folders (its descriptors ran out), it sets `systemError` to the
// errno, which is then the reason rather than anything about the store.
PvStoreTrust PvJudgeStore(const std::string& path, std::string& reason, int* systemError = nullptr);

// Whether an opened lock file beside the store may be used; why not in `reason`.
bool PvJudgeLockFile(const struct stat& info, const std::string& shown, std::string& reason);
// Why the existing lock file `name` in `folder` could not be opened by this user.
std::string PvDescribeUnopenedLock(int folder, const std::string& name, const std::string& shown);

// Notes why the store or its lock was refused, or opened for reading only,
// with the error code its calls answer then; PvRegistryRefusal (registry.h)
// hands it to messages. An empty reason forgets it.
void PvNoteRegistryRefusal(LONG error, const std::string& reason);
