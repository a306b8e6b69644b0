#include "app/sfx_messages.h"

#include "resources/string_table.h"

// The system's reason (failure.systemError) is not shown: the installer's
// messages are the string table's, the same on every build.
std::string SfxFailureText(const ArchiveFailure& failure) {
    switch (failure.fault) {
        case ArchiveFault::kNone: break;
        case ArchiveFault::kCannotRead: return FormatText(IDS_OPEN_FAILED, failure.path);
        case ArchiveFault::kTooSmall: return LoadText(IDS_FILE_TOO_SMALL);
        case ArchiveFault::kDamaged: return LoadText(IDS_BAD_SFX_FORMAT);
        case ArchiveFault::kChecksumMismatch: return LoadText(IDS_BAD_FILE_FORMAT);
        case ArchiveFault::kCannotWrite: return FormatText(IDS_CREATE_FILE_FAILED, failure.path);
    }
    return std::string();
}

namespace {

// The second line of a refused folder: which folder on the way is unsafe and why.
std::string UnsafetyText(const FolderFailure& failure) {
    switch (failure.unsafety) {
        case FolderUnsafety::kNone: break;
        case FolderUnsafety::kForeignOwner: return FormatText(IDS_FOLDER_FOREIGN_OWNER, failure.culprit);
        case FolderUnsafety::kOpenToOthers: return FormatText(IDS_FOLDER_OPEN_TO_OTHERS, failure.culprit);
        case FolderUnsafety::kLink: return FormatText(IDS_FOLDER_IS_LINK, failure.culprit);
    }
    return std::string();
}

}  // namespace

std::string SfxFailureText(const FolderFailure& failure) {
    switch (failure.fault) {
        case FolderFault::kNone: break;
        case FolderFault::kCannotCreate: return FormatText(IDS_CREATE_DIR_FAILED, failure.path) + UnsafetyText(failure);
        case FolderFault::kNoSpace: return FormatText(IDS_NO_SPACE, failure.path);
    }
    return std::string();
}
