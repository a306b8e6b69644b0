/* setup_system.h on POSIX systems. */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "setup_system.h"

int for_each_file(void (*each)(const char* name, void* context), void* context) {
    DIR* folder = opendir(".");
    struct dirent* entry;
    struct stat status;
    if (!folder) return -1;
    errno = 0;
    /* readdir returns NULL both at the end and on an error, and only errno tells them apart. It is
       cleared before each call because lstat or the callback may have set it. */
    while ((entry = readdir(folder)) != NULL) {
        /* lstat does not follow links, so a symbolic link is passed over. */
        if (lstat(entry->d_name, &status) == 0 && S_ISREG(status.st_mode)) each(entry->d_name, context);
        errno = 0;
    }
    /* Taken before closedir, which may change errno. */
    int failed = errno != 0;
    closedir(folder);
    return failed ? -1 : 0;
}

int copy_new_file(const char* from, const char* to) {
    char buffer[65536];
    struct stat status;
    ssize_t got = 0;
    /* Refuses a link at the final name; fstat then reads the mode from this open file, not from
       the name again. */
    int in = open(from, O_RDONLY | O_NOFOLLOW);
    if (in < 0) return -1;
    /* O_EXCL: never a file that exists, nor through a link left there. */
    int out = fstat(in, &status) == 0 ? open(to, O_WRONLY | O_CREAT | O_EXCL, status.st_mode & 0777) : -1;
    if (out < 0) {
        close(in);
        return -1;
    }
    while ((got = read(in, buffer, sizeof buffer)) > 0) {
        /* A short write counts as a failure. */
        if (write(out, buffer, (size_t)got) != got) {
            got = -1;
            break;
        }
    }
    close(in);
    /* Some file systems report a failed write only at close. */
    if (close(out) != 0) got = -1;
    return got < 0 ? -1 : 0;
}

FILE* create_new_file(const char* to) {
    int out = open(to, O_WRONLY | O_CREAT | O_EXCL, 0644);
    FILE* file = out < 0 ? NULL : fdopen(out, "wb");
    if (out >= 0 && !file) close(out);
    return file;
}
