// The SQLite side of the Linux registry. Names come from outside the program,
// so every statement takes them as bound parameters.
#include "platform/linux/registry_store.h"

#include <errno.h>
#include <locale.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <wctype.h>

#include <cstring>

namespace {

// Marks the database as ours ("PVRG"), so that another program's SQLite file
// named by mistake is refused instead of altered.
const int kApplicationId = 0x50565247;
const int kSchemaVersion = 1;
const int kBusyTimeoutMs = 30000;

const char kSchema[] =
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
    "  UNIQUE (key, fold));"
    "INSERT INTO keys (id, parent, name, fold) VALUES"
    "  (1, NULL, CAST('HKEY_CLASSES_ROOT' AS BLOB), CAST('HKEY_CLASSES_ROOT' AS BLOB)),"
    "  (2, NULL, CAST('HKEY_CURRENT_USER' AS BLOB), CAST('HKEY_CURRENT_USER' AS BLOB)),"
    "  (3, NULL, CAST('HKEY_LOCAL_MACHINE' AS BLOB), CAST('HKEY_LOCAL_MACHINE' AS BLOB));";

const char kSqlCheckKey[] = "SELECT 1 FROM keys WHERE id = ?1";
const char kSqlFindSubKey[] = "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2";
const char kSqlAddSubKey[] = "INSERT INTO keys (parent, name, fold) VALUES (?1, ?2, ?3)";
const char kSqlHasSubKeys[] = "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1";
const char kSqlSubKeyAt[] = "SELECT name FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2";
const char kSqlFindValue[] = "SELECT name, type, data FROM key_values WHERE key = ?1 AND fold = ?2";
const char kSqlValueAt[] = "SELECT name, type, data FROM key_values WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2";
const char kSqlUpdateValue[] = "UPDATE key_values SET type = ?3, data = ?4 WHERE key = ?1 AND fold = ?2";
const char kSqlInsertValue[] =
    "INSERT INTO key_values (key, name, fold, type, data) VALUES (?1, ?2, ?3, ?4, ?5)";
const char kSqlDeleteValue[] = "DELETE FROM key_values WHERE key = ?1 AND fold = ?2";
const char kSqlDeleteTreeValues[] =
    "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id)"
    " DELETE FROM key_values WHERE key IN tree";
const char kSqlDeleteTreeKeys[] =
    "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id)"
    " DELETE FROM keys WHERE id IN tree AND id <> ?2";

// Resets a cached statement when the step that used it is over.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement) : m_statement(statement) {}
    ~StatementUse() {
        if (m_statement) {
            sqlite3_reset(m_statement);
            sqlite3_clear_bindings(m_statement);
        }
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* m_statement;
};

int BindText(sqlite3_stmt* statement, int index, const std::string& bytes) {
    // A null pointer would bind SQL NULL; an empty name is an empty blob.
    return sqlite3_bind_blob(statement, index, bytes.empty() ? "" : bytes.data(),
                             static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

std::string ColumnBytes(sqlite3_stmt* statement, int column) {
    const void* bytes = sqlite3_column_blob(statement, column);
    int size = sqlite3_column_bytes(statement, column);
    return bytes ? std::string(static_cast<const char*>(bytes), static_cast<size_t>(size)) : std::string();
}

LONG MakeFolders(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return ERROR_SUCCESS;
    std::string folder = path.substr(0, slash);
    struct stat info;
    if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? ERROR_SUCCESS : ERROR_CANTOPEN;
    LONG error = MakeFolders(folder);
    if (error != ERROR_SUCCESS) return error;
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return ERROR_CANTOPEN;
    return ERROR_SUCCESS;
}

void AppendUtf8(std::string& out, wint_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Decodes one well-formed UTF-8 character at `pos`; 0 bytes when malformed.
size_t DecodeUtf8(const std::string& text, size_t pos, wint_t& code) {
    unsigned char lead = static_cast<unsigned char>(text[pos]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 && lead <= 0xF4 ? 4
                  : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
    if (length == 0 || pos + length > text.size()) return 0;
    code = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    return length;
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows matches names by their upper-case form; in UTF-8 that takes the
// whole Unicode case table, which glibc's C.UTF-8 locale carries.
std::string FoldUtf8(const std::string& name) {
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    std::string out;
    out.reserve(name.size());
    for (size_t pos = 0; pos < name.size();) {
        wint_t code = 0;
        size_t length = DecodeUtf8(name, pos, code);
        if (length == 0) {  // a stray byte stays as it is
            out += name[pos++];
            continue;
        }
        if (code < 0x80) out += UpperAscii(static_cast<char>(code));
        else AppendUtf8(out, utf8 ? towupper_l(code, utf8) : code);
        pos += length;
    }
    return out;
}

// Single-byte letters only: the second byte of a double-byte character may
// look like an ASCII letter and must keep its value.
std::string FoldCodePage(UINT codePage, const std::string& name) {
    std::string out = name;
    for (size_t pos = 0; pos < out.size();) {
        unsigned char byte = static_cast<unsigned char>(out[pos]);
        if (byte >= 0x80 && pos + 1 < out.size() && IsDBCSLeadByteEx(codePage, byte)) {
            pos += 2;
            continue;
        }
        if (codePage == 1252 && byte >= 0xE0 && byte != 0xF7 && byte != 0xFF)
            out[pos] = static_cast<char>(byte - 0x20);  // Latin-1 small letters
        else
            out[pos] = UpperAscii(out[pos]);
        ++pos;
    }
    return out;
}

}  // namespace

LONG PvRegistryErrorFromSqlite(int result) {
    switch (result & 0xFF) {
        case SQLITE_OK: case SQLITE_DONE: case SQLITE_ROW: return ERROR_SUCCESS;
        case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case SQLITE_READONLY: case SQLITE_PERM: case SQLITE_AUTH: return ERROR_ACCESS_DENIED;
        case SQLITE_CANTOPEN: return ERROR_CANTOPEN;
        case SQLITE_NOTADB: case SQLITE_CORRUPT: case SQLITE_SCHEMA: case SQLITE_ERROR: return ERROR_BADDB;
        case SQLITE_FULL: return ERROR_DISK_FULL;
        case SQLITE_TOOBIG: return ERROR_INVALID_PARAMETER;
        default: return ERROR_REGISTRY_IO_FAILED;  // busy past the timeout, I/O errors
    }
}

std::string PvRegistryStore::FoldName(const std::string& name) {
    UINT codePage = GetACP();
    return codePage == CP_UTF8 ? FoldUtf8(name) : FoldCodePage(codePage, name);
}

LONG PvRegistryStore::Open(const std::string& path, std::shared_ptr<PvRegistryStore>& store) {
    if (path.empty()) return ERROR_CANTOPEN;
    LONG error = MakeFolders(path);
    if (error != ERROR_SUCCESS) return error;
    sqlite3* db = nullptr;
    int result = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (result != SQLITE_OK) {
        sqlite3_close(db);
        return PvRegistryErrorFromSqlite(result);
    }
    std::shared_ptr<PvRegistryStore> opened(new PvRegistryStore(db));
    error = opened->Initialise();
    if (error != ERROR_SUCCESS) return error;
    store = opened;
    return ERROR_SUCCESS;
}

PvRegistryStore::~PvRegistryStore() {
    for (auto& entry : m_statements) sqlite3_finalize(entry.second);
    sqlite3_close(m_db);
}

LONG PvRegistryStore::Exec(const char* sql) {
    return PvRegistryErrorFromSqlite(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr));
}

sqlite3_stmt* PvRegistryStore::Prepare(const char* sql, LONG& error) {
    auto found = m_statements.find(sql);
    if (found != m_statements.end()) return found->second;
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (result != SQLITE_OK) {
        error = PvRegistryErrorFromSqlite(result);
        return nullptr;
    }
    m_statements[sql] = statement;
    return statement;
}

namespace {

enum class StoreState { kOurs, kEmpty, kForeign };

// Tells an empty file from one of ours or another program's, without
// changing anything in it.
LONG ReadStoreState(sqlite3* db, StoreState& state) {
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(db,
                                    "SELECT (SELECT application_id FROM pragma_application_id),"
                                    " (SELECT user_version FROM pragma_user_version),"
                                    " (SELECT count(*) FROM sqlite_master)",
                                    -1, &statement, nullptr);
    if (result == SQLITE_OK) result = sqlite3_step(statement);
    if (result == SQLITE_ROW) {
        int applicationId = sqlite3_column_int(statement, 0);
        int version = sqlite3_column_int(statement, 1);
        int objects = sqlite3_column_int(statement, 2);
        state = applicationId == kApplicationId && version == kSchemaVersion ? StoreState::kOurs
              : applicationId == 0 && objects == 0                            ? StoreState::kEmpty
                                                                               : StoreState::kForeign;
    }
    sqlite3_finalize(statement);
    return result == SQLITE_ROW ? ERROR_SUCCESS : PvRegistryErrorFromSqlite(result);
}

}  // namespace

LONG PvRegistryStore::Initialise() {
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    StoreState state = StoreState::kForeign;
    LONG error = ReadStoreState(m_db, state);
    if (error != ERROR_SUCCESS) return error;
    // Another program's database named by mistake is refused untouched.
    if (state == StoreState::kForeign) return ERROR_BADDB;
    // WAL lets readers go on while one process writes; FULL syncs each
    // commit, so a finished call survives a power cut too.
    error = Exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;");
    if (error != ERROR_SUCCESS || state == StoreState::kOurs) return error;

    // A new store: made under the write lock, unless another process made
    // it meanwhile.
    error = Begin(true);
    if (error == ERROR_SUCCESS) error = ReadStoreState(m_db, state);
    if (error != ERROR_SUCCESS || state != StoreState::kEmpty) {
        Rollback();
        if (error != ERROR_SUCCESS) return error;
        return state == StoreState::kOurs ? ERROR_SUCCESS : ERROR_BADDB;
    }
    error = Exec(kSchema);
    int64_t software = 0;
    if (error == ERROR_SUCCESS) error = AddSubKey(kLocalMachineId, "Software", software);
    if (error == ERROR_SUCCESS) error = AddSubKey(kCurrentUserId, "Software", software);
    std::string stamp = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                        "; PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";";
    if (error == ERROR_SUCCESS) error = Exec(stamp.c_str());
    if (error != ERROR_SUCCESS) {
        Rollback();
        return error;
    }
    return Commit();
}

LONG PvRegistryStore::Begin(bool write) { return Exec(write ? "BEGIN IMMEDIATE" : "BEGIN"); }

LONG PvRegistryStore::Commit() {
    LONG error = Exec("COMMIT");
    if (error != ERROR_SUCCESS) Rollback();
    return error;
}

void PvRegistryStore::Rollback() {
    if (!sqlite3_get_autocommit(m_db)) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

LONG PvRegistryStore::CheckKey(int64_t id) {
    LONG error = ERROR_SUCCESS;
    sqlite3_stmt* statement = Prepare(kSqlCheckKey, error);
    if (!statement) return error;
    StatementUse use(statement);
    sqlite3_bind_int64(statement, 1, id);
    int result = sqlite3_step(statement);
    if (result == SQLITE_ROW) return ERROR_SUCCESS;
    return result == SQLITE_DONE ? ERROR_KEY_DELETED : PvRegistryErrorFromSqlite(result);
}

LONG PvRegistryStore::FindSubKey(int64_t parent, const std::string& name, int64_t& id) {
    LONG error = ERROR_SUCCESS;
    sqlite3_stmt* statement = Prepare(kSqlFindSubKey, error);
    if (!statement) return error;
    StatementUse use(statement);
    sqlite3_bind_int64(statement, 1, parent);
    BindText(statement, 2, FoldName(name));
    int result = sqlite3_step(statement);
    if (result == SQLITE_ROW) {
        id = sqlite3_column_int64(statement, 0);
        return ERROR_SUCCESS;
    }
    return result == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : PvRegistryErrorFromSqlite(result);
}

LONG PvRegistryStore::AddSubKey(int64_t parent, const std::string& name, int64_t& id) {
    LONG error = ERROR_SUCCESS;
    sqlite3_stmt* statement = Prepare(kSqlAddSubKey, error);
    if (!statement) return error;
    StatementUse use(statement);
    sqlite3_bind_int64(statement, 1, parent);
    BindText(statement, 2, name);
    BindText(statement, 3, FoldName(name));
    int result = sqlite3_step(statement);
    if (result != SQLITE_DONE) return PvRegistryErrorFromSqlite(result);
    id = sqlite3_last_insert_rowid(m_db);
    return ERROR_SUCCESS;
}

LONG PvRegistryStore::HasSubKeys(int64_t id, bool& has) {
    LONG error = ERROR_SUCCESS;
    sqlite3_stmt* statement = Prepare(kSqlHasSubKeys, error);
    if (!statement) return error;
    StatementUse use(statement);
    sqlite3_bind_int64(statement, 1, id);
    int result = sqlite3_step(statement);
    if (result != SQLITE_ROW && result != SQLITE_DONE) return PvRegistryErrorFromSqlite(result);
    has = result == SQLITE_ROW;
    return ERROR_SUCCESS;
}

LONG PvRegistryStore::SubKeyAt(int64_t parent, DWORD index, std::string& name) {
    LONG error = ERROR_SUCCESS;
    sqlite3_stmt* statement = Prepare(kSqlSubKeyAt, error);
    if (!statement) return error;
    StatementUse use(statement);
    sqlite3_bind_int64(statement, 1, parent);
    sqlite3_bind_int64(statement, 2, index);
    int result = sqlite3_step(statement);
    if (result == SQLITE_ROW) {
        name = ColumnBytes(statement, 0);
        return ERROR_SUCCESS;
    }
    return result == SQLITE_DONE ? ERROR_NO_MORE_ITEMS : PvRegistryErrorFromSqlite(result);
}

namespace {

void ReadValueRow(sqlite3_stmt* statement, PvStoredValue& value) {
    value.name = ColumnBytes(statement, 0);
    value.type = static_cast<DWORD>(sqlite3_column_int64(statement, 1));
    value.data = ColumnBytes(statement, 2);
}

}  // namespace

LONG PvRegistryStore::FindValue(int64_t key, const std::string& name, PvStoredValue& value) {
    LONG error = ERROR_SUCCESS;
    sqlite3_stmt* statement = Prepare(kSqlFindValue, error);
    if (!statement) return error;
    StatementUse use(statement);
    sqlite3_bind_int64(statement, 1, key);
    BindText(statement, 2, FoldName(name));
    int result = sqlite3_step(statement);
    if (result == SQLITE_ROW) {
        ReadValueRow(statement, value);
        return ERROR_SUCCESS;
    }
    return result == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : PvRegistryErrorFromSqlite(result);
}

LONG PvRegistryStore::ValueAt(int64_t key, DWORD index, PvStoredValue& value) {
    LONG error = ERROR_SUCCESS;
    sqlite3_stmt* statement = Prepare(kSqlValueAt, error);
    if (!statement) return error;
    StatementUse use(statement);
    sqlite3_bind_int64(statement, 1, key);
    sqlite3_bind_int64(statement, 2, index);
    int result = sqlite3_step(statement);
    if (result == SQLITE_ROW) {
        ReadValueRow(statement, value);
        return ERROR_SUCCESS;
    }
    return result == SQLITE_DONE ? ERROR_NO_MORE_ITEMS : PvRegistryErrorFromSqlite(result);
}

LONG PvRegistryStore::SetValue(int64_t key, const std::string& name, DWORD type, const std::string& data) {
    std::string fold = FoldName(name);
    LONG error = ERROR_SUCCESS;
    // An existing value keeps its name as first written and its place in the enumeration.
    sqlite3_stmt* update = Prepare(kSqlUpdateValue, error);
    if (!update) return error;
    {
        StatementUse use(update);
        sqlite3_bind_int64(update, 1, key);
        BindText(update, 2, fold);
        sqlite3_bind_int64(update, 3, type);
        BindText(update, 4, data);
        int result = sqlite3_step(update);
        if (result != SQLITE_DONE) return PvRegistryErrorFromSqlite(result);
        if (sqlite3_changes(m_db) > 0) return ERROR_SUCCESS;
    }
    sqlite3_stmt* insert = Prepare(kSqlInsertValue, error);
    if (!insert) return error;
    StatementUse use(insert);
    sqlite3_bind_int64(insert, 1, key);
    BindText(insert, 2, name);
    BindText(insert, 3, fold);
    sqlite3_bind_int64(insert, 4, type);
    BindText(insert, 5, data);
    return PvRegistryErrorFromSqlite(sqlite3_step(insert));
}

LONG PvRegistryStore::DeleteValue(int64_t key, const std::string& name) {
    LONG error = ERROR_SUCCESS;
    sqlite3_stmt* statement = Prepare(kSqlDeleteValue, error);
    if (!statement) return error;
    StatementUse use(statement);
    sqlite3_bind_int64(statement, 1, key);
    BindText(statement, 2, FoldName(name));
    int result = sqlite3_step(statement);
    if (result != SQLITE_DONE) return PvRegistryErrorFromSqlite(result);
    return sqlite3_changes(m_db) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LONG PvRegistryStore::DeleteTree(int64_t id, bool keepKey) {
    LONG error = ERROR_SUCCESS;
    sqlite3_stmt* values = Prepare(kSqlDeleteTreeValues, error);
    if (!values) return error;
    {
        StatementUse use(values);
        sqlite3_bind_int64(values, 1, id);
        int result = sqlite3_step(values);
        if (result != SQLITE_DONE) return PvRegistryErrorFromSqlite(result);
    }
    sqlite3_stmt* keys = Prepare(kSqlDeleteTreeKeys, error);
    if (!keys) return error;
    StatementUse use(keys);
    sqlite3_bind_int64(keys, 1, id);
    sqlite3_bind_int64(keys, 2, keepKey ? id : 0);
    return PvRegistryErrorFromSqlite(sqlite3_step(keys));
}
