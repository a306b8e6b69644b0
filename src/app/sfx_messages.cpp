#include "app/sfx_messages.h"

#include "platform/safe_files.h"
#include "resources/string_table.h"

// A message without a %s takes no path; the failure has none then either.
std::string SfxFailureText(const ArchiveFailure& failure) {
    unsigned id = 0;
    switch (failure.fault) {
        case ArchiveFault::kNone: return std::string();
        case ArchiveFault::kCannotRead: id = IDS_OPEN_FAILED; break;
        case ArchiveFault::kTooSmall: id = IDS_FILE_TOO_SMALL; break;
        case ArchiveFault::kDamaged: id = IDS_BAD_SFX_FORMAT; break;
        case ArchiveFault::kSameFile: id = IDS_SAME_FILE_TWICE; break;
        case ArchiveFault::kNoMemory: id = IDS_NO_MEMORY; break;
        case ArchiveFault::kChecksumMismatch: id = IDS_BAD_FILE_FORMAT; break;
        case ArchiveFault::kCannotWrite: id = IDS_CREATE_FILE_FAILED; break;
    }
    return FormatText(id, failure.path) + SfxReasonText(failure.systemError);
}

std::string SfxFailureText(const FolderFailure& failure) {
    if (failure.fault == FolderFault::kNone) return std::string();
    if (failure.fault == FolderFault::kNoSpace)
        return FormatText(IDS_NO_SPACE, failure.path) + SfxReasonText(failure.systemError);
    if (failure.fault == FolderFault::kCannotRemove)
        return FormatText(IDS_REMOVE_FAILED, failure.path) + SfxReasonText(failure.systemError);
    // The second line of a refused folder: which folder on the way is unsafe and why.
    unsigned why = 0;
    switch (failure.unsafety) {
        case FolderUnsafety::kNone: break;
        case FolderUnsafety::kForeignOwner: why = IDS_FOLDER_FOREIGN_OWNER; break;
        case FolderUnsafety::kOpenToOthers: why = IDS_FOLDER_OPEN_TO_OTHERS; break;
        case FolderUnsafety::kLink: why = IDS_FOLDER_IS_LINK; break;
    }
    std::string text = FormatText(IDS_CREATE_DIR_FAILED, failure.path);
    if (why != 0) text += FormatText(why, failure.culprit);
    return text + SfxReasonText(failure.systemError);
}

std::string SfxReasonText(DWORD systemError) {
    // A stop asked for is no fault to explain, and the run ends without a box.
    if (systemError == ERROR_SUCCESS || systemError == ERROR_OPERATION_ABORTED) return std::string();
    return FormatText(IDS_SYSTEM_REASON, PvErrorText(systemError));
}

std::string SfxExecuteFailureText(const std::string& program, DWORD systemError) {
    std::string text = FormatText(IDS_EXECUTE_FAILED, program) + SfxReasonText(systemError);
    // The usual cause on Linux: a temporary folder on a file system mounted
    // noexec; on Windows, a policy against programs in the temporary folder.
    if (systemError == ERROR_ACCESS_DENIED) text += LoadText(IDS_EXECUTE_HINT);
    return text;
}

std::string SfxLockFailureText(DWORD systemError) {
    return LoadText(IDS_LOCK_FAILED) + SfxReasonText(systemError);
}

std::string SfxOwnFileFailureText(DWORD systemError) {
    return FormatText(IDS_OPEN_FAILED, LoadText(IDS_OWN_FILE)) + SfxReasonText(systemError);
}
