// The few helpers the Win32 API has no single call for.
#include "platform/platform.h"

BOOL PvMarkExecutable(LPCSTR) { return TRUE; }

BOOL PvEmptyAsNew(HANDLE file) {
    LARGE_INTEGER start;
    start.QuadPart = 0;
    return SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

// The temporary folder is the user's own on Windows.
BOOL PvIsPrivateFolder(LPCSTR) { return TRUE; }

DWORD PvRegistryLocation(LPSTR buffer, DWORD size) {
    static const char kLocation[] = "the Windows registry";
    if (buffer && size) lstrcpynA(buffer, kLocation, static_cast<int>(size));
    return static_cast<DWORD>(sizeof kLocation - 1);
}

#include <io.h>
#include <stdio.h>

BOOL PvStderrIsTerminal(void) { return _isatty(_fileno(stderr)) ? TRUE : FALSE; }

// The installer starts setup.exe with a STARTUPINFOA whose size field is the
// structure's size: 68 bytes in the 32-bit layout that ships.
static_assert(sizeof(void*) != 4 || sizeof(STARTUPINFOA) == 68, "unexpected STARTUPINFOA layout");
static_assert(sizeof(FILETIME) == 8, "unexpected FILETIME layout");
