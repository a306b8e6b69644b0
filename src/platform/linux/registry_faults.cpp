// The tests' fault seams of the Linux registry (registry_faults.h); built
// only into test programs, never into the platform library.
#include "platform/linux/registry_faults.h"

#include <signal.h>

#include <cstdlib>

void PvRegistryWriteCommitted() {
    static const long stopAfter = [] {
        const char* text = std::getenv("PAGEVINE_REGISTRY_STOP_AFTER");
        return text && *text ? std::strtol(text, nullptr, 10) : 0L;
    }();
    static long written = 0;
    if (stopAfter > 0 && ++written >= stopAfter) raise(SIGKILL);
}

bool PvRegistryWriteRefused() {
    static const long failAfter = [] {
        const char* text = std::getenv("PAGEVINE_REGISTRY_FAIL_AFTER");
        return text && *text ? std::strtol(text, nullptr, 10) : 0L;
    }();
    static long attempted = 0;
    return failAfter > 0 && ++attempted > failAfter;
}
