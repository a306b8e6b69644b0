#include "platform/linux/registry_schema.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <tuple>

const char kPvStoreTables[] =
    "CREATE TABLE keys ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"  // never reused: a stale handle cannot meet a new key
    "  parent INTEGER REFERENCES keys(id),"
    "  name BLOB NOT NULL,"
    "  fold BLOB NOT NULL,"
    "  UNIQUE (parent, fold));"
    "CREATE TABLE key_values ("
    "  id INTEGER PRIMARY KEY,"
    "  key INTEGER NOT NULL REFERENCES keys(id),"
    "  name BLOB NOT NULL,"
    "  fold BLOB NOT NULL,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  UNIQUE (key, fold));";

namespace {

// One row of sqlite_master: type, name, table, and the SQL that made it
// (none for the indexes SQLite makes for UNIQUE).
struct SchemaObject {
    std::string type, name, table, sql;
    bool hasSql = false;
    bool operator<(const SchemaObject& other) const {
        return std::tie(type, name, table, hasSql, sql) <
               std::tie(other.type, other.name, other.table, other.hasSql, other.sql);
    }
};

std::string Column(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(statement, column)))
                : std::string();
}

bool IsWordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The SQL without the spacing its writer chose: a run of white space stays
// one space between two words and goes next to punctuation. Our schema has
// no quoted text, where spacing would count, so no text that differs from
// it in more than spacing is taken for it.
std::string Canonical(const std::string& sql) {
    std::string out;
    bool pendingSpace = false;
    for (char c : sql) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            pendingSpace = true;
            continue;
        }
        if (pendingSpace && !out.empty() && IsWordByte(out.back()) && IsWordByte(c)) out += ' ';
        pendingSpace = false;
        out += c;
    }
    return out;
}

int ReadSchema(sqlite3* db, std::set<SchemaObject>& objects) {
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, sql FROM main.sqlite_master", -1, &statement,
                                    nullptr);
    while (result == SQLITE_OK && (result = sqlite3_step(statement)) == SQLITE_ROW) {
        SchemaObject object{Column(statement, 0), Column(statement, 1), Column(statement, 2),
                            Canonical(Column(statement, 3)), sqlite3_column_type(statement, 3) != SQLITE_NULL};
        // Two rows of one name could not both be ours; a set would hide the second.
        if (!objects.insert(object).second) result = SQLITE_CORRUPT;
        else result = SQLITE_OK;
    }
    sqlite3_finalize(statement);
    return result == SQLITE_DONE ? SQLITE_OK : result;
}

// Our schema as this SQLite records it, made once in memory: the stored
// text is what SQLite keeps of the statements, whatever it normalises.
const std::set<SchemaObject>* ExpectedSchema() {
    static const std::set<SchemaObject>* expected = [] {
        sqlite3* db = nullptr;
        auto* objects = new std::set<SchemaObject>();
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK ||
            sqlite3_exec(db, kPvStoreTables, nullptr, nullptr, nullptr) != SQLITE_OK ||
            ReadSchema(db, *objects) != SQLITE_OK)
            objects->clear();
        sqlite3_close(db);
        return objects;
    }();
    return expected->empty() ? nullptr : expected;
}

// A crafted name may hold anything: shown with its bytes beyond printable ASCII as \xNN.
std::string Shown(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (c >= 0x20 && c < 0x7F && c != '"') {
            out += static_cast<char>(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

std::string Describe(const SchemaObject& object) { return Shown(object.type) + " \"" + Shown(object.name) + "\""; }

bool Named(const std::set<SchemaObject>& objects, const SchemaObject& object) {
    for (const SchemaObject& candidate : objects)
        if (candidate.type == object.type && candidate.name == object.name) return true;
    return false;
}

}  // namespace

LONG PvHardenStoreConnection(sqlite3* db) {
    int set = 0;
    if (sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &set) != SQLITE_OK || set != 0 ||
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &set) != SQLITE_OK || set != 1)
        return ERROR_BADDB;
    return ERROR_SUCCESS;
}

LONG PvCheckStoreSchema(sqlite3* db, std::string& reason) {
    const std::set<SchemaObject>* expected = ExpectedSchema();
    if (!expected) return ERROR_NOT_ENOUGH_MEMORY;
    std::set<SchemaObject> found;
    const int result = ReadSchema(db, found);
    if (result == SQLITE_NOMEM) return ERROR_NOT_ENOUGH_MEMORY;
    if (result != SQLITE_OK) {
        reason = "its schema cannot be read";
        return ERROR_BADDB;
    }
    for (const SchemaObject& object : found) {
        if (expected->count(object) != 0) continue;
        reason = "its " + Describe(object) +
                 (Named(*expected, object) ? " differs from a registry store's" : " is no part of a registry store");
        return ERROR_BADDB;
    }
    for (const SchemaObject& object : *expected) {
        if (found.count(object) != 0) continue;
        reason = "it lacks the " + Describe(object) + " of a registry store";
        return ERROR_BADDB;
    }
    return ERROR_SUCCESS;
}
