// Another program in the Wine tests of the installer, doing what a virus
// scanner or the user may do to its files meanwhile:
//   hold_probe hold PATH MILLISECONDS MARKER
//     waits for PATH, opens it without sharing as soon as it can, writes
//     MARKER once it holds it, holds it that long and lets it go;
//   hold_probe move FROM TO
//     renames FROM to TO: exit code 0 when it moved, 2 when refused.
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

int Move(const char* from, const char* to) {
    if (MoveFileA(from, to)) return 0;
    std::fprintf(stderr, "hold_probe: %s not moved: error %lu\n", from, static_cast<unsigned long>(GetLastError()));
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "hold") == 0)
        return Hold(argv[2], static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)), argv[4]);
    if (argc == 4 && std::strcmp(argv[1], "move") == 0) return Move(argv[2], argv[3]);
    std::fprintf(stderr, "usage: hold_probe hold PATH MILLISECONDS MARKER | move FROM TO\n");
    return 64;
}
