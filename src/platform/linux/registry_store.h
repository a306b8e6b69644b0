// The registry of the Linux port: keys and values in one SQLite database.
// Every registry call runs in exactly one transaction of this store, so a
// process killed at any moment leaves the state before or after that call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/platform.h"
#include "platform/linux/store_file_lock.h"

struct sqlite3;
struct sqlite3_stmt;

struct PvStoredValue {
    std::string name;
    DWORD type = REG_NONE;
    std::string data;
};

class PvRegistryStore {
public:
    // Ids of the three roots; every other key has a parent.
    static const int64_t kClassesRootId = 1;
    static const int64_t kCurrentUserId = 2;
    static const int64_t kLocalMachineId = 3;
    // Windows' limit of the levels of a key below its root.
    static const size_t kMaxKeyDepth = 512;

    // Opens the database, converting a store of an older version (`write`). A
    // process that may not write the file or its folder opens it for reading
    // only, and its writes fail with ERROR_ACCESS_DENIED. When nothing is at
    // `path`: ERROR_PATH_NOT_FOUND, or with `create` a new store (and its
    // folders) holding the roots and their Software keys. Whatever else is
    // there (an empty file, a link to nothing, another program's file) is
    // never made into a store. A store, its log files, lock or folders that
    // the trust rule (store_trust.h) refuses: ERROR_ACCESS_DENIED; one whose
    // schema is not exactly ours (registry_schema.h): ERROR_BADDB; the
    // reason noted for PvRegistryRefusal either way. Another user's store
    // that may be read is opened for reading only. A Win32 error code.
    //
    // Only `write` opens a connection that may write, and only such a
    // connection converts a store of an older version: a reading one reads
    // it as that version did (version 1: names as their writers gave them,
    // matched by the fold of the caller's code page; version 2: folded by
    // every upper-case mapping). A conversion is refused
    // (ERROR_REGISTRY_CORRUPT) when keys whose names become one hold values
    // of one name that differ; what it merged, dropped or refused is told by
    // ConversionNotes.
    static LONG Open(const std::string& path, bool create, bool write, std::shared_ptr<PvRegistryStore>& store);

    // Lines naming what the conversions of this process merged and dropped,
    // or refused to; taken, so each is told once.
    static std::vector<std::string> TakeConversionNotes();

    // Whether this connection was opened for writing (it may still be
    // refused every write when the process may not change the file).
    bool OpenedForWriting() const { return m_openedForWriting; }
    // Whether names are kept as their writers gave them (a store of the
    // oldest version, read without converting it).
    bool KeepsCallerBytes() const { return m_legacy; }

private:
    static LONG Create(const std::string& path);
    // `sideFilesMade` is called once SQLite's files beside the building exist.
    static LONG BuildStore(const std::string& building, const std::function<void()>& sideFilesMade);
    static LONG JudgeTrust(const std::string& path, bool exists, bool* writable = nullptr);
    // Writes only when `trusted` (the trust rule's kWrite), `write` asks
    // for it and this process may.
    static LONG OpenOnce(const std::string& path, bool trusted, bool write, std::shared_ptr<PvRegistryStore>& store);

public:
    // How long this process waits for another's lock on the store before its
    // call fails with ERROR_LOCK_VIOLATION: one deadline, from the moment a
    // wait begins, shared by every retry and connection until a call gets
    // through, so that a wait that runs out is not begun again by the next
    // call. Setting it starts afresh.
    static void SetBusyTimeout(int milliseconds);

    ~PvRegistryStore();
    PvRegistryStore(const PvRegistryStore&) = delete;
    PvRegistryStore& operator=(const PvRegistryStore&) = delete;

    // A write transaction takes the store's write lock at once, waiting for
    // another writer up to the busy timeout. Whenever another connection has
    // changed the store since this one last looked, its rows are checked
    // first (store_rows.h): ERROR_REGISTRY_CORRUPT, with Damage() naming
    // the row, when they disagree.
    LONG Begin(bool write);
    LONG Commit();
    void Rollback();
    // A write transaction begun or committed after another program put a
    // different file at the store's path (or log files not of this store
    // beside it) is rolled back: ERROR_FILE_INVALID. SQLite finds the log by
    // name, so this connection's changes would land in the other file.
    // Inside a transaction: one call's changes, kept or undone as a whole.
    LONG BeginCall();
    LONG EndCall(bool keep);

    // ERROR_KEY_DELETED when the key is gone (deleted while a handle was open).
    LONG CheckKey(int64_t id);
    LONG FindSubKey(int64_t parent, const std::string& name, int64_t& id);
    LONG AddSubKey(int64_t parent, const std::string& name, int64_t& id);
    LONG HasSubKeys(int64_t id, bool& has);
    // Levels between the key and its root (0 for a root), counted up to
    // one past kMaxKeyDepth. ERROR_REGISTRY_CORRUPT, with Damage() naming
    // the key, when the key's parents do not lead to a root (a key that is
    // its own ancestor, a row changed by hand).
    LONG Depth(int64_t id, size_t& depth);
    // What the last call that answered ERROR_REGISTRY_CORRUPT found.
    const std::string& Damage() const { return m_damage; }
    // Subkeys enumerate in the order of their names, letter case ignored.
    LONG SubKeyAt(int64_t parent, DWORD index, std::string& name);
    LONG FindValue(int64_t key, const std::string& name, PvStoredValue& value);
    // Values enumerate in the order they were first set.
    LONG ValueAt(int64_t key, DWORD index, PvStoredValue& value);
    LONG SetValue(int64_t key, const std::string& name, DWORD type, const std::string& data);
    LONG DeleteValue(int64_t key, const std::string& name);
    // Deletes the key and everything below it; with `keepKey` only what it
    // holds. Refused as damaged (see Depth) when the key is below itself.
    LONG DeleteTree(int64_t id, bool keepKey);

    // Names are UTF-8. The form of a name that two names share when they
    // differ only in letter case, as Windows compares them.
    static std::string FoldName(const std::string& name);
    // The fold this connection matches names by: FoldName's, or for a store
    // of an older version read as it is, that version's (the caller's code
    // page's for version 1, every upper-case mapping for version 2).
    std::string Fold(const std::string& name) const;

private:
    explicit PvRegistryStore(sqlite3* db) : m_db(db) {}
    // `writer`: a connection that may write and is to (it converts an older store).
    LONG Initialise(bool writer);
    // Refuses a store whose schema is not exactly ours (registry_schema.h).
    LONG CheckSchema();
    LONG MakeSchema();
    // BEGIN without the check of the rows: for a store being made or converted.
    LONG BeginUnchecked(bool write);
    LONG CheckRowsIfChanged();
    // ERROR_FILE_INVALID unless the path still names the file opened and
    // its log files, when there are any, are plain files of its owner.
    LONG CheckStillNamed() const;
    LONG ConvertNames(std::vector<std::string>& notes, std::vector<std::string>& differing);
    LONG Exec(const char* sql);
    LONG ParentOf(int64_t id, int64_t& parent, std::string& name);
    // `everyMapping`: folded by every upper-case mapping of Unicode, as
    // stores of the older versions were.
    static std::string FoldName(const std::string& name, bool everyMapping);
    LONG Damaged(int64_t id, const std::string& name, const std::string& what);
    LONG Step(const char* sql);
    // The id of the first row `sql` finds for an owner and a name or fold.
    LONG FindRow(const char* sql, int64_t owner, const std::string& key, int64_t& id);
    sqlite3_stmt* Prepare(const char* sql, LONG& error);

    // Enumerating by index would cost a query of the whole list per index.
    // Instead one query lists a key's subkeys (or its values' rows) and the
    // list answers every index while the store stays unchanged: by this
    // connection (its change count) or by another (the data version).
    struct Listing {
        int64_t key = 0;
        int64_t changes = -1;
        int64_t dataVersion = -1;
        std::vector<std::string> names;
        std::vector<int64_t> rows;
    };
    LONG StoreStamp(int64_t& changes, int64_t& dataVersion);
    LONG Refresh(Listing& listing, int64_t key, const char* sql, bool names);
    void ForgetListings();

    sqlite3* m_db;
    std::string m_path;  // empty for a store being made
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_writing = false;  // in a write transaction begun by Begin
    // A reader's hold on the file it reads as unchanging; a writer's way to
    // see whether any reader holds it.
    std::unique_ptr<PvStoreFileLock> m_fileLock;
    std::string m_damage;
    bool m_everyMapping = false;  // a store of version 2 read as it is
    bool m_openedForWriting = false;
    bool m_legacy = false;  // a store of version 1 read as it is
    int64_t m_rowsCheckedAt = -1;  // the data version whose rows were checked
    std::map<const char*, sqlite3_stmt*> m_statements;
    Listing m_subKeys;
    Listing m_values;
};

// The Win32 error code for an SQLite result code.
LONG PvRegistryErrorFromSqlite(int result);
