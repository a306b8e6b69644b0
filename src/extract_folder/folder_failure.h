// Why the extraction folder could not be made ready, as this layer knows it:
// the kind, the folder concerned and, for an unsafe way, which folder on it
// is unsafe and why. The application puts it into words for the user.
#pragma once

#include <string>

#include "platform/types.h"

enum class FolderFault {
    kNone,
    // The folder `path` could not be made or used.
    kCannotCreate,
    // The disk of the folder `path` has not the room asked for.
    kNoSpace,
    // The file or folder `path`, which the run made, could not be removed.
    kCannotRemove,
};

// Why someone else could put their own folder where ours is meant to be.
enum class FolderUnsafety {
    kNone,
    kForeignOwner,  // `culprit` is owned by another user
    kOpenToOthers,  // others can write to `culprit` and rename what it holds
    kLink,          // `culprit` is a link
};

struct FolderFailure {
    FolderFault fault = FolderFault::kNone;
    std::string path;
    FolderUnsafety unsafety = FolderUnsafety::kNone;
    std::string culprit;
    // The system's error code of the call that failed, 0 where none did.
    DWORD systemError = 0;
};
