// The installer: one straight run from the single-instance guard through
// validation, unpacking and running setup.exe to the one error box.
#pragma once

#include <string>

#include "platform/types.h"

class CSfxArchive;

class CSfxApp {
public:
    // The whole installer; always FALSE, so the process ends after it.
    BOOL InitInstance();

    BOOL RunSfx(std::string& errorText);
    // Unpacks the validated archive, runs its setup.exe and waits for it.
    BOOL RunPayload(CSfxArchive& archive, std::string& errorText);
    // Starts `program` in `folder` and waits until it has ended.
    static BOOL RunSetup(const std::string& folder, const std::string& program);
    static void ShowError(const std::string& text);
};

// Name of the mutex whose existence marks a running copy.
extern const char* const kSfxMutexName;
