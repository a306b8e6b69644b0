/* What the example's setup.exe needs of the system: one source file for
   POSIX systems, one for Windows, chosen by CMakeLists.txt. */
#ifndef SETUP_SYSTEM_H
#define SETUP_SYSTEM_H

#include <stdio.h>

/* Calls each(name, context) for every regular file in the current folder;
   0 when the folder was read to its end, -1 when it could not be. */
int for_each_file(void (*each)(const char* name, void* context), void* context);

/* Copies the file FROM to TO, which must not exist yet; 0 when done. */
int copy_new_file(const char* from, const char* to);

/* A new file TO for writing; NULL when it exists already or cannot be made. */
FILE* create_new_file(const char* to);

#endif
