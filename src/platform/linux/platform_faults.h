// One point at the top of every call of the Linux platform where the tests
// make that call fail as the system can make it fail: no space, no memory,
// too many open files, a busy object or program file, access denied, or an
// interrupted system call. What every program links
// (platform_no_faults.cpp) never fails a call there. The test programs that
// walk a run through every such failure (pagevine_sfx_faults,
// pagevine_pack_faults) link the object library pagevine_platform_faults
// instead (platform_faults.cpp), whose definition the linker takes before
// the platform library's; there
//   PAGEVINE_PLATFORM_FAULT=N:ERRNO  fails the Nth call that can meet ERRNO
//                                    (ENOSPC, ENOMEM, EMFILE, EBUSY, ETXTBSY,
//                                    EACCES or EINTR) with it, once,
//   PAGEVINE_PLATFORM_FAULT_LOG=FILE appends to FILE the call that failed and,
//                                    at the end, how many calls could have.
// The shipped programs carry neither name and read no such variable.
#pragma once

#include <errno.h>

#include "platform/linux/handles.h"

// The failures a call can meet, one bit each.
enum PvFaultKind : unsigned {
    PV_FAULT_NO_SPACE = 1u << 0,        // ENOSPC
    PV_FAULT_NO_MEMORY = 1u << 1,       // ENOMEM
    PV_FAULT_TOO_MANY_FILES = 1u << 2,  // EMFILE
    PV_FAULT_BUSY = 1u << 3,            // EBUSY
    PV_FAULT_TEXT_BUSY = 1u << 4,       // ETXTBSY
    PV_FAULT_DENIED = 1u << 5,          // EACCES
    // EINTR, only for calls whose system calls can be interrupted: they
    // retry it, so it must never surface as a failure.
    PV_FAULT_INTERRUPTED = 1u << 6,
};

// The errno value the call `call`, which can meet `kinds`, is to fail with
// now; 0 to go on.
int PvPlatformFault(const char* call, unsigned kinds);

// At the top of a call that fails by returning `failed` with the last error
// set: an injected failure is reported as that of its first system call.
#define PV_PLATFORM_CALL(kinds, failed)                                  \
    do {                                                                 \
        if (const int pvInjected = PvPlatformFault(__func__, (kinds))) { \
            errno = pvInjected;                                          \
            return PvFailWithErrno(failed);                              \
        }                                                                \
    } while (0)

// The same for a call that retries an interrupted system call: EINTR is
// handed back (for its first system call to see) instead of failing it.
#define PV_PLATFORM_CALL_RETRYING(kinds, failed, interrupted)                    \
    int interrupted = PvPlatformFault(__func__, (kinds) | PV_FAULT_INTERRUPTED); \
    do {                                                                         \
        if (interrupted != 0 && interrupted != EINTR) {                          \
            errno = interrupted;                                                 \
            return PvFailWithErrno(failed);                                      \
        }                                                                        \
    } while (0)
