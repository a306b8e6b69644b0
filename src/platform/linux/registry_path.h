// Where the Linux registry's store lives: the file $PAGEVINE_REGISTRY names,
// else ${XDG_STATE_HOME:-~/.local/state}/pagevine/registry.sqlite3. Kept
// apart from the store itself, so that what needs only the path (the
// store's lock) does not bring SQLite into programs that have no registry.
#pragma once

#include <string>

// Empty when no home folder can be found.
std::string PvRegistryStorePath();
