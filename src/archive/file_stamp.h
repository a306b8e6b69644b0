// The one time every unpacked file carries, whatever the archive or the day.
#pragma once

#include "platform/types.h"

// 26 December 2002, 00:00:00 local time.
__time64_t SfxFixedFileTime();

// Gives the file open as `file` (for writing, its last byte written) `time`
// as its creation, access and write time, the local wall time converted the
// way Windows converts it. Best effort: a file whose time cannot be set keeps
// the one it has.
void SfxStampFile(HANDLE file, __time64_t time);
