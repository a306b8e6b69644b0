// The installer's entry point, ahead of the C runtime's. Installers are run
// from download folders where anyone's page may have left a DLL; from here on
// every library the process loads, directly or through a system DLL, comes
// from the system folder. The program's own imports are covered by the
// dependent-load flags below, read by the loader before any of this runs.
#include <stddef.h>

#include "platform/platform.h"

extern "C" int WinMainCRTStartup(void);

// The function needs Windows 8 or an update of Windows 7: looked up, not
// imported, so that older systems still start the installer.
typedef BOOL(WINAPI* SetDefaultDllDirectoriesFunction)(DWORD);

static void RestrictDllSearchToSystemFolder() {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == NULL) return;
    SetDefaultDllDirectoriesFunction setDefaultDllDirectories =
        reinterpret_cast<SetDefaultDllDirectoriesFunction>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (setDefaultDllDirectories != NULL) setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// Static constructors and the runtime's own start-up come after this.
extern "C" __attribute__((force_align_arg_pointer)) int PvSfxStartup(void) {
    RestrictDllSearchToSystemFolder();
    return WinMainCRTStartup();
}

// The loader takes the dependent-load flags from the load-config directory;
// the build points the PE header at this structure. Its size stops before the
// safe-exception-handler fields, so a 32-bit image claims no handler table.
static constexpr IMAGE_LOAD_CONFIG_DIRECTORY MakeLoadConfig() {
    IMAGE_LOAD_CONFIG_DIRECTORY config{};
    config.Size = offsetof(IMAGE_LOAD_CONFIG_DIRECTORY, SEHandlerTable);
    config.Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32;  // DependentLoadFlags in newer headers
    return config;
}
extern "C" __attribute__((used)) const IMAGE_LOAD_CONFIG_DIRECTORY _load_config_used = MakeLoadConfig();
