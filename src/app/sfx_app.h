// The installer: one straight run from the single-instance guard through
// validation, unpacking and running setup.exe to the one error box.
//
// Errors on this road (app, archive, extract_folder): an operation that can
// fail takes the driver's `errorText` and returns BOOL. The one that finds
// the fault replaces the text with a message of the string table and returns
// FALSE; its callers return FALSE at once and add nothing, and only
// InitInstance shows the text. Clean-up failures are silent.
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
    static void ShowError(const std::string& text);
};
