// The installer: one straight run from the single-instance guard through
// validation, unpacking and running setup.exe to the one error box.
#pragma once

#include <string>

#include "platform/platform.h"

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

// Name of the mutex whose existence marks a running copy.
extern const char* const kSfxMutexName;
