// The check that a store's rows agree with each other. The schema check
// (registry_schema.h) vouches for the tables, not for what is in them: a
// crafted store may hold a key whose fold is not its name's (a lookup
// finds another row, or none, and a write then makes a second key of one
// name), a key below a key that does not exist or below itself (it
// vanishes from every walk), a second root or a root renamed, two rows of
// one name below one parent, or an index that no longer matches its table
// (a lookup through it answers from a row the table does not hold there).
// Any of these is damage, told by naming the row; a store is used only
// after one pass over it that is linear in its rows (sorting aside).
#pragma once

#include <functional>
#include <string>

#include "platform/types.h"

struct sqlite3;

// How the store's names fold; none when the folds cannot be judged (a
// store of the oldest version, folded in the code page of each writer).
using PvStoreFold = std::function<std::string(const std::string&)>;

// ERROR_SUCCESS when every row agrees; ERROR_REGISTRY_CORRUPT with the row
// and what is wrong with it in `damage`; another error when the rows could
// not be read. Inside a transaction of the caller's.
LONG PvCheckStoreRows(sqlite3* db, const PvStoreFold& fold, std::string& damage);
