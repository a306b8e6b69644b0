// The signal module on Windows (signals.h). The installer, a program without
// a console, gets no signal; the tools get a closed console and Ctrl+C,
// which the console ctrl handler below meets on a thread of its own.
#include "platform/signals.h"

#include <windows.h>

#include <cstring>

namespace {

// A slot goes kFree -> kFilling -> kListed, and back to kFree when the file
// is kept; the handler takes a listed one to kTaken for good.
enum SlotState : LONG { kFree, kFilling, kListed, kTaken };

struct ListedFile {
    volatile LONG state;
    char path[MAX_PATH];
};

ListedFile g_listed[PV_MAX_FILES_REMOVED_ON_SIGNAL];
volatile LONG g_lineOpen = 0;

// The files are opened with delete sharing, so the removal takes effect
// when the process lets go of them.
BOOL WINAPI RemoveListedFiles(DWORD) {
    for (ListedFile& file : g_listed)
        if (InterlockedCompareExchange(&file.state, kTaken, kListed) == kListed) DeleteFileA(file.path);
    DWORD written = 0;
    if (InterlockedExchange(&g_lineOpen, 0)) WriteFile(GetStdHandle(STD_ERROR_HANDLE), "\n", 1, &written, nullptr);
    return FALSE;  // the default handler ends the process
}

}  // namespace

void PvStopOnSignals(void) {}
bool PvStopRequested(void) { return false; }
void PvEndByStopSignal(void) {}

void PvRemoveFilesOnSignals(void) {
    static bool asked = false;
    if (asked) return;
    asked = true;
    SetConsoleCtrlHandler(RemoveListedFiles, TRUE);
}

// By name alone on Windows: the files listed there bear names made at random
// and are held open until they leave the list.
int PvRemoveOnSignal(LPCSTR path, const PvFileId*) {
    const size_t length = std::strlen(path);
    if (length >= MAX_PATH) return -1;
    for (int ticket = 0; ticket < PV_MAX_FILES_REMOVED_ON_SIGNAL; ++ticket) {
        ListedFile& file = g_listed[ticket];
        if (InterlockedCompareExchange(&file.state, kFilling, kFree) != kFree) continue;
        std::memcpy(file.path, path, length + 1);
        InterlockedExchange(&file.state, kListed);
        return ticket;
    }
    return -1;
}

void PvRecordOnSignal(int, const PvFileId&) {}

void PvKeepOnSignal(int ticket) {
    if (ticket < 0 || ticket >= PV_MAX_FILES_REMOVED_ON_SIGNAL) return;
    InterlockedCompareExchange(&g_listed[ticket].state, kFree, kListed);
}

void PvEndLineOnSignal(bool open) { InterlockedExchange(&g_lineOpen, open ? 1 : 0); }
