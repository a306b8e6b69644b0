/*
 * Turns the wait variable's text into milliseconds, or a message for the caller, and counts such a
 * bound down on the steady clock, so that setting the system time neither stretches nor cuts it.
 */
#include "registry/registry_wait.h"

#include <cstdlib>

#include "common/shown_text.h"

const char REGISTRY_WAIT_VARIABLE[] = "PAGEVINE_REGSHELL_WAIT";

namespace {

const DWORD kDefaultWaitSeconds = 30;
const DWORD kMaxWaitSeconds = 3600;

}  // namespace

BOOL ReadRegistryWait(DWORD& milliseconds, std::string& problem) {
    const char* text = std::getenv(REGISTRY_WAIT_VARIABLE);
    if (!text || !*text) {
        milliseconds = kDefaultWaitSeconds * 1000;
        return TRUE;
    }
    DWORD seconds = 0;
    for (const char* p = text; *p; ++p) {
        // Checking the bound after each digit keeps the product small: at most 3600 * 10 + 9, far
        // from overflow. "3601" passes 360, then fails at 3601.
        if (*p < '0' || *p > '9' || (seconds = seconds * 10 + static_cast<DWORD>(*p - '0')) > kMaxWaitSeconds) {
            problem = std::string(REGISTRY_WAIT_VARIABLE) + "=\"" + ShowName(text) + "\" is not a number of seconds from 0 to " +
                      std::to_string(kMaxWaitSeconds);
            return FALSE;
        }
    }
    milliseconds = seconds * 1000;
    return TRUE;
}

CRegistryWaitDeadline::CRegistryWaitDeadline(DWORD milliseconds)
    : m_end(std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds)) {}

DWORD CRegistryWaitDeadline::Left() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_end - std::chrono::steady_clock::now());
    // Past the end the count is negative, and the cast would make it a huge wait.
    return left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
}
