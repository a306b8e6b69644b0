// The files a new registry store is built in before it is linked into
// place: "<store>.new-<16 hex digits>" (the store's name cut short where
// that would pass a name's limit), and SQLite's "-wal", "-shm" and
// "-journal" beside it. Its maker holds an flock on the file from before
// the file has that name (O_TMPFILE, then linkat; a moment after it, where
// the file system has no O_TMPFILE) until the name is gone,
// so such a file that no process holds was left by one that died: killed
// outright, a crash, a power cut. A later command that may change the store
// removes those.
#pragma once

#include <string>

// The files SQLite makes beside a database while it writes it.
const char* const kPvSqliteSuffixes[] = {"-wal", "-shm", "-journal"};

// A new empty file, locked, under a new building name beside `path`
// (returned in `building`); the descriptor, or -1 with errno set. The lock
// goes with the descriptor: close it only once the name is gone.
int PvCreateStoreBuilding(const std::string& path, std::string& building);

// Removes the buildings of the store at `path` that no process holds, and
// SQLite's files beside them; only plain files of this user.
void PvRemoveStoreOrphans(const std::string& path);
