/* The example's setup.exe. The installer unpacks everything into a folder of
   its own and starts setup.exe there; this one "installs" the application
   by copying every other file of that folder into the folder named by the
   environment variable HELLO_INSTALL_DIR, then writes installed.txt there,
   one copied name a line, as the sign that it ran to the end. It never
   replaces a file: one already in that folder is named and left alone. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "setup_system.h"

struct install {
    const char* folder;
    char names[4096]; /* the names copied, one a line */
    size_t used;
    int failures;
};

static int is_setup_exe(const char* name) {
    const char* own = "setup.exe";
    for (; *name && *own; ++name, ++own) {
        char c = *name >= 'A' && *name <= 'Z' ? (char)(*name - 'A' + 'a') : *name;
        if (c != *own) return 0;
    }
    return *name == '\0' && *own == '\0';
}

static void install_one(const char* name, void* context) {
    struct install* install = context;
    char to[4096];
    size_t length = strlen(name);
    if (is_setup_exe(name)) return;
    if (snprintf(to, sizeof to, "%s/%s", install->folder, name) >= (int)sizeof to ||
        install->used + length + 2 > sizeof install->names) {
        fprintf(stderr, "setup.exe: %s: the name is too long\n", name);
        install->failures++;
        return;
    }
    if (copy_new_file(name, to) != 0) {
        fprintf(stderr, "setup.exe: could not copy %s to %s (it may exist already)\n", name, install->folder);
        install->failures++;
        return;
    }
    memcpy(install->names + install->used, name, length);
    install->used += length;
    install->names[install->used++] = '\n';
}

int main(void) {
    struct install install = {0};
    char list[4096];
    FILE* out;
    install.folder = getenv("HELLO_INSTALL_DIR");
    if (!install.folder || !*install.folder) {
        fprintf(stderr, "setup.exe: HELLO_INSTALL_DIR names no folder: nothing installed\n");
        return 2;
    }
    if (for_each_file(install_one, &install) != 0) {
        fprintf(stderr, "setup.exe: cannot read the folder it was started in\n");
        return 1;
    }
    if (install.failures) return 1;
    if (snprintf(list, sizeof list, "%s/installed.txt", install.folder) >= (int)sizeof list ||
        !(out = create_new_file(list))) {
        fprintf(stderr, "setup.exe: cannot write %s/installed.txt\n", install.folder);
        return 1;
    }
    if (fwrite(install.names, 1, install.used, out) != install.used || fclose(out) != 0) {
        fprintf(stderr, "setup.exe: cannot write %s\n", list);
        return 1;
    }
    printf("setup.exe: installed into %s\n", install.folder);
    return 0;
}
