#include "registry/registry_error_text.h"

#include "platform/registry.h"
#include "platform/safe_files.h"

namespace {

std::string DamageText() {
    char damage[512] = {};
    PvRegistryDamage(damage, sizeof damage);
    return damage[0] ? std::string("the registry is damaged: ") + damage : "the registry is damaged";
}

std::string CodeText(LONG error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND: return "no such key or value";
        case ERROR_ACCESS_DENIED: return "access denied";
        case ERROR_INVALID_HANDLE: return "the handle is invalid";
        case ERROR_INVALID_PARAMETER: return "a name or value the registry does not take";
        case ERROR_BAD_PATHNAME: return "a key path the registry does not take";
        // Only the Linux store can be missing; a read never makes it.
        case ERROR_PATH_NOT_FOUND: return "no such file (a command that changes the registry makes it)";
        case ERROR_CANTOPEN: return "it cannot be opened (a folder, a link to nothing, or below a file?)";
        case ERROR_BADDB: return "it is not a registry (an empty file, another program's file, or damaged)";
        case ERROR_REGISTRY_CORRUPT: return DamageText();
        case ERROR_DISK_FULL: return "the disk is full";
        case ERROR_NOT_ENOUGH_MEMORY: case ERROR_OUTOFMEMORY: return "out of memory";
        case ERROR_TOO_MANY_OPEN_FILES: return "too many open files";
        case ERROR_REGISTRY_IO_FAILED: return "input/output error";
        case ERROR_KEY_DELETED: return "the key was deleted meanwhile";
        case ERROR_FILE_INVALID:
            return "it was replaced by another program while this command was using it; nothing was changed";
        case ERROR_LOCK_VIOLATION: return "another program is changing the registry";
        case ERROR_MORE_DATA: return "a value too long to read";
        // Anything else in the system's own words where it has them.
        default: return PvErrorText(static_cast<DWORD>(error)) + " (error " + std::to_string(error) + ")";
    }
}

}  // namespace

std::string RegistryErrorText(LONG error) {
    const std::string refusal = PvRegistryRefusal(error);
    // A store of an older version whose conversion was refused is not
    // damaged: the refusal says all there is.
    if (error == ERROR_REGISTRY_CORRUPT && !refusal.empty()) return refusal;
    return refusal.empty() ? CodeText(error) : CodeText(error) + ": " + refusal;
}
