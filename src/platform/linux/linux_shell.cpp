// The shell of the Linux port: notifications are recorded, not delivered.
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace {

DWORD g_notifyCount = 0;

}  // namespace

void SHChangeNotify(LONG eventId, UINT flags, LPCVOID, LPCVOID) {
    ++g_notifyCount;
    const char* logPath = std::getenv("PAGEVINE_SHELL_NOTIFY_LOG");
    if (logPath == nullptr || *logPath == '\0') return;
    // A log that cannot be written loses the line; the call itself reports
    // nothing on Windows either.
    if (FILE* log = std::fopen(logPath, "a")) {
        std::fprintf(log, "SHChangeNotify 0x%08lx 0x%04x\n", static_cast<unsigned long>(eventId), flags);
        std::fclose(log);
    }
}

DWORD PvShellNotifyCount(void) { return g_notifyCount; }
