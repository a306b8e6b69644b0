// The shell and the user interface: message boxes, common controls, the
// program's string table and the shell's change notification.
#pragma once

#include "platform/types.h"

#ifdef _WIN32

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#else  // the Linux port

#include <cstddef>

#define MB_OK 0x00000000u
#define MB_ICONERROR 0x00000010u

void InitCommonControls(void);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);

// A program here carries no resources: the string table LoadStringA reads is
// handed over once, before the first load, by whoever owns the texts.
struct PvStringEntry {
    UINT id;
    const char* text;
};
void PvSetStringTable(const PvStringEntry* entries, size_t count);

#include "platform/linux/shell_api.h"

#endif  // _WIN32

// Whether standard error is a terminal (progress is shown only there).
BOOL PvStderrIsTerminal(void);
// The columns of standard error's terminal; 0 when it is none or the system
// does not say.
int PvStderrTerminalWidth(void);
