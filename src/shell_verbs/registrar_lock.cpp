#include "shell_verbs/registrar_lock.h"

#include "platform/process.h"
#include "shell_verbs/registrar_names.h"

CRegistrarLock::~CRegistrarLock() {
    if (m_held) ReleaseMutex(m_mutex);
    if (m_mutex) CloseHandle(m_mutex);
}

CRegistrarLock::Result CRegistrarLock::Take(DWORD milliseconds) {
    if (!m_mutex) m_mutex = CreateMutexA(nullptr, FALSE, registrar_names::REGISTRY_LOCK_NAME);
    if (!m_mutex) {
        m_error = GetLastError();
        return LOCK_FAILED;
    }
    switch (WaitForSingleObject(m_mutex, milliseconds)) {
        // An abandoned lock is taken all the same: its holder died, and every
        // command completes what a killed one left when it is run again.
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:
            m_held = true;
            return LOCK_TAKEN;
        case WAIT_TIMEOUT:
            return LOCK_TIMED_OUT;
        default:
            m_error = GetLastError();
            return LOCK_FAILED;
    }
}
