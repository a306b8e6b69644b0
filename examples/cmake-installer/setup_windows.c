/* setup_system.h on Windows: the ANSI calls, names in the system's code
   page (the one the installer stored them in). */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "setup_system.h"

int for_each_file(void (*each)(const char* name, void* context), void* context) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("*", &found);
    if (search == INVALID_HANDLE_VALUE) return -1;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) each(found.cFileName, context);
    } while (FindNextFileA(search, &found));
    DWORD error = GetLastError();
    FindClose(search);
    return error == ERROR_NO_MORE_FILES ? 0 : -1;
}

int copy_new_file(const char* from, const char* to) {
    return CopyFileA(from, to, TRUE) ? 0 : -1; /* TRUE: fail when TO exists */
}

FILE* create_new_file(const char* to) {
    int out = _open(to, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    FILE* file = out < 0 ? NULL : _fdopen(out, "wb");
    if (out >= 0 && !file) _close(out);
    return file;
}
