#include "platform/linux/store_rows.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/registry_store.h"

namespace {

// Both tables read twice, in one order: from the table itself and from the
// index of its UNIQUE constraint (the schema check vouches for its name).
// Row for row the two must agree, or lookups through the index answer from
// rows the table does not hold there.
const char kSqlKeyRows[] = "SELECT id, parent, fold, name FROM keys NOT INDEXED ORDER BY parent, fold, id";
const char kSqlKeyIndex[] =
    "SELECT id, parent, fold FROM keys INDEXED BY sqlite_autoindex_keys_1 ORDER BY parent, fold, id";
const char kSqlValueRows[] = "SELECT id, key, fold, name FROM key_values NOT INDEXED ORDER BY key, fold, id";
const char kSqlValueIndex[] =
    "SELECT id, key, fold FROM key_values INDEXED BY sqlite_autoindex_key_values_1 ORDER BY key, fold, id";
const char kSqlKeyName[] = "SELECT name FROM keys WHERE id = ?1";
const char kSqlValueName[] = "SELECT name FROM key_values WHERE id = ?1";

const char* const kRootNames[] = {nullptr, "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};

std::string Bytes(sqlite3_stmt* statement, int column) {
    const void* bytes = sqlite3_column_blob(statement, column);
    const int size = sqlite3_column_bytes(statement, column);
    return bytes ? std::string(static_cast<const char*>(bytes), static_cast<size_t>(size)) : std::string();
}

// A name from a crafted row, shown with its control bytes and quotes as \xNN.
std::string Shown(const std::string& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F && c != '"') {
            out += c;
        } else {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

// One row of either table: its id, its owner (a key's parent, a value's
// key) and its fold, with the owner's and fold's storage classes.
struct Row {
    int64_t id = 0;
    int ownerType = SQLITE_NULL;
    int64_t owner = 0;
    int foldType = SQLITE_NULL;
    std::string fold;
    int nameType = SQLITE_NULL;
    std::string name;  // read from the table only

    void Read(sqlite3_stmt* statement, bool withName) {
        id = sqlite3_column_int64(statement, 0);
        ownerType = sqlite3_column_type(statement, 1);
        owner = sqlite3_column_int64(statement, 1);
        foldType = sqlite3_column_type(statement, 2);
        fold = Bytes(statement, 2);
        if (withName) {
            nameType = sqlite3_column_type(statement, 3);
            name = Bytes(statement, 3);
        }
    }
    bool SameEntry(const Row& other) const {
        return id == other.id && ownerType == other.ownerType && owner == other.owner &&
               foldType == other.foldType && fold == other.fold;
    }
    bool SameOwner(const Row& other) const {
        return ownerType == SQLITE_INTEGER && other.ownerType == SQLITE_INTEGER && owner == other.owner;
    }
    bool SameName(const Row& other) const { return SameOwner(other) && fold == other.fold; }
};

// A statement finalised when it goes.
class Query {
public:
    Query(sqlite3* db, const char* sql) { m_result = sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr); }
    ~Query() { sqlite3_finalize(m_statement); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    // SQLITE_ROW while there are rows, SQLITE_DONE at the end, else an error.
    int Step() { return m_result == SQLITE_OK ? sqlite3_step(m_statement) : m_result; }
    sqlite3_stmt* Get() const { return m_statement; }

private:
    sqlite3_stmt* m_statement = nullptr;
    int m_result;
};

class RowCheck {
public:
    RowCheck(sqlite3* db, const PvStoreFold& fold, std::string& damage) : m_db(db), m_fold(fold), m_damage(damage) {}
    LONG Run() {
        LONG error = Table(kSqlKeyRows, kSqlKeyIndex, true);
        if (error == ERROR_SUCCESS) error = Roots();
        std::sort(m_keyIds.begin(), m_keyIds.end());
        if (error == ERROR_SUCCESS) error = Reachable();
        if (error == ERROR_SUCCESS) error = Table(kSqlValueRows, kSqlValueIndex, false);
        return error;
    }

private:
    LONG Table(const char* rowsSql, const char* indexSql, bool keys);
    LONG KeyRow(const Row& row);
    LONG ValueRow(const Row& row);
    bool NameAndFoldAgree(const Row& row) const;
    LONG Roots();
    LONG Reachable();
    LONG KeyDamaged(int64_t id, const std::string& what);
    LONG Damaged(const std::string& text) {
        m_damage = text;
        return ERROR_REGISTRY_CORRUPT;
    }
    std::string NameOf(const char* sql, int64_t id);
    std::string KeyName(int64_t id) { return NameOf(kSqlKeyName, id); }
    std::string ValueName(int64_t id) { return NameOf(kSqlValueName, id); }

    sqlite3* m_db;
    const PvStoreFold& m_fold;
    std::string& m_damage;
    std::unordered_map<int64_t, int64_t> m_parentOf;  // 0 for a root
    std::vector<int64_t> m_keyIds;
};

LONG FromSqlite(int result) { return PvRegistryErrorFromSqlite(result == SQLITE_DONE ? SQLITE_OK : result); }

LONG RowCheck::Table(const char* rowsSql, const char* indexSql, bool keys) {
    Query rows(m_db, rowsSql), index(m_db, indexSql);
    Row previous, row, entry;
    // SQLite sorts every text before every blob: a fold stored as text is
    // no neighbour of the blob of the same bytes, so the owner's text folds
    // are kept to meet its blobs (the same name twice all the same).
    std::unordered_map<std::string, int64_t> textFolds;
    for (bool first = true;; first = false) {
        const int inTable = rows.Step(), inIndex = index.Step();
        if (inTable != SQLITE_ROW && inTable != SQLITE_DONE) return FromSqlite(inTable);
        if (inIndex != SQLITE_ROW && inIndex != SQLITE_DONE) return FromSqlite(inIndex);
        if (inTable == SQLITE_DONE && inIndex == SQLITE_DONE) return ERROR_SUCCESS;
        if (inTable == SQLITE_ROW) {
            row.Read(rows.Get(), true);
            const LONG error = keys ? KeyRow(row) : ValueRow(row);
            if (error != ERROR_SUCCESS) return error;
        }
        if (inIndex == SQLITE_ROW) entry.Read(index.Get(), false);
        if (inTable != inIndex || !row.SameEntry(entry)) {
            const Row& missed = inTable == SQLITE_ROW ? row : entry;
            const std::string what = "not where the index of its table says";
            return keys ? KeyDamaged(missed.id, what)
                        : Damaged("the value \"" + Shown(ValueName(missed.id)) + "\" (id " + std::to_string(missed.id) +
                                  " of its key_values table) is " + what);
        }
        if (first || !row.SameOwner(previous)) textFolds.clear();
        int64_t twin = 0;
        if (!first && row.SameName(previous)) twin = previous.id;
        const auto text = textFolds.find(row.fold);
        if (twin == 0 && row.foldType != SQLITE_TEXT && text != textFolds.end()) twin = text->second;
        if (twin != 0)
            return keys ? KeyDamaged(row.id, "a second key of its name below one parent (id " +
                                                 std::to_string(twin) + " is the first)")
                        : Damaged("the value \"" + Shown(row.name) + "\" (id " + std::to_string(row.id) +
                                  " of its key_values table) is a second value of its name in one key");
        if (row.foldType == SQLITE_TEXT) textFolds.emplace(row.fold, row.id);
        previous = row;
    }
}

LONG RowCheck::KeyRow(const Row& row) {
    const bool root = row.id >= PvRegistryStore::kClassesRootId && row.id <= PvRegistryStore::kLocalMachineId;
    if (row.ownerType != SQLITE_NULL && row.ownerType != SQLITE_INTEGER)
        return KeyDamaged(row.id, "below a parent that is no key's id");
    if (root && row.ownerType != SQLITE_NULL) return KeyDamaged(row.id, "a root with a parent");
    if (root && (row.name != kRootNames[row.id] || row.fold != kRootNames[row.id]))
        return KeyDamaged(row.id, "the root " + std::string(kRootNames[row.id]) + " under another name");
    if (!root && row.ownerType == SQLITE_NULL) return KeyDamaged(row.id, "no root, yet it has no parent");
    if (!root && row.owner == row.id) return KeyDamaged(row.id, "its own parent");
    if (!NameAndFoldAgree(row)) return KeyDamaged(row.id, "stored with a fold that is not its name's");
    m_parentOf[row.id] = root ? 0 : row.owner;
    m_keyIds.push_back(row.id);
    return ERROR_SUCCESS;
}

LONG RowCheck::ValueRow(const Row& row) {
    const std::string value = "the value \"" + Shown(row.name) + "\" (id " + std::to_string(row.id) +
                              " of its key_values table)";
    if (row.ownerType != SQLITE_INTEGER || !std::binary_search(m_keyIds.begin(), m_keyIds.end(), row.owner))
        return Damaged(value + " belongs to no key");
    if (!NameAndFoldAgree(row)) return Damaged(value + " is stored with a fold that is not its name's");
    return ERROR_SUCCESS;
}

// Bytes, as text or blob. A fold stored as text never equals the blob a
// lookup binds, so its row is passed over as a name no caller can give (a
// hand-made name holding a NUL byte, say), not answered from.
bool RowCheck::NameAndFoldAgree(const Row& row) const {
    const auto isBytes = [](int type) { return type == SQLITE_BLOB || type == SQLITE_TEXT; };
    return isBytes(row.nameType) && isBytes(row.foldType) && (!m_fold || m_fold(row.name) == row.fold);
}

LONG RowCheck::Roots() {
    for (int64_t id = PvRegistryStore::kClassesRootId; id <= PvRegistryStore::kLocalMachineId; ++id)
        if (m_parentOf.count(id) == 0)
            return Damaged("the root " + std::string(kRootNames[id]) + " (id " + std::to_string(id) +
                           " of its keys table) is missing");
    return ERROR_SUCCESS;
}

// Every key leads to a root: one below a missing key, or below itself
// further up, would vanish from every walk while its rows stay. Each key is
// climbed from once, in the order of the ids, so the key named is the same
// from run to run.
LONG RowCheck::Reachable() {
    enum { kUnknown, kClimbing, kLeadsToRoot };
    std::unordered_map<int64_t, int> state;
    std::vector<int64_t> path;
    for (int64_t id : m_keyIds) {
        path.clear();
        int64_t at = id;
        while (state[at] == kUnknown) {
            state[at] = kClimbing;
            path.push_back(at);
            const int64_t parent = m_parentOf[at];
            if (parent == 0) break;
            if (m_parentOf.count(parent) == 0)
                return KeyDamaged(at, "below a key that does not exist (id " + std::to_string(parent) + ")");
            at = parent;
        }
        if (state[at] == kClimbing && m_parentOf[at] != 0) return KeyDamaged(at, "its own ancestor");
        for (int64_t climbed : path) state[climbed] = kLeadsToRoot;
    }
    return ERROR_SUCCESS;
}

std::string RowCheck::NameOf(const char* sql, int64_t id) {
    Query query(m_db, sql);
    sqlite3_bind_int64(query.Get(), 1, id);
    return query.Step() == SQLITE_ROW ? Bytes(query.Get(), 0) : std::string();
}

LONG RowCheck::KeyDamaged(int64_t id, const std::string& what) {
    return Damaged("the key \"" + Shown(KeyName(id)) + "\" (id " + std::to_string(id) + " of its keys table) is " +
                   what);
}

}  // namespace

LONG PvCheckStoreRows(sqlite3* db, const PvStoreFold& fold, std::string& damage) {
    return RowCheck(db, fold, damage).Run();
}
