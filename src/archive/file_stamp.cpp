#include "archive/file_stamp.h"

#include <ctime>

#include "platform/files.h"

namespace {

// Days from 1970-01-01 to a date of the Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Seconds since 1970 of a broken-down time read as if it were UTC.
int64_t AsIfUtc(const struct tm& time) {
    return DaysFromCivil(time.tm_year + 1900, time.tm_mon + 1, time.tm_mday) * 86400 + time.tm_hour * 3600 +
           time.tm_min * 60 + time.tm_sec;
}

// The stamp for the local wall time of `time`, converted to UTC with the
// offset in force now, not the one of that date: Windows converts local file
// times that way, so where daylight saving differs between then and now the
// files carry the same stamp on every build.
__time64_t StampTime(__time64_t time) {
    const time_t now = std::time(nullptr);
    const time_t then = static_cast<time_t>(time);
    const struct tm* converted = std::localtime(&now);
    if (converted == nullptr) return time;
    const struct tm localNow = *converted;
    if ((converted = std::gmtime(&now)) == nullptr) return time;
    const int64_t offset = AsIfUtc(localNow) - AsIfUtc(*converted);
    if ((converted = std::localtime(&then)) == nullptr) return time;
    return static_cast<__time64_t>(AsIfUtc(*converted) - offset);
}

FILETIME ToFiletime(__time64_t time) {
    int64_t ticks = static_cast<int64_t>(time) * 10000000 + PV_FILETIME_UNIX_EPOCH;
    FILETIME out;
    out.dwLowDateTime = static_cast<DWORD>(ticks);
    out.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    return out;
}

}  // namespace

__time64_t SfxFixedFileTime() {
    struct tm moment = {};
    moment.tm_mday = 26;
    moment.tm_mon = 11;
    moment.tm_year = 102;
    moment.tm_isdst = -1;
    return _mktime64(&moment);
}

FILETIME SfxFileStamp(__time64_t time) { return ToFiletime(StampTime(time)); }

void SfxStampFile(HANDLE file, const FILETIME& stamp) { SetFileTime(file, &stamp, &stamp, &stamp); }
