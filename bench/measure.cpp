// Runs a command and prints its wall time, CPU time and peak resident memory:
//   measure OUT_FILE COMMAND [ARG...]
// OUT_FILE gets one line "wall_s user_s sys_s maxrss_kib"; the command's exit
// code is passed on. Finer than GNU time's 10 ms, which the 1 MiB runs need.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdio>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: measure OUT_FILE COMMAND [ARG...]\n");
        return 2;
    }
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid;
    if (posix_spawnp(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
        std::perror(argv[2]);
        return 127;
    }
    int status = 0;
    rusage usage = {};
    // wait4 counts the command and every descendant it waited for; the peak
    // memory is the largest of them, not their sum.
    if (wait4(pid, &status, 0, &usage) < 0) return 127;
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double wall = (end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
    FILE* out = std::fopen(argv[1], "w");
    if (!out) return 127;
    std::fprintf(out, "%.6f %.6f %.6f %ld\n", wall, usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6,
                 usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6, usage.ru_maxrss);
    std::fclose(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
