// What went wrong while reading or unpacking the archive, as this layer knows
// it: the kind of failure, the file concerned and the system's reason. The
// application puts it into words for the user.
#pragma once

#include <string>

#include "platform/types.h"

enum class ArchiveFault {
    kNone,
    // The archive's file could not be opened or read (`path`: that file).
    kCannotRead,
    // Too short to hold any archive.
    kTooSmall,
    // Not an archive of this format and version, or damaged inside: fields
    // that do not add up, a stream that does not inflate to its size, a name
    // Windows would write elsewhere.
    kDamaged,
    // Two entry names are one file on this system (`path`: that file), in a
    // spelling no check of the names alone foresees, such as a short alias.
    kSameFile,
    // The whole-file CRC-32 does not match the one stored behind it.
    kChecksumMismatch,
    // An unpacked file could not be created or written (`path`: that file).
    kCannotWrite,
    // Memory ran out (`path`: the file being unpacked then, or the archive
    // while it was read); what was unpacked is removed.
    kNoMemory,
};

struct ArchiveFailure {
    ArchiveFault fault = ArchiveFault::kNone;
    std::string path;
    // The system's error code of the call that failed, 0 where none did
    // (damaged data is no system call's failure).
    DWORD systemError = 0;
};
