// The shell and user interface of the Linux port (shell_ui.h): the string
// table, the message box (standard error: there is no desktop to show it
// on), and the shell's notifications, recorded rather than delivered.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/handles.h"

namespace {

DWORD g_notifyCount = 0;

// The program's texts, handed over by their owner before the first load.
const PvStringEntry* g_strings = nullptr;
size_t g_stringCount = 0;

}  // namespace

void PvSetStringTable(const PvStringEntry* entries, size_t count) {
    g_strings = entries;
    g_stringCount = entries ? count : 0;
}

int LoadStringA(HINSTANCE, UINT id, LPSTR buffer, int bufferMax) {
    for (size_t i = 0; i < g_stringCount; ++i) {
        const PvStringEntry& entry = g_strings[i];
        if (entry.id != id) continue;
        if (buffer == nullptr || bufferMax <= 0) return 0;
        size_t length = std::min(std::strlen(entry.text), static_cast<size_t>(bufferMax - 1));
        std::memcpy(buffer, entry.text, length);
        buffer[length] = '\0';
        return static_cast<int>(length);
    }
    if (buffer && bufferMax > 0) buffer[0] = '\0';
    return PvFail(ERROR_FILE_NOT_FOUND, 0);
}

void InitCommonControls(void) {}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
    // No desktop to show a box on: the box goes to standard error instead.
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
    return 1;  // IDOK
}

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

BOOL PvStderrIsTerminal(void) { return isatty(STDERR_FILENO) ? TRUE : FALSE; }

int PvStderrTerminalWidth(void) {
    struct winsize size = {};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}
