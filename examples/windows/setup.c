/* The example payload's setup.exe for a Windows installer: a real Windows
   program where examples/payload has a shell script. It tells the user where
   the installer started it and which files came with it; it installs
   nothing. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#define TEXT_SIZE 2048

/* Appends "  NAME\n" for each file beside this program, as far as it fits. */
static void list_files(char* text, size_t size) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("*", &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        size_t used = strlen(text);
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && used < size)
            _snprintf(text + used, size - used - 1, "  %s\n", found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    char folder[MAX_PATH] = "";
    char text[TEXT_SIZE] = "";
    (void)instance;
    (void)previous;
    (void)commandLine;
    (void)show;
    if (!GetCurrentDirectoryA(sizeof folder, folder)) strcpy(folder, "(unknown)");
    _snprintf(text, sizeof text - 1, "Pagevine 10 setup runs in %s with these files:\n", folder);
    list_files(text, sizeof text);
    strncat(text, "Nothing is installed: this is an example.", sizeof text - strlen(text) - 1);
    MessageBoxA(NULL, text, "Pagevine 10 Setup", MB_OK | MB_ICONINFORMATION);
    return 0;
}
