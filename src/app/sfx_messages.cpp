#include "app/sfx_messages.h"

#include "platform/safe_files.h"
#include "resources/string_table.h"

// The system's reason (failure.systemError) is not shown for what unpacking
// reports: those messages are the string table's, the same on every build.
// A message without a %s takes no path; the failure has none then either.
// Starting setup.exe and the clean-up, which fail when another program holds
// a file, add the system's reason on a line of their own.
std::string SfxFailureText(const ArchiveFailure& failure) {
    unsigned id = 0;
    switch (failure.fault) {
        case ArchiveFault::kNone: return std::string();
        case ArchiveFault::kCannotRead: id = IDS_OPEN_FAILED; break;
        case ArchiveFault::kTooSmall: id = IDS_FILE_TOO_SMALL; break;
        case ArchiveFault::kDamaged: id = IDS_BAD_SFX_FORMAT; break;
        case ArchiveFault::kChecksumMismatch: id = IDS_BAD_FILE_FORMAT; break;
        case ArchiveFault::kCannotWrite: id = IDS_CREATE_FILE_FAILED; break;
    }
    return FormatText(id, failure.path);
}

// The system's reason on a line of its own, where one is known.
std::string ReasonLine(DWORD systemError) {
    return systemError != 0 ? "\n" + PvErrorText(systemError) + "." : std::string();
}

std::string SfxExecuteFailureText(const std::string& program, DWORD systemError) {
    return FormatText(IDS_EXECUTE_FAILED, program) + ReasonLine(systemError);
}

std::string SfxFailureText(const FolderFailure& failure) {
    if (failure.fault == FolderFault::kNone) return std::string();
    if (failure.fault == FolderFault::kNoSpace) return FormatText(IDS_NO_SPACE, failure.path);
    if (failure.fault == FolderFault::kCannotRemove)
        return FormatText(IDS_REMOVE_FAILED, failure.path) + ReasonLine(failure.systemError);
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
    return text;
}
