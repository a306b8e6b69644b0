// The installer: one straight run from the single-instance guard through
// validation, unpacking and running setup.exe to the one error box.
//
// Errors on this road: the archive and the folder return FALSE with what
// failed and where (ArchiveFailure, FolderFailure); the road turns that into
// the string table's words once (sfx_messages.h) and hands the text up in
// `errorText`, to which no caller adds, and only InitInstance shows it.
// Clean-up failures are silent.
#pragma once

#include <string>

#include "platform/types.h"

class CSfxApp {
public:
    // The whole installer; always FALSE, so the process ends after it.
    BOOL InitInstance();

    // The installer's road over the program's own file and the system's
    // temporary folder.
    BOOL RunSfx(std::string& errorText);
    // Starts `program` in `folder` and waits until it has ended.
    static BOOL RunSetup(const std::string& folder, const std::string& program);
    // The one error box; none after a stop signal (PvStopOnSignals).
    static void ShowError(const std::string& text);
};
