// Another program in the Wine tests of the installer, doing what a virus
// scanner does to its files meanwhile:
//   hold_probe hold PATH MILLISECONDS MARKER
//     waits for PATH, opens it without sharing as soon as it can, writes
//     MARKER once it holds it, holds it that long and lets it go.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

const DWORD kWaitLimitMs = 60000;

int Hold(const char* path, DWORD milliseconds, const char* marker) {
    HANDLE file = INVALID_HANDLE_VALUE;
    // Tried every millisecond: the installer has the file open while it
    // writes it, and the hold is to begin the moment it lets go.
    for (DWORD start = GetTickCount(); GetTickCount() - start < kWaitLimitMs; Sleep(1)) {
        file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold_probe: never opened %s\n", path);
        return 1;
    }
    HANDLE mark = CreateFileA(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
    Sleep(milliseconds);
    CloseHandle(file);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "hold") == 0)
        return Hold(argv[2], static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)), argv[4]);
    std::fprintf(stderr, "usage: hold_probe hold PATH MILLISECONDS MARKER\n");
    return 64;
}
