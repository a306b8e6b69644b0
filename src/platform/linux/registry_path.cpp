/*
 * Works out the store's path from environment variables, with the password database as the last
 * resort for the home folder; it neither creates nor checks anything at that path.
 */
#include "platform/linux/registry_path.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

std::string PvRegistryStorePath() {
    const char* chosen = getenv("PAGEVINE_REGISTRY");
    if (chosen && *chosen) return chosen;
    const char* state = getenv("XDG_STATE_HOME");
    std::string base;
    // A relative XDG_STATE_HOME counts as unset.
    if (state && state[0] == '/') {
        base = state;
    } else {
        const char* home = getenv("HOME");
        if (!home || !*home) {
            const struct passwd* user = getpwuid(getuid());
            home = user ? user->pw_dir : nullptr;
        }
        if (!home || !*home) return std::string();
        base = std::string(home) + "/.local/state";
    }
    return base + "/pagevine/registry.sqlite3";
}

