#include "app/sfx_messages.h"

#include "platform/safe_files.h"
#include "resources/string_table.h"

namespace {

// The system's own words for the failed call, on a line after the message:
// a full disk, a lack of memory and a refused access each call for another
// remedy, and the message alone cannot tell them apart.
std::string WithReason(const std::string& text, DWORD systemError) {
    if (systemError == 0) return text;
    return text + FormatText(IDS_SYSTEM_REASON, PvErrorText(systemError));
}

}  // namespace

// A message without a %s takes no path; the failure has none then either.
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
    return WithReason(FormatText(id, failure.path), failure.systemError);
}

std::string SfxFailureText(const FolderFailure& failure) {
    if (failure.fault == FolderFault::kNone) return std::string();
    if (failure.fault == FolderFault::kNoSpace)
        return WithReason(FormatText(IDS_NO_SPACE, failure.path), failure.systemError);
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
    return WithReason(text, failure.systemError);
}
