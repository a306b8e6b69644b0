// Shell calls of the Linux port.
#pragma once

#include "platform/types.h"

#define SHCNE_ASSOCCHANGED 0x08000000L
#define SHCNF_IDLIST 0x0000u

// There is no shell to tell: each notification is counted and, when the
// environment variable PAGEVINE_SHELL_NOTIFY_LOG names a file, appended to it
// as one line "SHChangeNotify <event> <flags>" (hexadecimal), so that tests
// of whole programs can count them too.
void SHChangeNotify(LONG eventId, UINT flags, LPCVOID item1, LPCVOID item2);

// The number of SHChangeNotify calls this process has made.
DWORD PvShellNotifyCount(void);
