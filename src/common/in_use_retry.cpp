#include "common/in_use_retry.h"

#include "platform/process.h"

namespace {

// About five seconds in all: enough for a scanner to look at a new program,
// short enough that a file held for good is reported while the user waits.
const DWORD SFX_IN_USE_FIRST_PAUSE_MS = 50;
const DWORD SFX_IN_USE_LONGEST_PAUSE_MS = 1000;
const DWORD SFX_IN_USE_LIMIT_MS = 5000;

void SystemPause(DWORD milliseconds) { Sleep(milliseconds); }

}  // namespace

CInUseRetry::CInUseRetry(PauseFunction pause)
    : m_pause(pause != nullptr ? pause : SystemPause), m_next(SFX_IN_USE_FIRST_PAUSE_MS) {}

bool CInUseRetry::IsInUse(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

bool CInUseRetry::Pause() {
    if (m_waited >= SFX_IN_USE_LIMIT_MS) return false;
    DWORD pause = m_next;
    if (pause > SFX_IN_USE_LIMIT_MS - m_waited) pause = SFX_IN_USE_LIMIT_MS - m_waited;
    m_pause(pause);
    m_waited += pause;
    m_next = m_next * 2 < SFX_IN_USE_LONGEST_PAUSE_MS ? m_next * 2 : SFX_IN_USE_LONGEST_PAUSE_MS;
    return true;
}
