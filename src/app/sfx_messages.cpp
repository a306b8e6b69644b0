#include "app/sfx_messages.h"

#include "resources/string_table.h"

// The system's reason (failure.systemError) is not shown: the installer's
// messages are the string table's, the same on every build. A message
// without a %s takes no path; the failure has none then either.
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
    return FormatText(id, failure.path);
}

std::string SfxFailureText(const FolderFailure& failure) {
    if (failure.fault == FolderFault::kNone) return std::string();
    if (failure.fault == FolderFault::kNoSpace) return FormatText(IDS_NO_SPACE, failure.path);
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
