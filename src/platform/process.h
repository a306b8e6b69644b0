// Processes and the single-instance lock: the program's own module, named
// mutexes, starting a program and waiting for it, and stopping a run on the
// signals that ask a program to stop.
//
// Named mutexes on the Linux port: a plain or "Local\" name is a lock of
// the user (the installer's single-instance lock, taken as it is created);
// a "Global\" name is shared by everyone who uses the registry store, as
// Windows' global names are by every user of the machine: a lock file
// beside the store, taken by WaitForSingleObject and given back by
// ReleaseMutex.
#pragma once

#include "platform/types.h"

#ifdef _WIN32

#include <windows.h>

#else  // the Linux port

typedef struct _STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;

typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_FAILED 0xFFFFFFFFu
#define WAIT_ABANDONED 0x80u
#define WAIT_TIMEOUT 258u
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
BOOL ReleaseMutex(HANDLE mutex);
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
HMODULE GetModuleHandleA(LPCSTR name);

BOOL CreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD flags,
                    LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION processInformation);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
void Sleep(DWORD milliseconds);
DWORD GetCurrentProcessId(void);

#endif  // _WIN32

// Stopping a run on the signals that ask a program to stop, for a program
// that asks for it: on Linux every signal whose default action ends a program
// and that can be caught, sent by whoever (one the program was started with
// ignored, as a script's background job is, stays ignored; a fault of the
// program itself is none). SIGPIPE and SIGXFSZ are ignored instead, so that
// writes to a closed pipe or past a file-size limit fail like any other;
// programs started meanwhile get them back with their default action.
// Once such a signal came, the calls that make progress (creating, reading
// and writing files, making folders, starting programs) fail with
// ERROR_OPERATION_ABORTED, so the run leaves by its failure path and its
// clean-up runs; clean-up calls still work. A program started and waited for
// meanwhile is passed the signal. Windows sends a program without a console,
// as the installer is, no such signal: there nothing is set up and no stop
// is ever requested.
void PvStopOnSignals(void);
// Whether a stop signal came.
bool PvStopRequested(void);
// Ends the process by the stop signal that came, as the signal's default
// action ends it, so that a calling shell learns the run was interrupted
// rather than done. Returns when none came, the signals given back the
// actions they had before PvStopOnSignals. For the program's very end.
void PvEndByStopSignal(void);
