// The time stamp every unpacked file gets, worked out apart from the
// installer's code (POSIX only).
#pragma once

#include <cstdint>
#include <ctime>

// 26 December 2002, 00:00 local time, converted to UTC with the offset in
// force now, not the one of that date.
inline int64_t FixedFileStampNow() {
    const int64_t midnightUtc = 1040860800;  // 2002-12-26 00:00:00 UTC
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    return midnightUtc - local.tm_gmtoff;
}
