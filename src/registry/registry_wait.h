// How long a command that changes the registry waits for another to finish:
// PAGEVINE_REGSHELL_WAIT seconds, for the registrar's lock and the registry's
// own alike, so that one bound holds whichever the other command holds.
#pragma once

#include <chrono>
#include <string>

#include "platform/types.h"

// The variable's name, for messages.
extern const char REGISTRY_WAIT_VARIABLE[];

// The wait in milliseconds: the default when the variable is unset or
// empty. FALSE, with `problem` naming the value, when it is not a whole
// number of seconds within the bound; a misspelt wait must not silently
// become another.
BOOL ReadRegistryWait(DWORD& milliseconds, std::string& problem);

// One bound for the waits of one command, one after another (the
// registrar's lock, then the registry's own): each is given what is left of
// it, so that a command held by both still waits no longer than the bound.
class CRegistryWaitDeadline {
public:
    // The bound of `milliseconds`, from now.
    explicit CRegistryWaitDeadline(DWORD milliseconds);
    // What is left of it; 0 once it has passed.
    DWORD Left() const;

private:
    std::chrono::steady_clock::time_point m_end;
};
