#include "app/sfx_app.h"

#include "app/sfx_road.h"
#include "common/in_use_retry.h"
#include "common/path_util.h"
#include "platform/process.h"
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

}  // namespace

BOOL CSfxApp::InitInstance() {
    // The handle is never closed: the name must exist for as long as this
    // copy runs, the wait for setup.exe included.
    CreateMutexA(nullptr, FALSE, kSfxMutexName);
    DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
        ShowError(LoadText(IDS_ALREADY_RUNNING));
        return FALSE;
    }
    InitCommonControls();
    std::string errorText;
    if (!RunSfx(errorText)) ShowError(errorText);
    return FALSE;
}

BOOL CSfxApp::RunSfx(std::string& errorText) {
    CStartSetup steps;
    return RunSfxRoad(OwnModuleFileName(), SystemTempFolder(), steps, errorText);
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
