// The SQLite side of the Linux registry. Names come from outside the program,
// so every statement takes them as bound parameters.
#include "platform/linux/registry_store.h"

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "platform/linux/codepage.h"
#include "platform/linux/registry_faults.h"
#include "platform/linux/registry_schema.h"
#include "platform/linux/store_building.h"
#include "platform/linux/store_file_lock.h"
#include "platform/linux/store_rows.h"
#include "platform/linux/store_trust.h"
#include "platform/signals.h"

namespace {

// Marks the database as ours ("PVRG"), so that another program's SQLite file
// named by mistake is refused instead of altered.
const int kApplicationId = 0x50565247;
// 1: names in the code page of whoever wrote them, folded in it; 2: UTF-8,
// folded by every upper-case mapping; 3: folded as Windows folds (FoldName).
// An older store is converted by its first writer: names that were one key
// and are two now were kept apart by the ids already.
const int kSchemaVersion = 3;
const int kOldestSchemaVersion = 1;
const int kBusyTimeoutMs = 30000;
// Why a writer left a store of an older version as it is; the notes before
// it name the values.
const char kConversionRefused[] =
    "it is of an older version, and converting it would make one of values that differ (named above)";
// How long a connection waits for another's write lock; the command that
// opens the store may bound it.
int g_busyTimeoutMs = kBusyTimeoutMs;
// When the wait under way gives up; 0 while none is. Every retry of an open
// and every busy connection waits for the same one.
int64_t g_waitDeadlineMs = 0;
// Between two looks at a lock another connection holds, and between two
// fresh starts of an open that found the store busy.
const int kBusyStepMs = 10;
const int kOpenRetryMs = 50;
// WAL lets readers go on while one process writes; FULL syncs each commit,
// so a finished call survives a power cut too. The kept log is cut back to
// a small size whenever it is folded back. SQLite's own folding back at a
// commit would change the file under a reader that reads it as unchanging
// (PvStoreFileLock): a writer folds back only where no one holds the file.
const char kWriterPragmas[] =
    "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA journal_size_limit = 1048576;"
    " PRAGMA wal_autocheckpoint = 0; PRAGMA foreign_keys = ON;";
// The log's length, in pages, past which a commit folds it back when it may
// (SQLite's own default).
const int kFoldBackPages = 1000;

// The roots of a new store, beside its tables (kPvStoreTables).
const char kRoots[] =
    "INSERT INTO keys (id, parent, name, fold) VALUES"
    "  (1, NULL, CAST('HKEY_CLASSES_ROOT' AS BLOB), CAST('HKEY_CLASSES_ROOT' AS BLOB)),"
    "  (2, NULL, CAST('HKEY_CURRENT_USER' AS BLOB), CAST('HKEY_CURRENT_USER' AS BLOB)),"
    "  (3, NULL, CAST('HKEY_LOCAL_MACHINE' AS BLOB), CAST('HKEY_LOCAL_MACHINE' AS BLOB));";

const char kSqlSavepoint[] = "SAVEPOINT pv_call";
const char kSqlRelease[] = "RELEASE pv_call";
const char kSqlRollbackTo[] = "ROLLBACK TO pv_call";
// A root stands at the top only while it has no parent: one given a parent
// by hand would make every walk from it go round for ever.
const char kSqlCheckKey[] = "SELECT parent IS NULL OR id > ?2, name FROM keys WHERE id = ?1";
const char kSqlFindSubKey[] = "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2";
const char kSqlFindSubKeyByName[] = "SELECT id FROM keys WHERE parent = ?1 AND name = ?2";
const char kSqlAddSubKey[] = "INSERT INTO keys (parent, name, fold) VALUES (?1, ?2, ?3)";
const char kSqlHasSubKeys[] = "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1";
const char kSqlListSubKeys[] = "SELECT name FROM keys WHERE parent = ?1 ORDER BY fold";
const char kSqlParent[] = "SELECT parent, name FROM keys WHERE id = ?1";
const char kSqlDataVersion[] = "PRAGMA data_version";
const char kSqlBuildingLog[] =
    "PRAGMA journal_mode = MEMORY; PRAGMA journal_mode = WAL; SELECT count(*) FROM sqlite_master;";
const char kSqlFindValueRow[] = "SELECT id FROM key_values WHERE key = ?1 AND fold = ?2";
const char kSqlFindValueRowByName[] = "SELECT id FROM key_values WHERE key = ?1 AND name = ?2";
const char kSqlListValues[] = "SELECT id FROM key_values WHERE key = ?1 ORDER BY id";
const char kSqlValueRow[] = "SELECT name, type, data FROM key_values WHERE id = ?1";
const char kSqlUpdateValue[] = "UPDATE key_values SET type = ?3, data = ?4 WHERE key = ?1 AND fold = ?2";
const char kSqlInsertValue[] =
    "INSERT INTO key_values (key, name, fold, type, data) VALUES (?1, ?2, ?3, ?4, ?5)";
const char kSqlDeleteValue[] = "DELETE FROM key_values WHERE key = ?1 AND fold = ?2";
const char kSqlDeleteTreeValues[] =
    "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id)"
    " DELETE FROM key_values WHERE key IN tree";
const char kSqlDeleteTreeKeys[] =
    "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id)"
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

// Why a file call on the way to the store failed, as the registry says it.
LONG StoreErrorFromErrno(int error) {
    switch (error) {
        case ENOENT: return ERROR_PATH_NOT_FOUND;
        case EACCES: case EPERM: case EROFS: return ERROR_ACCESS_DENIED;
        case ENOSPC: case EDQUOT: return ERROR_DISK_FULL;
        case EFBIG: return ERROR_FILE_TOO_LARGE;
        case ENAMETOOLONG: return ERROR_INVALID_NAME;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case EIO: return ERROR_REGISTRY_IO_FAILED;
        default: return ERROR_CANTOPEN;  // below a file, a name too long, ...
    }
}

LONG MakeFolders(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return ERROR_SUCCESS;
    std::string folder = path.substr(0, slash);
    struct stat info;
    if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? ERROR_SUCCESS : ERROR_CANTOPEN;
    LONG error = MakeFolders(folder);
    if (error != ERROR_SUCCESS) return error;
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return StoreErrorFromErrno(errno);
    return ERROR_SUCCESS;
}

int64_t NowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The deadline of the wait under way, begun now when none is.
int64_t WaitDeadline() {
    if (g_waitDeadlineMs == 0) g_waitDeadlineMs = NowMs() + g_busyTimeoutMs;
    return g_waitDeadlineMs;
}

// A call got through: the next wait is a new one.
void WaitEnded() { g_waitDeadlineMs = 0; }

// SQLite's busy handler: 1 to try again after a short sleep, 0 to give up.
int WaitForBusyStore(void*, int) {
    const int64_t left = WaitDeadline() - NowMs();
    if (left <= 0) return 0;
    usleep(static_cast<useconds_t>(std::min<int64_t>(left, kBusyStepMs)) * 1000);
    return 1;
}

// Called after each commit with the log's length: folds it back while no
// other process holds the store's file. One that takes its hold after the
// look finds the log's files there and reads through SQLite's locking.
int FoldBackWhenAlone(void* fileLock, sqlite3* db, const char*, int pages) {
    if (pages >= kFoldBackPages && !static_cast<PvStoreFileLock*>(fileLock)->OthersHoldShared())
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

// What the conversions of this process did or refused, until taken. Never
// destroyed: a store may still be opened while the process exits.
std::vector<std::string>& ConversionNotes() {
    static std::vector<std::string>* notes = new std::vector<std::string>();
    return *notes;
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

const unsigned kLastBmpCharacter = 0xFFFF;

unsigned WindowsUpper(unsigned code, locale_t utf8) {
    if (code > kLastBmpCharacter) return code;
    const unsigned upper = static_cast<unsigned>(towupper_l(code, utf8));
    return static_cast<unsigned>(towlower_l(upper, utf8)) == code ? upper : code;
}

// SQLite calls a file it cannot open for want of descriptors one it cannot
// open, and a write past a file-size limit an I/O error (or a full disk,
// when part of it went through): the system's reason is told instead.
// SQLite keeps no errno of a write to the log that failed, and a file-size
// limit (ulimit -f) refuses one with EFBIG: a file of the store that has
// come within one write of the limit tells it, a write being a page of at
// most 64 KiB and its frame header.
bool ReachedFileSizeLimit(sqlite3* db) {
    const off_t kLargestWrite = 65536 + 24;
    struct rlimit limit;
    if (!db || getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
    const char* store = sqlite3_db_filename(db, "main");
    if (!store || !*store) return false;
    for (const char* file : {store, sqlite3_filename_wal(store)}) {
        struct stat info;
        if (file && stat(file, &info) == 0 && static_cast<rlim_t>(info.st_size + kLargestWrite) > limit.rlim_cur)
            return true;
    }
    return false;
}

LONG WithSystemReason(sqlite3* db, LONG error) {
    const int system = db ? sqlite3_system_errno(db) : 0;
    if ((error == ERROR_REGISTRY_IO_FAILED || error == ERROR_DISK_FULL) && system == 0 && ReachedFileSizeLimit(db))
        return ERROR_FILE_TOO_LARGE;
    if ((error == ERROR_CANTOPEN || error == ERROR_REGISTRY_IO_FAILED) && (system == EMFILE || system == ENFILE))
        return ERROR_TOO_MANY_OPEN_FILES;
    if ((error == ERROR_REGISTRY_IO_FAILED || error == ERROR_DISK_FULL) && system == EFBIG)
        return ERROR_FILE_TOO_LARGE;
    // The log's files made or grown on a full disk.
    if ((error == ERROR_CANTOPEN || error == ERROR_REGISTRY_IO_FAILED) && (system == ENOSPC || system == EDQUOT))
        return ERROR_DISK_FULL;
    return error;
}

LONG ErrorOf(sqlite3* db, int result) { return WithSystemReason(db, PvRegistryErrorFromSqlite(result)); }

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
        // Another connection kept its write lock past the busy timeout.
        case SQLITE_BUSY: case SQLITE_LOCKED: return ERROR_LOCK_VIOLATION;
        default: return ERROR_REGISTRY_IO_FAILED;  // I/O errors
    }
}

// Windows matches names by their upper-case form, by a table of the Basic
// Multilingual Plane that holds Unicode's simple case mappings only where
// they go both ways: dotless i, long s, micro sign, final sigma, the title
// case digraphs... keep their own form (Wine keeps "ı" and "I", "ſ" and "S"
// as two keys each), and characters beyond the plane compare as they are.
// glibc's C.UTF-8 locale carries the mappings. A byte that is no UTF-8 (only
// in a store of the oldest version no writer has opened yet) stays as it is.
std::string PvRegistryStore::FoldName(const std::string& name) { return FoldName(name, false); }

std::string PvRegistryStore::FoldName(const std::string& name, bool everyMapping) {
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    std::string out;
    out.reserve(name.size());
    for (size_t pos = 0; pos < name.size();) {
        unsigned code = 0;
        size_t length = PvDecodeUtf8(name, pos, code);
        if (length == 0) {
            out += name[pos++];
            continue;
        }
        if (code < 0x80) out += UpperAscii(static_cast<char>(code));
        else if (!utf8) PvAppendUtf8(out, code);
        else PvAppendUtf8(out, everyMapping ? static_cast<unsigned>(towupper_l(code, utf8)) : WindowsUpper(code, utf8));
        pos += length;
    }
    return out;
}

namespace {

// The older version's fold in a code page other than UTF-8: single-byte
// letters only, the second byte of a double-byte character kept as it is.
std::string FoldInCodePage(UINT codePage, const std::string& name) {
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

// Version 1 folded in its writer's code page, UTF-8 by every upper-case
// mapping as version 2 did.
std::string PvRegistryStore::Fold(const std::string& name) const {
    if (!m_legacy) return FoldName(name, m_everyMapping);
    const UINT codePage = GetACP();
    return codePage == CP_UTF8 ? FoldName(name, true) : FoldInCodePage(codePage, name);
}

namespace {

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether this process may change the store: the file, its log files (each
// when there is one) and their folder writable for it. Empty when it may;
// else which of them it may not write, and the system's reason.
std::string Unwritable(const std::string& path) {
    const std::string folder = FolderOf(path);
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return "this user may not write to the folder " + folder + " (" + std::strerror(errno) + ")";
    for (const std::string& file : {path, path + "-wal", path + "-shm"})
        if (faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
            return "this user may not write to " + file + " (" + std::strerror(errno) + ")";
    return std::string();
}

bool MayWrite(const std::string& path) { return Unwritable(path).empty(); }

// A store that could not be made: the nearest folder there is on its way
// that this process may not write, with the system's reason, unless a
// reason is noted already.
void NoteUnwritableFolder(const std::string& path) {
    if (!PvRegistryRefusal(ERROR_ACCESS_DENIED).empty()) return;
    std::string folder = FolderOf(path);
    struct stat info;
    while (folder != "/" && folder != "." && lstat(folder.c_str(), &info) != 0 && errno == ENOENT)
        folder = FolderOf(folder);
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        PvNoteRegistryRefusal(ERROR_ACCESS_DENIED, "this user may not write to the folder " + folder + " (" +
                                                       std::strerror(errno) + ")");
}

// A store in write-ahead-log mode (header bytes 18 and 19 are 2).
bool IsWalStore(const PvStoreFileLock& file) {
    unsigned char header[20] = {};
    return file.ReadHeader(header, sizeof header) && header[18] == 2 && header[19] == 2;
}

bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// The log beside the store holds frames: changes committed but not yet
// folded back into the store's file.
bool LogHoldsChanges(const std::string& path) {
    struct stat info;
    return stat((path + "-wal").c_str(), &info) == 0 && info.st_size > 0;
}

// A reader cannot make the log's index, nor read the log without it.
LONG RefuseStaleRead(const std::string& path) {
    PvNoteRegistryRefusal(ERROR_ACCESS_DENIED,
                          path + "-wal holds changes not yet in the store, and its index " + path +
                              "-shm is missing; only a user who may write the store can fold them in (any "
                              "command of its owner that changes the registry does)");
    return ERROR_ACCESS_DENIED;
}

std::string UriOf(const std::string& path, const char* query) {
    std::string uri = "file:";
    for (char c : path) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (isalnum(byte) || c == '/' || c == '.' || c == '_' || c == '-') {
            uri += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            uri += escaped;
        }
    }
    return uri + "?" + query;
}

}  // namespace

LONG PvRegistryStore::Open(const std::string& path, bool create, bool write,
                           std::shared_ptr<PvRegistryStore>& store) {
    if (path.empty()) return ERROR_CANTOPEN;
    PvNoteRegistryRefusal(ERROR_SUCCESS, std::string());
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
        // Only a write makes a store: a mistyped name read from must not
        // leave folders and an empty registry behind.
        if (errno != ENOENT || !create) return StoreErrorFromErrno(errno);
        // Nor does one make folders, or a store, where it would not use one.
        LONG error = JudgeTrust(path, false);
        if (error == ERROR_SUCCESS) error = MakeFolders(path);
        if (error == ERROR_SUCCESS) error = Create(path);
        // Nothing found on the way (a folder that is a link to nowhere) is
        // not "no store yet", which a write would mend: it cannot make one.
        if (error == ERROR_PATH_NOT_FOUND) return ERROR_CANTOPEN;
        if (error == ERROR_ACCESS_DENIED) NoteUnwritableFolder(path);
        if (error != ERROR_SUCCESS) return error;
    }
    // Only a file holds a store. A pipe named by mistake would keep a reader
    // waiting for a writer to it, for ever.
    struct stat target;
    if (stat(path.c_str(), &target) != 0) return errno == ENOENT ? ERROR_CANTOPEN : StoreErrorFromErrno(errno);
    if (!S_ISREG(target.st_mode)) return ERROR_CANTOPEN;
    bool trusted = false;
    LONG judged = JudgeTrust(path, true, &trusted);
    if (judged != ERROR_SUCCESS) return judged;
    const std::string unwritable = trusted ? Unwritable(path) : std::string();
    if (trusted && unwritable.empty()) PvRemoveStoreOrphans(path);
    // The writes this process cannot make are refused naming what is in the way.
    if (write && !unwritable.empty()) PvNoteRegistryRefusal(ERROR_ACCESS_DENIED, unwritable);
    // A store another process has just opened for the first time may be
    // switching to the log; the loser may be told "busy" without waiting.
    // A few fresh starts settle that; a store that stays busy is an error,
    // told once the busy timeout has passed in all, not once per start.
    const int kAttempts = 20;
    for (int attempt = 1;; ++attempt) {
        struct stat before, after;
        if (stat(path.c_str(), &before) != 0) return StoreErrorFromErrno(errno);
        LONG error = OpenOnce(path, trusted, write, store);
        if (error == ERROR_SUCCESS) {
            // Replaced while it was opened: SQLite may hold either file.
            if (stat(path.c_str(), &after) != 0 || after.st_dev != before.st_dev || after.st_ino != before.st_ino) {
                store.reset();
                if (attempt == kAttempts) return ERROR_FILE_INVALID;
                continue;
            }
            store->m_path = path;
            store->m_device = after.st_dev;
            store->m_inode = after.st_ino;
            WaitEnded();
        }
        if (error != ERROR_LOCK_VIOLATION || attempt == kAttempts) return error;
        const int64_t left = WaitDeadline() - NowMs();
        if (left <= 0) return error;
        usleep(static_cast<useconds_t>(std::min<int64_t>(left, kOpenRetryMs)) * 1000);
    }
}

// ERROR_ACCESS_DENIED, its reason noted, for a store (or the folders of a
// store to be made) this process must not use; for another user's store
// that it may only read, the reason is noted for the writes it refuses.
LONG PvRegistryStore::JudgeTrust(const std::string& path, bool exists, bool* writable) {
    std::string reason;
    int systemError = 0;
    const PvStoreTrust trust = PvJudgeStore(path, reason, &systemError);
    if (writable) *writable = trust == PvStoreTrust::kWrite;
    if (trust == PvStoreTrust::kWrite) return ERROR_SUCCESS;
    if (systemError != 0) return StoreErrorFromErrno(systemError);
    PvNoteRegistryRefusal(ERROR_ACCESS_DENIED, reason);
    return trust == PvStoreTrust::kReadOnly && exists ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

namespace {

// The building and the files SQLite makes beside it, on the list a signal
// removes (signals.h) while it lives: until the store is linked into place
// they are half a store, and after that a second name of it.
class BuildingListed {
public:
    BuildingListed(const std::string& building, const struct stat& made) : m_building(building) {
        const PvFileId id = IdOf(made);
        m_tickets[0] = PvRemoveOnSignal(building.c_str(), &id);
        int next = 1;
        for (const char* suffix : kPvSqliteSuffixes)
            m_tickets[next++] = PvRemoveOnSignal((building + suffix).c_str(), nullptr);
    }
    ~BuildingListed() {
        for (int ticket : m_tickets) PvKeepOnSignal(ticket);
    }
    BuildingListed(const BuildingListed&) = delete;
    BuildingListed& operator=(const BuildingListed&) = delete;

    // SQLite's files are made by it, under names it alone opens: their
    // identity is taken when they are seen, and a signal before that leaves
    // them rather than whatever else may stand under those names.
    void SeeSideFiles() const {
        int next = 1;
        for (const char* suffix : kPvSqliteSuffixes) {
            struct stat info;
            const int ticket = m_tickets[next++];
            if (lstat((m_building + suffix).c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                info.st_uid == geteuid())
                PvRecordOnSignal(ticket, IdOf(info));
        }
    }

private:
    static PvFileId IdOf(const struct stat& info) {
        PvFileId id;
        id.volume = static_cast<uint64_t>(info.st_dev);
        id.index = static_cast<uint64_t>(info.st_ino);
        return id;
    }

    std::string m_building;
    int m_tickets[1 + sizeof kPvSqliteSuffixes / sizeof kPvSqliteSuffixes[0]];
};

bool SameFile(const std::string& path, const struct stat& made) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && info.st_dev == made.st_dev && info.st_ino == made.st_ino;
}

// Makes a link's new name durable, as a finished store's must be.
void SyncFolderOf(const std::string& path) {
    const int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    fsync(folder);
    close(folder);
}

}  // namespace

// A new store is made whole under a name of its own beside `path`, then
// linked to `path`, which fails when anything is there by then. So a store
// is never seen half made, of processes making one at once exactly one
// succeeds and the others open its store, and whatever someone else put
// there (a file, a link to nothing) is never filled in, followed or
// replaced: Open then judges it as it stands. A signal that ends the
// program meanwhile takes the building and SQLite's files with it (in the
// tools, whose main asks for that); a kill that cannot be caught leaves
// them to a later command (store_building.h).
LONG PvRegistryStore::Create(const std::string& path) {
    std::string building;
    const int fd = PvCreateStoreBuilding(path, building);
    if (fd < 0) return errno == EEXIST ? ERROR_CANTOPEN : StoreErrorFromErrno(errno);
    struct stat made;
    if (fstat(fd, &made) != 0) {
        const LONG error = StoreErrorFromErrno(errno);
        unlink(building.c_str());
        close(fd);
        return error;
    }
    const BuildingListed listed(building, made);
    PvRegistryStoreMaking("made");
    LONG error = BuildStore(building, [&listed] { listed.SeeSideFiles(); });
    PvRegistryStoreMaking("built");
    if (error == ERROR_SUCCESS && fsync(fd) != 0) error = StoreErrorFromErrno(errno);
    if (error == ERROR_SUCCESS && !SameFile(building, made)) error = ERROR_CANTOPEN;
    if (error == ERROR_SUCCESS && link(building.c_str(), path.c_str()) != 0) {
        // A file system without hard links may still move without replacing.
        if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
            if (renameat2(AT_FDCWD, building.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0 &&
                errno != EEXIST)
                error = StoreErrorFromErrno(errno);
        } else if (errno != EEXIST) {
            error = StoreErrorFromErrno(errno);
        }
    }
    if (error == ERROR_SUCCESS) PvRegistryStoreMaking("linked");
    if (SameFile(building, made)) unlink(building.c_str());
    // What SQLite made beside it and kept after a failure is of no use to
    // anyone: it bears the name only this call knew.
    if (error != ERROR_SUCCESS)
        for (const char* suffix : kPvSqliteSuffixes) unlink((building + suffix).c_str());
    // The building's lock goes only now that its name is gone.
    close(fd);
    if (error == ERROR_SUCCESS) SyncFolderOf(path);
    return error;
}

// The schema and the roots in the building, folded back into its file.
LONG PvRegistryStore::BuildStore(const std::string& building, const std::function<void()>& sideFilesMade) {
    sqlite3* db = nullptr;
    int result = sqlite3_open_v2(building.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (result == SQLITE_OK) result = PvHardenStoreConnection(db) == ERROR_SUCCESS ? SQLITE_OK : SQLITE_ERROR;
    if (result != SQLITE_OK) {
        sqlite3_close(db);
        return PvRegistryErrorFromSqlite(result);
    }
    // Closed before it is linked: the log is folded back and removed.
    // It is folded back here first, where a failure shows: the close
    // would say nothing when it cannot (a full disk), and a file
    // missing what stayed in its log would be linked into place.
    PvRegistryStore fresh(db);
    // Into the log at once, the first change kept in memory rather than in a
    // journal file: SQLite's files beside the building are then only its
    // log and index, made by the read below and seen straight after.
    LONG error = fresh.Exec(kSqlBuildingLog);
    sideFilesMade();
    if (error == ERROR_SUCCESS) error = fresh.MakeSchema();
    sideFilesMade();
    PvRegistryStoreMaking("schema");
    if (error == ERROR_SUCCESS)
        error = PvRegistryErrorFromSqlite(
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr));
    const int systemError = sqlite3_system_errno(db);
    if (error == ERROR_REGISTRY_IO_FAILED && (systemError == ENOSPC || systemError == EDQUOT))
        error = ERROR_DISK_FULL;
    return WithSystemReason(db, error);
}

LONG PvRegistryStore::OpenOnce(const std::string& path, bool trusted, bool write,
                               std::shared_ptr<PvRegistryStore>& store) {
    LONG error = ERROR_SUCCESS;
    // A command that only reads needs no log files: none are made for it
    // (on a full disk they could not be). Log files left there are still
    // opened as a writer, which folds them back.
    bool writer = trusted && MayWrite(path) && (write || LogHoldsChanges(path));
    std::unique_ptr<PvStoreFileLock> fileLock(new PvStoreFileLock);
    sqlite3* db = nullptr;
    int result = SQLITE_OK;
    if (writer) {
        // The log and its index are not kept: the last connection to close
        // folds the log back and removes both, so nothing lies beside the
        // store while no command runs. A reader that may not write then
        // reads the file as it stands (below), as before any writer came.
        result = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // Asked at each commit whether a reader holds the file (Commit).
        if (result == SQLITE_OK) fileLock->OpenOnly(path);
    } else {
        // A reader must leave nothing behind: files it made would keep the
        // owner from writing. Without the log's files (no writer connected)
        // everything is in the database file, which writers change only
        // when they fold a log back, and it is read as it stands, under a
        // lock that keeps fold-back out until the reader is done: taken
        // before the files are looked at, so a fold-back under way is
        // waited for and then seen. A log holding changes is not read so:
        // the store would answer what it held before them. An empty log,
        // as a write cut short by a full disk leaves it, holds nothing.
        error = fileLock->TakeRead(path, WaitDeadline());
        if (error != ERROR_SUCCESS) return error;
        bool logFiles = Exists(path + "-wal") && Exists(path + "-shm") && LogHoldsChanges(path);
        const bool immutable = IsWalStore(*fileLock) && !logFiles;
        if (immutable && LogHoldsChanges(path)) return RefuseStaleRead(path);
        // A connected writer's log is read through SQLite's own locking.
        if (!immutable) fileLock->Release();
        const char* query = immutable ? "mode=ro&immutable=1" : "mode=ro";
        result = sqlite3_open_v2(UriOf(path, query).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    }
    if (result == SQLITE_OK) result = PvHardenStoreConnection(db) == ERROR_SUCCESS ? SQLITE_OK : SQLITE_ERROR;
    if (result != SQLITE_OK) {
        error = ErrorOf(db, result);
        sqlite3_close(db);
        return error;
    }
    std::shared_ptr<PvRegistryStore> opened(new PvRegistryStore(db));
    opened->m_fileLock = std::move(fileLock);
    opened->m_openedForWriting = write;
    error = opened->Initialise(writer && write);
    if (error != ERROR_SUCCESS) return error;
    store = opened;
    return ERROR_SUCCESS;
}

void PvRegistryStore::SetBusyTimeout(int milliseconds) {
    g_busyTimeoutMs = milliseconds;
    WaitEnded();
}

PvRegistryStore::~PvRegistryStore() {
    for (auto& entry : m_statements) sqlite3_finalize(entry.second);
    // The file's lock outlives the connection that reads under it.
    sqlite3_close(m_db);
    m_fileLock.reset();
}

LONG PvRegistryStore::Exec(const char* sql) { return ErrorOf(m_db, sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr)); }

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

enum class StoreState { kOurs, kOursOld, kEmpty, kForeign };

// Tells an empty file from one of ours (of any version) or another
// program's, without changing anything in it.
LONG ReadStoreState(sqlite3* db, StoreState& state, int& version) {
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(db,
                                    "SELECT (SELECT application_id FROM pragma_application_id),"
                                    " (SELECT user_version FROM pragma_user_version),"
                                    " (SELECT count(*) FROM sqlite_master)",
                                    -1, &statement, nullptr);
    if (result == SQLITE_OK) result = sqlite3_step(statement);
    if (result == SQLITE_ROW) {
        int applicationId = sqlite3_column_int(statement, 0);
        version = sqlite3_column_int(statement, 1);
        int objects = sqlite3_column_int(statement, 2);
        state = applicationId == kApplicationId && version == kSchemaVersion      ? StoreState::kOurs
              : applicationId == kApplicationId && version >= kOldestSchemaVersion &&
                        version < kSchemaVersion                                  ? StoreState::kOursOld
              : applicationId == 0 && objects == 0                              ? StoreState::kEmpty
                                                                                 : StoreState::kForeign;
    }
    sqlite3_finalize(statement);
    return result == SQLITE_ROW ? ERROR_SUCCESS : ErrorOf(db, result);
}

std::string StampSql(int version) {
    return "PRAGMA application_id = " + std::to_string(kApplicationId) +
           "; PRAGMA user_version = " + std::to_string(version) + ";";
}

}  // namespace

LONG PvRegistryStore::Initialise(bool writer) {
    sqlite3_busy_handler(m_db, WaitForBusyStore, nullptr);
    StoreState state = StoreState::kForeign;
    int version = 0;
    LONG error = ReadStoreState(m_db, state, version);
    if (error != ERROR_SUCCESS) return error;
    // Another program's database named by mistake is refused untouched, and
    // so is an empty file: stores are only ever made whole (Create).
    if (state == StoreState::kForeign || state == StoreState::kEmpty) return ERROR_BADDB;
    // Before any statement of ours could set off what a crafted one defines.
    error = CheckSchema();
    if (error != ERROR_SUCCESS) return error;
    // A connection opened to read changes nothing, whoever opens it: an
    // older store is read as that version read it, and only a writer
    // converts it. (One who may write the store still opens it for writing,
    // so that it takes part in the log's locking as writers do.)
    if (!writer) {
        m_legacy = state == StoreState::kOursOld && version == kOldestSchemaVersion;
        m_everyMapping = state == StoreState::kOursOld && !m_legacy;
        return Exec("PRAGMA query_only = ON;");
    }
    error = Exec(kWriterPragmas);
    if (error != ERROR_SUCCESS) return error;
    if (m_fileLock) sqlite3_wal_hook(m_db, FoldBackWhenAlone, m_fileLock.get());
    if (state == StoreState::kOurs) return error;

    // One of an older version: converted under the write lock, unless
    // another process did it meanwhile.
    error = BeginUnchecked(true);
    if (error == ERROR_SUCCESS) error = ReadStoreState(m_db, state, version);
    // What another process may have put in meanwhile is judged again.
    if (error == ERROR_SUCCESS && state == StoreState::kOursOld) error = CheckSchema();
    if (error != ERROR_SUCCESS || state != StoreState::kOursOld) {
        Rollback();
        if (error != ERROR_SUCCESS) return error;
        return state == StoreState::kOurs ? ERROR_SUCCESS : ERROR_BADDB;
    }
    std::vector<std::string> notes, differing;
    error = ConvertNames(notes, differing);
    if (error == ERROR_SUCCESS) error = Exec(StampSql(kSchemaVersion).c_str());
    if (error != ERROR_SUCCESS) {
        Rollback();
        // Only a refusal is told: any other failure converted nothing and
        // leaves the store to the next writer, whose notes will tell.
        if (error == ERROR_REGISTRY_CORRUPT) {
            ConversionNotes() = differing;
            PvNoteRegistryRefusal(error, kConversionRefused);
        }
        return error;
    }
    error = Commit();
    if (error == ERROR_SUCCESS) ConversionNotes().insert(ConversionNotes().end(), notes.begin(), notes.end());
    return error;
}

LONG PvRegistryStore::CheckSchema() {
    std::string reason;
    const LONG error = PvCheckStoreSchema(m_db, reason);
    if (error != ERROR_SUCCESS) PvNoteRegistryRefusal(error, reason);
    return error;
}

// The tables, the roots and their Software keys in a file of our own that
// no one else uses yet.
LONG PvRegistryStore::MakeSchema() {
    sqlite3_busy_handler(m_db, WaitForBusyStore, nullptr);
    LONG error = Exec(kWriterPragmas);
    if (error == ERROR_SUCCESS) error = BeginUnchecked(true);
    if (error != ERROR_SUCCESS) return error;
    error = Exec(kPvStoreTables);
    if (error == ERROR_SUCCESS) error = Exec(kRoots);
    int64_t software = 0;
    if (error == ERROR_SUCCESS) error = AddSubKey(kLocalMachineId, "Software", software);
    if (error == ERROR_SUCCESS) error = AddSubKey(kCurrentUserId, "Software", software);
    if (error == ERROR_SUCCESS) error = Exec(StampSql(kSchemaVersion).c_str());
    if (error != ERROR_SUCCESS) {
        Rollback();
        return error;
    }
    return Commit();
}

namespace {

struct NameRow {
    int64_t id;
    int64_t owner;  // the parent key of a key, the key of a value
    std::string name;
};

LONG ReadNameRows(sqlite3* db, const char* sql, std::vector<NameRow>& rows) {
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    while (result == SQLITE_OK && (result = sqlite3_step(statement)) == SQLITE_ROW) {
        const void* bytes = sqlite3_column_blob(statement, 2);
        rows.push_back({sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 1),
                        bytes ? std::string(static_cast<const char*>(bytes),
                                            static_cast<size_t>(sqlite3_column_bytes(statement, 2)))
                              : std::string()});
        result = SQLITE_OK;
    }
    sqlite3_finalize(statement);
    return result == SQLITE_DONE ? ERROR_SUCCESS : PvRegistryErrorFromSqlite(result);
}

LONG RunRowUpdate(sqlite3* db, const char* sql, int64_t id, int64_t owner, const std::string* name,
                  const std::string* fold) {
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (result == SQLITE_OK) {
        sqlite3_bind_int64(statement, 1, id);
        if (sqlite3_bind_parameter_count(statement) >= 2) sqlite3_bind_int64(statement, 2, owner);
        if (name) BindText(statement, 3, *name);
        if (fold) BindText(statement, 4, *fold);
        result = sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    return PvRegistryErrorFromSqlite(result);
}

// A name the older version stored, in UTF-8: kept when it is UTF-8 already
// (what a UTF-8 locale wrote), else read in this process's code page when
// it is text of it, else byte by byte as Latin-1, so no name is lost.
std::string NameAsUtf8(const std::string& name) {
    if (PvIsUtf8(name)) return name;
    std::string converted;
    UINT codePage = GetACP();
    if (codePage != CP_UTF8 && PvCodePageToUtf8(codePage, name, converted, true)) return converted;
    return PvLatin1ToUtf8(name);
}

}  // namespace

namespace {

struct ValueRow {
    int64_t id;
    int64_t key;
    std::string name;
    int64_t type;
    std::string data;
};

LONG ReadValueRows(sqlite3* db, std::vector<ValueRow>& rows) {
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(db, "SELECT id, key, name, type, data FROM key_values ORDER BY id", -1, &statement,
                                    nullptr);
    while (result == SQLITE_OK && (result = sqlite3_step(statement)) == SQLITE_ROW) {
        rows.push_back({sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 1),
                        ColumnBytes(statement, 2), sqlite3_column_int64(statement, 3), ColumnBytes(statement, 4)});
        result = SQLITE_OK;
    }
    sqlite3_finalize(statement);
    return result == SQLITE_DONE ? ERROR_SUCCESS : PvRegistryErrorFromSqlite(result);
}

// A name as the notes show it: in the caller's code page.
std::string Shown(const std::string& utf8) { return PvUtf8ToCodePage(GetACP(), utf8); }

// Stored bytes as the notes show them: beyond ASCII as \xNN, exactly.
std::string Spelled(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '\\' && c != '"') {
            out += c;
        } else {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        }
    }
    return out + "\"";
}

}  // namespace

std::vector<std::string> PvRegistryStore::TakeConversionNotes() {
    std::vector<std::string> notes;
    notes.swap(ConversionNotes());
    return notes;
}

// Rewrites the names of an older store in UTF-8 with their new folds. Keys
// that now share a name (the same name once written from two code pages)
// become one: the key made first stays, and the other's subkeys and values
// move to it. Where both hold a value of one name, the copy is dropped when
// it is the same, and the whole conversion refused when it is not: which of
// two different values a user meant is not the program's to guess. Every
// merge, drop and refusal is noted.
LONG PvRegistryStore::ConvertNames(std::vector<std::string>& notes, std::vector<std::string>& differing) {
    // Every fold out of the way first; 0xFF starts no UTF-8 fold.
    LONG error = Exec("UPDATE keys SET fold = CAST(X'FF' || id AS BLOB) WHERE parent IS NOT NULL;"
                      "UPDATE key_values SET fold = CAST(X'FF' || id AS BLOB);");
    std::vector<NameRow> keys;
    std::vector<ValueRow> values;
    if (error == ERROR_SUCCESS)
        error = ReadNameRows(m_db, "SELECT id, parent, name FROM keys WHERE parent IS NOT NULL ORDER BY id", keys);
    if (error == ERROR_SUCCESS) error = ReadValueRows(m_db, values);
    if (error != ERROR_SUCCESS) return error;

    // The ids by value: the class's constants have no storage to refer to.
    std::map<int64_t, std::string> pathOf;
    pathOf[int64_t{kClassesRootId}] = "HKEY_CLASSES_ROOT";
    pathOf[int64_t{kCurrentUserId}] = "HKEY_CURRENT_USER";
    pathOf[int64_t{kLocalMachineId}] = "HKEY_LOCAL_MACHINE";
    std::map<int64_t, std::string> storedName;
    // A key is made after its parent, so parents come first by id.
    std::map<int64_t, int64_t> mergedInto;
    std::map<std::pair<int64_t, std::string>, int64_t> keyByFold;
    for (const NameRow& key : keys) {
        auto merged = mergedInto.find(key.owner);
        int64_t parent = merged == mergedInto.end() ? key.owner : merged->second;
        std::string name = NameAsUtf8(key.name);
        std::string fold = FoldName(name);
        storedName[key.id] = key.name;
        auto taken = keyByFold.find({parent, fold});
        if (taken != keyByFold.end()) {
            mergedInto[key.id] = taken->second;
            pathOf[key.id] = pathOf[taken->second];
            notes.push_back(Shown(pathOf[key.id]) + ": the keys stored as " + Spelled(storedName[taken->second]) +
                            " and " + Spelled(key.name) + " are one key now");
            continue;
        }
        keyByFold[{parent, fold}] = key.id;
        pathOf[key.id] = pathOf[parent] + "\\" + name;
        error = RunRowUpdate(m_db, "UPDATE keys SET parent = ?2, name = ?3, fold = ?4 WHERE id = ?1", key.id, parent,
                             &name, &fold);
        if (error != ERROR_SUCCESS) return error;
    }
    // The values of the keys that stay first, so theirs are kept.
    std::stable_sort(values.begin(), values.end(), [&](const ValueRow& a, const ValueRow& b) {
        return mergedInto.count(a.key) < mergedInto.count(b.key);
    });
    std::map<std::pair<int64_t, std::string>, const ValueRow*> valueByFold;
    for (const ValueRow& value : values) {
        auto merged = mergedInto.find(value.key);
        int64_t key = merged == mergedInto.end() ? value.key : merged->second;
        std::string name = NameAsUtf8(value.name);
        std::string fold = FoldName(name);
        auto kept = valueByFold.find({key, fold});
        if (kept == valueByFold.end()) {
            valueByFold[{key, fold}] = &value;
            error = RunRowUpdate(m_db, "UPDATE key_values SET key = ?2, name = ?3, fold = ?4 WHERE id = ?1", value.id,
                                 key, &name, &fold);
        } else if (kept->second->type == value.type && kept->second->data == value.data) {
            notes.push_back(Shown(pathOf[key]) + ": the value " + Spelled(value.name) + " was held twice alike, as " +
                            Spelled(kept->second->name) + " too; one copy was dropped");
            error = RunRowUpdate(m_db, "DELETE FROM key_values WHERE id = ?1", value.id, key, nullptr, nullptr);
        } else {
            differing.push_back(Shown(pathOf[key]) + ": the values " + Spelled(kept->second->name) + " and " +
                            Spelled(value.name) + " would become one value but differ");
        }
        if (error != ERROR_SUCCESS) return error;
    }
    if (!differing.empty()) return ERROR_REGISTRY_CORRUPT;
    for (auto merged = mergedInto.rbegin(); merged != mergedInto.rend(); ++merged) {
        error = RunRowUpdate(m_db, "DELETE FROM keys WHERE id = ?1", merged->first, 0, nullptr, nullptr);
        if (error != ERROR_SUCCESS) return error;
    }
    return ERROR_SUCCESS;
}

LONG PvRegistryStore::BeginUnchecked(bool write) {
    // Only BEGIN IMMEDIATE waits for a lock; BEGIN takes none yet.
    const LONG error = Exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
    if (error == ERROR_SUCCESS && write) WaitEnded();
    return error;
}

LONG PvRegistryStore::Begin(bool write) {
    LONG error = BeginUnchecked(write);
    // Only now, holding the write lock, does no other writer change the files.
    if (error == ERROR_SUCCESS && write) error = CheckStillNamed();
    if (error == ERROR_SUCCESS) error = CheckRowsIfChanged();
    if (error != ERROR_SUCCESS) Rollback();
    m_writing = error == ERROR_SUCCESS && write;
    return error;
}

LONG PvRegistryStore::CheckStillNamed() const {
    if (m_path.empty()) return ERROR_SUCCESS;
    struct stat info;
    if (stat(m_path.c_str(), &info) != 0 || info.st_dev != m_device || info.st_ino != m_inode)
        return ERROR_FILE_INVALID;
    const uid_t owner = info.st_uid;
    for (const char* suffix : {"-wal", "-shm"}) {
        if (lstat((m_path + suffix).c_str(), &info) != 0) {
            if (errno == ENOENT) continue;
            return StoreErrorFromErrno(errno);
        }
        if (!S_ISREG(info.st_mode) || info.st_uid != owner || info.st_dev != m_device) return ERROR_FILE_INVALID;
    }
    return ERROR_SUCCESS;
}

// Reading the data version begins the transaction's view of the store, so
// the rows checked are the rows the calls inside it read. The rows this
// connection writes itself agree: only another's change is looked at again.
LONG PvRegistryStore::CheckRowsIfChanged() {
    int64_t changes = 0, dataVersion = 0;
    LONG error = StoreStamp(changes, dataVersion);
    if (error != ERROR_SUCCESS || dataVersion == m_rowsCheckedAt) return error;
    // The oldest version folded in each writer's code page: its folds cannot be judged.
    PvStoreFold fold;
    if (!m_legacy) fold = [this](const std::string& name) { return Fold(name); };
    error = PvCheckStoreRows(m_db, fold, m_damage);
    if (error == ERROR_SUCCESS) m_rowsCheckedAt = dataVersion;
    return error;
}

LONG PvRegistryStore::Commit() {
    LONG error = m_writing ? CheckStillNamed() : ERROR_SUCCESS;
    m_writing = false;
    if (error == ERROR_SUCCESS) error = Exec("COMMIT");
    if (error != ERROR_SUCCESS) Rollback();
    else WaitEnded();
    return error;
}

void PvRegistryStore::Rollback() {
    m_writing = false;
    // A listing read inside the transaction may hold what it undoes.
    ForgetListings();
    if (!sqlite3_get_autocommit(m_db)) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// A batch makes a savepoint for every call: prepared once, not parsed each time.
LONG PvRegistryStore::Step(const char* sql) {
    LONG error = ERROR_SUCCESS;
    sqlite3_stmt* statement = Prepare(sql, error);
    if (!statement) return error;
    StatementUse use(statement);
    return ErrorOf(m_db, sqlite3_step(statement));
}

LONG PvRegistryStore::BeginCall() { return Step(kSqlSavepoint); }

LONG PvRegistryStore::EndCall(bool keep) {
    if (keep) return Step(kSqlRelease);
    ForgetListings();
    LONG error = Step(kSqlRollbackTo);
    LONG released = Step(kSqlRelease);
    return error != ERROR_SUCCESS ? error : released;
}

void PvRegistryStore::ForgetListings() {
    m_subKeys = Listing();
    m_values = Listing();
}

LONG PvRegistryStore::StoreStamp(int64_t& changes, int64_t& dataVersion) {
    LONG error = ERROR_SUCCESS;
    sqlite3_stmt* statement = Prepare(kSqlDataVersion, error);
    if (!statement) return error;
    StatementUse use(statement);
    int result = sqlite3_step(statement);
    if (result != SQLITE_ROW) return PvRegistryErrorFromSqlite(result);
    dataVersion = sqlite3_column_int64(statement, 0);
    changes = sqlite3_total_changes64(m_db);
    return ERROR_SUCCESS;
}

LONG PvRegistryStore::Refresh(Listing& listing, int64_t key, const char* sql, bool names) {
    int64_t changes = 0, dataVersion = 0;
    LONG error = StoreStamp(changes, dataVersion);
    if (error != ERROR_SUCCESS) return error;
    if (listing.key == key && listing.changes == changes && listing.dataVersion == dataVersion) return ERROR_SUCCESS;
    listing = Listing();
    sqlite3_stmt* statement = Prepare(sql, error);
    if (!statement) return error;
    StatementUse use(statement);
    sqlite3_bind_int64(statement, 1, key);
    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        if (names) listing.names.push_back(ColumnBytes(statement, 0));
        else listing.rows.push_back(sqlite3_column_int64(statement, 0));
    }
    if (result != SQLITE_DONE) {
        listing = Listing();
        return PvRegistryErrorFromSqlite(result);
    }
    listing.key = key;
    listing.changes = changes;
    listing.dataVersion = dataVersion;
    return ERROR_SUCCESS;
}

LONG PvRegistryStore::CheckKey(int64_t id) {
    LONG error = ERROR_SUCCESS;
    sqlite3_stmt* statement = Prepare(kSqlCheckKey, error);
    if (!statement) return error;
    StatementUse use(statement);
    sqlite3_bind_int64(statement, 1, id);
    sqlite3_bind_int64(statement, 2, kLocalMachineId);
    int result = sqlite3_step(statement);
    if (result == SQLITE_ROW)
        return sqlite3_column_int(statement, 0) ? ERROR_SUCCESS
                                                : Damaged(id, ColumnBytes(statement, 1), "a root with a parent");
    return result == SQLITE_DONE ? ERROR_KEY_DELETED : PvRegistryErrorFromSqlite(result);
}

LONG PvRegistryStore::Damaged(int64_t id, const std::string& name, const std::string& what) {
    m_damage = "the key \"" + name + "\" (id " + std::to_string(id) + " of its keys table) is " + what;
    return ERROR_REGISTRY_CORRUPT;
}

LONG PvRegistryStore::ParentOf(int64_t id, int64_t& parent, std::string& name) {
    LONG error = ERROR_SUCCESS;
    sqlite3_stmt* statement = Prepare(kSqlParent, error);
    if (!statement) return error;
    StatementUse use(statement);
    sqlite3_bind_int64(statement, 1, id);
    int result = sqlite3_step(statement);
    if (result != SQLITE_ROW) return result == SQLITE_DONE ? ERROR_KEY_DELETED : PvRegistryErrorFromSqlite(result);
    parent = sqlite3_column_type(statement, 0) == SQLITE_NULL ? 0 : sqlite3_column_int64(statement, 0);
    name = ColumnBytes(statement, 1);
    return ERROR_SUCCESS;
}

LONG PvRegistryStore::FindSubKey(int64_t parent, const std::string& name, int64_t& id) {
    LONG error = FindRow(kSqlFindSubKey, parent, Fold(name), id);
    // In a store of the older version a name written from another code page
    // has that code page's fold: the name as enumerated still finds it.
    if (error == ERROR_FILE_NOT_FOUND && m_legacy) error = FindRow(kSqlFindSubKeyByName, parent, name, id);
    return error;
}

LONG PvRegistryStore::FindRow(const char* sql, int64_t owner, const std::string& key, int64_t& id) {
    LONG error = ERROR_SUCCESS;
    sqlite3_stmt* statement = Prepare(sql, error);
    if (!statement) return error;
    StatementUse use(statement);
    sqlite3_bind_int64(statement, 1, owner);
    BindText(statement, 2, key);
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
    BindText(statement, 3, Fold(name));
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
    LONG error = Refresh(m_subKeys, parent, kSqlListSubKeys, true);
    if (error != ERROR_SUCCESS) return error;
    if (index >= m_subKeys.names.size()) return ERROR_NO_MORE_ITEMS;
    name = m_subKeys.names[index];
    return ERROR_SUCCESS;
}

// One row at a time, at most one level past the limit, each key once: a
// store changed by hand may hold a key that is its own ancestor, and a
// recursive query would climb that for ever.
LONG PvRegistryStore::Depth(int64_t id, size_t& depth) {
    std::set<int64_t> seen;
    depth = 0;
    for (int64_t at = id; depth <= kMaxKeyDepth; ++depth) {
        int64_t parent = 0;
        std::string name;
        LONG error = ParentOf(at, parent, name);
        if (error == ERROR_KEY_DELETED && at != id) return Damaged(at, "", "missing, yet a parent");
        if (error != ERROR_SUCCESS) return error;
        if (!seen.insert(at).second) return Damaged(at, name, "its own ancestor");
        if (parent == 0) return at <= kLocalMachineId ? ERROR_SUCCESS : Damaged(at, name, "no root yet has no parent");
        at = parent;
    }
    return ERROR_SUCCESS;  // deeper than any key may be made: the caller's limit refuses it
}

namespace {

void ReadValueRow(sqlite3_stmt* statement, PvStoredValue& value) {
    value.name = ColumnBytes(statement, 0);
    value.type = static_cast<DWORD>(sqlite3_column_int64(statement, 1));
    value.data = ColumnBytes(statement, 2);
}

}  // namespace

LONG PvRegistryStore::FindValue(int64_t key, const std::string& name, PvStoredValue& value) {
    int64_t row = 0;
    LONG error = FindRow(kSqlFindValueRow, key, Fold(name), row);
    if (error == ERROR_FILE_NOT_FOUND && m_legacy) error = FindRow(kSqlFindValueRowByName, key, name, row);
    if (error != ERROR_SUCCESS) return error;
    sqlite3_stmt* statement = Prepare(kSqlValueRow, error);
    if (!statement) return error;
    StatementUse use(statement);
    sqlite3_bind_int64(statement, 1, row);
    int result = sqlite3_step(statement);
    if (result == SQLITE_ROW) {
        ReadValueRow(statement, value);
        return ERROR_SUCCESS;
    }
    return PvRegistryErrorFromSqlite(result == SQLITE_DONE ? SQLITE_CORRUPT : result);
}

LONG PvRegistryStore::ValueAt(int64_t key, DWORD index, PvStoredValue& value) {
    LONG error = Refresh(m_values, key, kSqlListValues, false);
    if (error != ERROR_SUCCESS) return error;
    if (index >= m_values.rows.size()) return ERROR_NO_MORE_ITEMS;
    sqlite3_stmt* statement = Prepare(kSqlValueRow, error);
    if (!statement) return error;
    StatementUse use(statement);
    sqlite3_bind_int64(statement, 1, m_values.rows[index]);
    int result = sqlite3_step(statement);
    if (result == SQLITE_ROW) {
        ReadValueRow(statement, value);
        return ERROR_SUCCESS;
    }
    return PvRegistryErrorFromSqlite(result == SQLITE_DONE ? SQLITE_CORRUPT : result);
}

LONG PvRegistryStore::SetValue(int64_t key, const std::string& name, DWORD type, const std::string& data) {
    std::string fold = Fold(name);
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
    BindText(statement, 2, Fold(name));
    int result = sqlite3_step(statement);
    if (result != SQLITE_DONE) return PvRegistryErrorFromSqlite(result);
    return sqlite3_changes(m_db) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LONG PvRegistryStore::DeleteTree(int64_t id, bool keepKey) {
    // A key below itself would take its ancestors, a root even, with it.
    size_t depth = 0;
    LONG error = Depth(id, depth);
    if (error != ERROR_SUCCESS) return error;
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
