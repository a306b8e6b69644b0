// Kernel objects of the Linux port: every HANDLE points to one of these.
#pragma once

#include <dirent.h>
#include <errno.h>
#include <sys/types.h>

#include <string>

#include "platform/platform.h"

struct PvHandle {
    virtual ~PvHandle() = default;
};

struct PvFileHandle : PvHandle {
    int fd = -1;
    std::string path;
    ~PvFileHandle() override;
};

struct PvMutexHandle : PvHandle {
    int fd = -1;  // holds the lock for as long as the process lives
    ~PvMutexHandle() override;
};

struct PvProcessHandle : PvHandle {
    pid_t pid = -1;
    bool reaped = false;
    int exitCode = 0;
    ~PvProcessHandle() override;
};

struct PvThreadHandle : PvHandle {};

struct PvFindHandle : PvHandle {
    DIR* dir = nullptr;
    std::string pattern;
    ~PvFindHandle() override;
};

// The Win32 error code closest to an errno value.
DWORD PvErrorFromErrno(int error);

// Sets the last error and returns `result`.
template <typename T>
T PvFail(DWORD error, T result) {
    SetLastError(error);
    return result;
}

// Sets the last error from errno and returns `result`.
template <typename T>
T PvFailWithErrno(T result) {
    return PvFail(PvErrorFromErrno(errno), result);
}
