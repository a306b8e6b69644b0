#include "registry/registry_wait.h"

#include <cstdlib>

const char REGISTRY_WAIT_VARIABLE[] = "PAGEVINE_REGSHELL_WAIT";

namespace {

const DWORD kDefaultWaitSeconds = 30;
const DWORD kMaxWaitSeconds = 3600;

// The value as the tools show untrusted text: a control byte as \xNN, so
// that a line break in it cannot forge a line of the message.
std::string Shown(const char* text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char* p = text; *p; ++p) {
        const unsigned char byte = static_cast<unsigned char>(*p);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

BOOL ReadRegistryWait(DWORD& milliseconds, std::string& problem) {
    const char* text = std::getenv(REGISTRY_WAIT_VARIABLE);
    if (!text || !*text) {
        milliseconds = kDefaultWaitSeconds * 1000;
        return TRUE;
    }
    DWORD seconds = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || (seconds = seconds * 10 + static_cast<DWORD>(*p - '0')) > kMaxWaitSeconds) {
            problem = std::string(REGISTRY_WAIT_VARIABLE) + "=\"" + Shown(text) + "\" is not a number of seconds from 0 to " +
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
    return left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
}
