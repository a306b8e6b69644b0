// The objects a registry store holds, and the check that a store holds
// exactly those. A store is a file anyone may hand the tools (a copy, a
// download, a folder shared with others), and SQLite runs what a database
// defines: a trigger runs on the tools' own writes (one that rewrites every
// verb's command as it is written, or quietly drops deletions), a view or an
// index may call functions. So a store is used only when its schema is
// ours, object for object and word for word, and every connection runs the
// schema's own code as untrusted.
#pragma once

#include <string>

#include "platform/types.h"

struct sqlite3;

// The tables of a store, as made.
extern const char kPvStoreTables[];

// Sets a new connection so that nothing in a database's schema runs
// functions with side effects, and the schema cannot be changed behind
// SQLite's back. Before anything else on it.
LONG PvHardenStoreConnection(sqlite3* db);

// ERROR_SUCCESS when the database's schema is exactly ours; ERROR_BADDB,
// with the first object that differs in `reason`, otherwise.
LONG PvCheckStoreSchema(sqlite3* db, std::string& reason);
