#include "app/sfx_app.h"

#include "app/sfx_messages.h"
#include "app/sfx_road.h"
#include "common/in_use_retry.h"
#include "common/path_util.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/shell_ui.h"
#include "resources/string_table.h"

namespace {

// Name of the mutex whose existence marks a running copy.
const char kSfxMutexName[] = "PAGEVINE-36A8FC36-6C3F-40e2-B489-CBD9EC245554";

// What the installer itself does with the unpacked payload.
class CStartSetup : public CSfxRoadSteps {
public:
    BOOL StartSetup(const std::string& folder, const std::string& program) override {
        return CSfxApp::RunSetup(folder, program);
    }
};

bool IsResourceShortage(DWORD error) {
    return error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY ||
           error == ERROR_NO_SYSTEM_RESOURCES;
}

}  // namespace

BOOL CSfxApp::InitInstance() {
    // The handle is never closed: the name must exist for as long as this
    // copy runs, the wait for setup.exe included.
    const HANDLE mutex = CreateMutexA(nullptr, FALSE, kSfxMutexName);
    DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
        ShowError(LoadText(IDS_ALREADY_RUNNING));
        return FALSE;
    }
    // Without the lock a second copy could unpack into the same folder; a
    // lock this process lacks the resources for is no other copy, though.
    if (mutex == nullptr && IsResourceShortage(error)) {
        ShowError(SfxLockFailureText(error));
        return FALSE;
    }
    InitCommonControls();
    std::string errorText;
    if (!RunSfx(errorText)) ShowError(errorText);
    return FALSE;
}

BOOL CSfxApp::RunSfx(std::string& errorText) {
    const std::string ownFile = OwnModuleFileName();
    if (ownFile.empty()) {
        errorText = SfxOwnFileFailureText(GetLastError());
        return FALSE;
    }
    CStartSetup steps;
    return RunSfxRoad(ownFile, SystemTempFolder(), steps, errorText);
}

BOOL CSfxApp::RunSetup(const std::string& folder, const std::string& program) {
    std::string application = folder + program;
    char commandLine[1] = {'\0'};
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // A scanner looking at the new program holds it for a moment.
    CInUseRetry retry;
    while (!CreateProcessA(application.c_str(), commandLine, nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                           &startup, &process)) {
        const DWORD error = GetLastError();
        if (!CInUseRetry::IsInUse(error) || !retry.Pause()) {
            SetLastError(error);
            return FALSE;
        }
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return TRUE;
}

void CSfxApp::ShowError(const std::string& text) {
    // A run stopped by a signal ends quietly: the failure it would report is
    // the stop that was asked for.
    if (PvStopRequested()) return;
    const std::string boxText = text + LoadText(IDS_QUIT_SETUP);
    MessageBoxA(nullptr, boxText.c_str(), LoadText(IDS_CAPTION).c_str(), MB_OK | MB_ICONERROR);
}
