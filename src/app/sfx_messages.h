// The installer's words for what the layers below it report. The archive and
// the folder say what failed and where; this is the one place that turns
// that into a message of the string table, which the installer shows and
// the packer prints. A failure of a system call carries the system's reason
// on a line of its own.
#pragma once

#include <string>

#include "archive/archive_failure.h"
#include "extract_folder/folder_failure.h"
#include "platform/types.h"

// The message for a failure; empty for kNone.
std::string SfxFailureText(const ArchiveFailure& failure);
std::string SfxFailureText(const FolderFailure& failure);

// The line that gives the system's reason for a failed call; empty for none
// and for a stop asked for by a signal.
std::string SfxReasonText(DWORD systemError);
// setup.exe (`program`, its whole path) could not be started.
std::string SfxExecuteFailureText(const std::string& program, DWORD systemError);
// The single-instance lock could not be taken for want of the process's own
// resources (descriptors, memory): no sign of another copy.
std::string SfxLockFailureText(DWORD systemError);
// The program's own file has no name to open it by (deleted, or no /proc).
std::string SfxOwnFileFailureText(DWORD systemError);
