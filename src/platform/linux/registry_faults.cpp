// The tests' fault seams of the Linux registry (registry_faults.h); built
// only into test programs, never into the platform library.
#include "platform/linux/registry_faults.h"

#include <signal.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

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

void PvRegistryStoreMaking(const char* moment) {
    const char* wanted = std::getenv("PAGEVINE_REGISTRY_SIGNAL_AT");
    const char* colon = wanted ? std::strchr(wanted, ':') : nullptr;
    if (!colon || std::strncmp(wanted, moment, static_cast<size_t>(colon - wanted)) != 0 ||
        std::strlen(moment) != static_cast<size_t>(colon - wanted))
        return;
    // As another process's kill would, not a fault of this one.
    kill(getpid(), static_cast<int>(std::strtol(colon + 1, nullptr, 10)));
}
