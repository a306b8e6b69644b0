// Process calls of the Linux port.
#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/linux/handles.h"

extern char** environ;

PvProcessHandle::~PvProcessHandle() {
    // A child nobody waits for any more gets no signals passed on.
    PvStopForwardingTo(pid);
}

BOOL CreateProcessA(LPCSTR application, LPSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                    LPVOID, LPCSTR currentDirectory, LPSTARTUPINFOA, LPPROCESS_INFORMATION information) {
    // No shell and no arguments: the program alone, as the command line is empty.
    if (application == nullptr || information == nullptr) return PvFail(ERROR_INVALID_PARAMETER, FALSE);
    // A run asked to stop starts nothing more.
    if (PvStopRequested()) return PvFail(ERROR_OPERATION_ABORTED, FALSE);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (currentDirectory) posix_spawn_file_actions_addchdir_np(&actions, currentDirectory);
    char* argv[] = {const_cast<char*>(application), nullptr};
    pid_t pid = -1;
    int error = posix_spawn(&pid, application, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return PvFail(PvErrorFromErrno(error), FALSE);
    PvForwardSignalsTo(pid);
    auto* process = new PvProcessHandle;
    process->pid = pid;
    information->hProcess = process;
    information->hThread = new PvThreadHandle;
    information->dwProcessId = static_cast<DWORD>(pid);
    information->dwThreadId = static_cast<DWORD>(pid);
    return TRUE;
}

void Sleep(DWORD milliseconds) {
    timespec pause = {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return PvFail(ERROR_INVALID_HANDLE, WAIT_FAILED);
    auto* mutex = dynamic_cast<PvMutexHandle*>(static_cast<PvHandle*>(handle));
    if (mutex && mutex->waitable) return PvWaitForStoreMutex(*mutex, milliseconds);
    auto* process = dynamic_cast<PvProcessHandle*>(static_cast<PvHandle*>(handle));
    if (!process) return WAIT_OBJECT_0;  // a mutex nobody owns is signalled
    if (process->reaped) return WAIT_OBJECT_0;
    // Waited for without reaping it first: until it is reaped its pid stays
    // its own, so a signal passed on meanwhile cannot reach another process.
    siginfo_t ended;
    int waited;
    do waited = waitid(P_PID, static_cast<id_t>(process->pid), &ended, WEXITED | WNOWAIT);
    while (waited < 0 && errno == EINTR);
    if (waited < 0) return PvFailWithErrno(WAIT_FAILED);
    PvStopForwardingTo(process->pid);
    pid_t done;
    do done = waitpid(process->pid, nullptr, 0);
    while (done < 0 && errno == EINTR);
    if (done < 0) return PvFailWithErrno(WAIT_FAILED);
    process->reaped = true;
    return WAIT_OBJECT_0;
}

DWORD GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }
