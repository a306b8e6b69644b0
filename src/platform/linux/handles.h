// Kernel objects of the Linux port: every HANDLE points to one of these.
#pragma once

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/platform.h"
#include "platform/safe_files.h"

#include <memory>

struct PvFileHandle;

struct PvHandle {
    virtual ~PvHandle() = default;
    // Cheaper than a dynamic_cast on every read and write.
    virtual PvFileHandle* AsFileHandle() { return nullptr; }
};

struct PvFileHandle : PvHandle {
    int fd = -1;
    std::string path;
    // Read-only handles read ahead in large pieces and hand out small reads
    // from here, so reading a file 4 KiB at a time costs one system call per
    // piece instead of one per 4 KiB. Seeking drops what is buffered, and the
    // first read after a seek reads only what it asks for: reading ahead pays
    // off for a run of reads, not for a walk of seeks and small reads.
    bool readAhead = false;
    bool sequential = false;
    // Opened for writing: its close may report writes the system deferred.
    bool writes = false;
    std::unique_ptr<unsigned char[]> buffer;
    size_t bufferPos = 0;
    size_t bufferEnd = 0;
    ~PvFileHandle() override;
    PvFileHandle* AsFileHandle() override { return this; }
};

struct PvMutexHandle : PvHandle {
    int fd = -1;  // holds the lock for as long as the process lives
    int homeFd = -1;  // the same lock in the home's place, where that was made
    // A "Global\" mutex: taken by waiting, given back by ReleaseMutex.
    bool waitable = false;
    bool held = false;
    ~PvMutexHandle() override;
};

struct PvProcessHandle : PvHandle {
    pid_t pid = -1;
    bool reaped = false;
    ~PvProcessHandle() override;
};

struct PvThreadHandle : PvHandle {};

struct PvFindHandle : PvHandle {
    DIR* dir = nullptr;
    std::string pattern;
    ~PvFindHandle() override;
};

// A "Global\" mutex: the lock file beside the registry store for `name`
// (without its namespace), opened but not taken; null with the last error
// set when it cannot be opened safely.
HANDLE PvOpenStoreMutex(const char* name);
// Takes it, waiting up to `milliseconds`: WAIT_OBJECT_0, WAIT_TIMEOUT or
// WAIT_FAILED.
DWORD PvWaitForStoreMutex(PvMutexHandle& mutex, DWORD milliseconds);

// The user's private folder (linux_private_folder.cpp), made when missing:
// its descriptor, with its path in `path`; -1 with the last error set when
// there is none to be had.
int PvOpenPrivateFolder(std::string& path);
// The place in the home (<home>/.cache/pagevine) when it has been made and
// is the user's private folder; -1 otherwise. Nothing is made.
int PvOpenHomePrivateFolderIfMade();
// The identity GetFileInformationByHandle gives the file `info` describes,
// for comparing with one read from a handle.
PvFileId PvIdentityOf(const struct stat& info);

// The Win32 error code closest to an errno value.
DWORD PvErrorFromErrno(int error);

// Sets the last error and returns `result`.
template <typename T>
T PvFail(DWORD error, T result) {
    SetLastError(error);
    return result;
}

// Remembers `number` as the errno behind the code `code`, for
// PvErrorText; PvNotedErrno gives it back, 0 when none was noted.
void PvNoteErrno(DWORD code, int number);
int PvNotedErrno(DWORD code);

// Sets the last error from errno and returns `result`.
template <typename T>
T PvFailWithErrno(T result) {
    const int number = errno;
    const DWORD code = PvErrorFromErrno(number);
    SetLastError(code);
    PvNoteErrno(code, number);
    return result;
}

// The mechanism behind PvStopOnSignals (signals.h, linux_signals.cpp): the
// child being waited for gets the signals meant for the program; a signal
// that came before the child existed is passed on at once.
void PvForwardSignalsTo(pid_t child);
// Ends that, before the child is reaped and its pid may be reused.
void PvStopForwardingTo(pid_t child);
// The signals the program ignores for its own sake (SIGPIPE, SIGXFSZ) that a
// child must get back with their default action: an ignored signal stays
// ignored across exec.
void PvChildSignalDefaults(sigset_t* set);
