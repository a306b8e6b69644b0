// The few helpers the Win32 API has no single call for.
#include "platform/platform.h"

BOOL PvMarkExecutable(LPCSTR) { return TRUE; }

// The temporary folder is the user's own on Windows.
BOOL PvIsPrivateFolder(LPCSTR) { return TRUE; }

#include <io.h>
#include <stdio.h>

BOOL PvStderrIsTerminal(void) { return _isatty(_fileno(stderr)) ? TRUE : FALSE; }
