#include "registry/registry_error_text.h"

std::string RegistryErrorText(LONG error) {
    switch (error) {
        case ERROR_ACCESS_DENIED: return "access denied";
        // Only the Linux store can be missing; a read never makes it.
        case ERROR_PATH_NOT_FOUND: return "no such file (a command that changes the registry makes it)";
        case ERROR_CANTOPEN: return "it cannot be opened (a folder, a link to nothing, or below a file?)";
        case ERROR_BADDB: return "it is not a registry (an empty file, another program's file, or damaged)";
        case ERROR_DISK_FULL: return "the disk is full";
        case ERROR_NOT_ENOUGH_MEMORY: return "out of memory";
        case ERROR_REGISTRY_IO_FAILED: return "input/output error";
        case ERROR_REGISTRY_CORRUPT:
            return "it is of an older version, and converting it would make one of values that differ (named above)";
        case ERROR_LOCK_VIOLATION: return "another program is changing the registry";
        case ERROR_MORE_DATA: return "a value too long to read";
        default: return "error " + std::to_string(error);
    }
}
