#include "app/sfx_app.h"

#include "archive/sfx_archive.h"
#include "common/mb_string.h"
#include "extract_folder/extract_folder.h"
#include "platform/process.h"
#include "platform/shell_ui.h"
#include "resources/string_table.h"

const char* const kSfxMutexName = "PAGEVINE-36A8FC36-6C3F-40e2-B489-CBD9EC245554";

namespace {

const char kSetupName[] = "setup.exe";

// The file to start: what this run unpacked as setup.exe in any letter case.
// Where letter case makes different files of names that Windows takes for
// one, the last such entry is the one: on Windows it overwrote the others,
// so both builds start the same program. Never a file this run did not write.
std::string SetupFileName(const CExtractFolder& folder) {
    const std::vector<std::string>& files = folder.GetFiles();
    for (auto name = files.rbegin(); name != files.rend(); ++name)
        if (MbEqualNoCaseAcp(*name, kSetupName)) return *name;
    return kSetupName;
}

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
    CSfxArchive archive(std::string(), SFX_FORMAT_VERSION);
    if (!archive.Parse(errorText, FALSE)) return FALSE;
    return RunPayload(archive, errorText);
}

BOOL CSfxApp::RunPayload(CSfxArchive& archive, std::string& errorText) {
    // Summed without 32-bit wrap-around, or entries past 4 GiB in all would
    // pass the free-space check.
    const uint64_t required = archive.GetTotalUncompressedSize() + SFX_SPACE_MARGIN;
    // Lives only in this call, so it goes before the archive and the files are
    // gone before any error box appears.
    CExtractFolder folder;
    if (!folder.Create(std::string(), errorText, required)) return FALSE;
    if (!archive.ExtractAll(folder, errorText)) return FALSE;
    if (RunSetup(folder.m_path, SetupFileName(folder))) return TRUE;
    errorText = FormatText(IDS_EXECUTE_FAILED, folder.m_path + kSetupName);
    return FALSE;
}

BOOL CSfxApp::RunSetup(const std::string& folder, const std::string& program) {
    std::string application = folder + program;
    char commandLine[1] = {'\0'};
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(application.c_str(), commandLine, nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &process))
        return FALSE;
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return TRUE;
}

void CSfxApp::ShowError(const std::string& text) {
    const std::string boxText = text + LoadText(IDS_QUIT_SETUP);
    MessageBoxA(nullptr, boxText.c_str(), LoadText(IDS_CAPTION).c_str(), MB_OK | MB_ICONERROR);
}
