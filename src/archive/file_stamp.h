// The one time every unpacked file carries, whatever the archive or the day.
#pragma once

#include "platform/types.h"

// 26 December 2002, 00:00:00 local time.
__time64_t SfxFixedFileTime();

// The stamp for `time`: the local wall time converted to a FILETIME the way
// Windows converts it. Worked out once per run, not per file: the C runtime
// looks at the time zone anew on each conversion.
FILETIME SfxFileStamp(__time64_t time);

// Gives the file open as `file` (for writing, its last byte written) `stamp`
// as its creation, access and write time. Best effort: a file whose time
// cannot be set keeps the one it has.
void SfxStampFile(HANDLE file, const FILETIME& stamp);
