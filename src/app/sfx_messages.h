// The installer's words for what the layers below it report. The archive and
// the folder say what failed and where; this is the one place that turns
// that into a message of the string table, which the installer shows and
// the packer prints.
#pragma once

#include <string>

#include "archive/archive_failure.h"
#include "extract_folder/folder_failure.h"

// The message for a failure; empty for kNone.
std::string SfxFailureText(const ArchiveFailure& failure);
std::string SfxFailureText(const FolderFailure& failure);
// setup.exe could not be started: the program and, where known, the system's reason.
std::string SfxExecuteFailureText(const std::string& program, DWORD systemError);
