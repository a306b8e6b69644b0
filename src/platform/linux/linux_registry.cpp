// The Win32 registry calls of the Linux port, over PvRegistryStore. Argument
// checks, error codes and buffer-size answers follow what Windows answers;
// every call is one transaction of the store, under one process-wide lock.
// Names go in and out in the process's code page and are kept in UTF-8.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/codepage.h"
#include "platform/linux/registry_path.h"
#include "platform/linux/registry_faults.h"
#include "platform/linux/registry_store.h"

namespace {

// Windows' own limits of names, in UTF-16 units.
const size_t kMaxKeyNameChars = 255;
const size_t kMaxValueNameChars = 16383;

struct PvKeyHandle {
    std::shared_ptr<PvRegistryStore> store;
    int64_t id;
};

std::mutex g_lock;
// Never destroyed: a handle may still be closed while the process exits.
std::set<PvKeyHandle*>& Handles() {
    static std::set<PvKeyHandle*>* handles = new std::set<PvKeyHandle*>();
    return *handles;
}
std::shared_ptr<PvRegistryStore>& CachedStore() {
    static std::shared_ptr<PvRegistryStore>* store = new std::shared_ptr<PvRegistryStore>();
    return *store;
}
std::string& CachedPvRegistryStorePath() {
    static std::string* path = new std::string();
    return *path;
}
// The store whose transaction holds the batch that PvRegistryBeginBatch
// opened; null outside a batch.
std::shared_ptr<PvRegistryStore>& BatchStore() {
    static std::shared_ptr<PvRegistryStore>* store = new std::shared_ptr<PvRegistryStore>();
    return *store;
}
// What the last call that found the store damaged said of it.
std::string& LastDamage() {
    static std::string* damage = new std::string();
    return *damage;
}

// Keeps what the store found damaged for PvRegistryDamage; hands `error` on.
LONG NotedDamage(const PvRegistryStore& store, LONG error) {
    if (error == ERROR_REGISTRY_CORRUPT) LastDamage() = store.Damage();
    return error;
}

// A clean exit closes the store, which folds its write-ahead log back into
// the database file. The holder itself stays: a late call simply reopens it.
void CloseStoreAtExit() {
    std::lock_guard<std::mutex> lock(g_lock);
    // A batch never ended is undone, as a crash would.
    if (BatchStore()) BatchStore()->Rollback();
    BatchStore().reset();
    CachedStore().reset();
    CachedPvRegistryStorePath().clear();
}

// Hands the handles of `from` over to `to`, the same file opened anew.
void MoveHandles(const std::shared_ptr<PvRegistryStore>& from, const std::shared_ptr<PvRegistryStore>& to) {
    for (PvKeyHandle* handle : Handles())
        if (handle->store == from) handle->store = to;
}

// The store the environment names now; reopened when the name changes, and
// for a write when it was opened for reading only. Only a call that writes
// makes a store where there is none, or converts one of the older version:
// a read there answers ERROR_PATH_NOT_FOUND, or reads the older version.
LONG CurrentStore(bool write, std::shared_ptr<PvRegistryStore>& store) {
    static const bool closeAtExit = std::atexit(CloseStoreAtExit) == 0;
    (void)closeAtExit;
    std::string path = PvRegistryStorePath();
    const std::shared_ptr<PvRegistryStore> cached = CachedStore();
    const bool samePath = cached && CachedPvRegistryStorePath() == path;
    if (samePath && (!write || cached->OpenedForWriting())) {
        store = cached;
        return ERROR_SUCCESS;
    }
    CachedStore().reset();
    LONG error = PvRegistryStore::Open(path, write, write, store);
    if (error != ERROR_SUCCESS) return error;
    if (samePath) MoveHandles(cached, store);
    CachedStore() = store;
    CachedPvRegistryStorePath() = path;
    return ERROR_SUCCESS;
}

int64_t PredefinedRootId(HKEY key) {
    if (key == HKEY_CLASSES_ROOT) return PvRegistryStore::kClassesRootId;
    if (key == HKEY_CURRENT_USER) return PvRegistryStore::kCurrentUserId;
    if (key == HKEY_LOCAL_MACHINE) return PvRegistryStore::kLocalMachineId;
    return 0;
}

bool IsRootId(int64_t id) {
    return id == PvRegistryStore::kClassesRootId || id == PvRegistryStore::kCurrentUserId ||
           id == PvRegistryStore::kLocalMachineId;
}

LONG Resolve(HKEY key, bool write, std::shared_ptr<PvRegistryStore>& store, int64_t& id) {
    int64_t root = PredefinedRootId(key);
    if (root != 0) {
        id = root;
        return CurrentStore(write, store);
    }
    PvKeyHandle* handle = reinterpret_cast<PvKeyHandle*>(key);
    if (Handles().count(handle) == 0) return ERROR_INVALID_HANDLE;
    // A key opened for reading and then written to: its store reopened for
    // writing takes the handle over.
    if (write && !handle->store->OpenedForWriting() && handle->store == CachedStore()) {
        std::shared_ptr<PvRegistryStore> writable;
        LONG error = CurrentStore(true, writable);
        if (error != ERROR_SUCCESS) return error;
    }
    store = handle->store;
    id = handle->id;
    return ERROR_SUCCESS;
}

HKEY NewHandle(const std::shared_ptr<PvRegistryStore>& store, int64_t id) {
    PvKeyHandle* handle = new PvKeyHandle{store, id};
    Handles().insert(handle);
    return reinterpret_cast<HKEY>(handle);
}

// Length in UTF-16 units, as Windows counts the names it keeps.
size_t CharCount(const std::string& utf8) {
    size_t count = 0;
    for (size_t pos = 0; pos < utf8.size(); ++count) {
        unsigned code = 0;
        size_t length = PvDecodeUtf8(utf8, pos, code);
        if (length == 4) ++count;
        pos += length ? length : 1;
    }
    return count;
}

// A name as the caller gave it, in the process's code page, as the store
// keeps it; and back. A store of the older version, read as it is, keeps
// the bytes its writers gave.
std::string NameFromCaller(const PvRegistryStore& store, LPCSTR name) {
    if (store.KeepsCallerBytes()) return name ? name : "";
    std::string utf8;
    if (name) PvCodePageToUtf8(GetACP(), name, utf8);
    return utf8;
}

std::string NameForCaller(const PvRegistryStore& store, const std::string& stored) {
    return store.KeepsCallerBytes() ? stored : PvUtf8ToCodePage(GetACP(), stored);
}

// Splits a path below a key into its levels, by the characters of the
// caller's code page, so the second byte of a double-byte character is
// never a separator. Empty levels (a trailing or a doubled backslash) are
// skipped as Windows does; a leading one is refused. The levels stay in the
// caller's code page.
LONG SplitPath(LPCSTR path, std::vector<std::string>& levels) {
    levels.clear();
    if (!path || !*path) return ERROR_SUCCESS;
    if (path[0] == '\\') return ERROR_BAD_PATHNAME;
    UINT codePage = GetACP();
    std::string level;
    for (size_t pos = 0; path[pos];) {
        unsigned char byte = static_cast<unsigned char>(path[pos]);
        if (codePage != CP_UTF8 && byte >= 0x80 && path[pos + 1] && IsDBCSLeadByteEx(codePage, byte)) {
            level.append(path + pos, 2);
            pos += 2;
        } else if (byte == '\\') {
            if (!level.empty()) levels.push_back(level);
            level.clear();
            ++pos;
        } else {
            level += path[pos++];
        }
    }
    if (!level.empty()) levels.push_back(level);
    return ERROR_SUCCESS;
}

LONG Walk(PvRegistryStore& store, int64_t from, const std::vector<std::string>& levels, int64_t& id) {
    id = from;
    for (const std::string& level : levels) {
        LONG error = store.FindSubKey(id, NameFromCaller(store, level.c_str()), id);
        if (error != ERROR_SUCCESS) return error;
    }
    return ERROR_SUCCESS;
}

// HKEY_LOCAL_MACHINE\Software is a hive of its own on Windows and cannot be
// deleted there; the roots cannot be deleted at all.
bool IsPermanentKey(PvRegistryStore& store, int64_t id) {
    if (IsRootId(id)) return true;
    int64_t software = 0;
    return store.FindSubKey(PvRegistryStore::kLocalMachineId, "Software", software) == ERROR_SUCCESS &&
           software == id;
}

LONG WalkCreating(PvRegistryStore& store, int64_t from, const std::vector<std::string>& levels, int64_t& id,
                  bool& created) {
    id = from;
    created = false;
    size_t depth = 0;
    bool depthKnown = false;
    for (size_t index = 0; index < levels.size(); ++index) {
        const std::string level = NameFromCaller(store, levels[index].c_str());
        LONG error = store.FindSubKey(id, level, id);
        if (error == ERROR_FILE_NOT_FOUND) {
            if (CharCount(level) > kMaxKeyNameChars) return ERROR_INVALID_PARAMETER;
            // Only a new key can go too deep: the depth is asked once, when needed.
            if (!depthKnown) {
                error = store.Depth(id, depth);
                if (error != ERROR_SUCCESS) return error;
                depthKnown = true;
            } else {
                ++depth;
            }
            if (depth + 1 > PvRegistryStore::kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
            error = store.AddSubKey(id, level, id);
            created = true;
        }
        if (error != ERROR_SUCCESS) return error;
    }
    return ERROR_SUCCESS;
}

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Hands data out as RegQueryValueExA does: the size needed when the buffer is
// too small or absent, and a terminating zero added behind a string stored
// without one when there is room for it.
LONG CopyOut(DWORD type, const std::string& bytes, LPBYTE data, LPDWORD size) {
    DWORD needed = static_cast<DWORD>(bytes.size());
    if (data) {
        if (needed > *size) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        if (needed) std::memcpy(data, bytes.data(), needed);
        if (IsStringType(type) && needed < *size && (needed == 0 || bytes[needed - 1] != '\0')) data[needed] = 0;
    }
    if (size) *size = needed;
    return ERROR_SUCCESS;
}

// Runs `body` on the key in one transaction of its store: committed when the
// body succeeds, rolled back otherwise.
template <typename Body>
LONG RunCall(HKEY key, bool write, Body body) {
    std::shared_ptr<PvRegistryStore> store;
    int64_t id = 0;
    LONG error = Resolve(key, write, store, id);
    if (error != ERROR_SUCCESS) return error;
    if (write && PvRegistryWriteRefused()) return ERROR_DISK_FULL;
    // Inside a batch a write is a savepoint of the batch's transaction; a
    // read changes nothing that would need undoing.
    const bool inBatch = BatchStore() == store;
    // A root is looked for too: one given a parent by hand is damage.
    if (inBatch && !write) {
        error = store->CheckKey(id);
        if (error == ERROR_SUCCESS) error = body(store, id);
        if (error == ERROR_REGISTRY_CORRUPT) LastDamage() = store->Damage();
        return error;
    }
    error = inBatch ? store->BeginCall() : store->Begin(write);
    if (error != ERROR_SUCCESS) return NotedDamage(*store, error);
    error = store->CheckKey(id);
    if (error == ERROR_SUCCESS) error = body(store, id);
    if (error == ERROR_REGISTRY_CORRUPT) LastDamage() = store->Damage();
    if (inBatch) {
        LONG ended = store->EndCall(error == ERROR_SUCCESS);
        if (write && error == ERROR_SUCCESS && ended == ERROR_SUCCESS) PvRegistryWriteCommitted();
        return error != ERROR_SUCCESS ? error : ended;
    }
    if (error != ERROR_SUCCESS) {
        store->Rollback();
        return error;
    }
    error = store->Commit();
    if (write && error == ERROR_SUCCESS) PvRegistryWriteCommitted();
    return error;
}

// Runs `body` on the subkey `subKey` names below `key` (the key itself when
// it is empty or null), in one transaction. The caller holds g_lock.
template <typename Body>
LONG RunOnSubKey(HKEY key, LPCSTR subKey, bool write, Body body) {
    std::vector<std::string> levels;
    LONG error = SplitPath(subKey, levels);
    if (error != ERROR_SUCCESS) return error;
    return RunCall(key, write, [&](const std::shared_ptr<PvRegistryStore>& store, int64_t id) -> LONG {
        int64_t target = 0;
        LONG found = Walk(*store, id, levels, target);
        if (found != ERROR_SUCCESS) return found;
        return body(*store, target, levels.empty());
    });
}

LONG CreateKey(HKEY key, LPCSTR subKey, PHKEY result, LPDWORD disposition) {
    std::vector<std::string> levels;
    LONG error = SplitPath(subKey, levels);
    if (error != ERROR_SUCCESS) return error;
    std::shared_ptr<PvRegistryStore> opened;
    int64_t found = 0;
    bool created = false;
    error = RunCall(key, true, [&](const std::shared_ptr<PvRegistryStore>& store, int64_t id) -> LONG {
        opened = store;
        return WalkCreating(*store, id, levels, found, created);
    });
    if (error != ERROR_SUCCESS) return error;
    *result = NewHandle(opened, found);
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    if (!subKey || !*subKey) {  // Windows hands back the same handle
        *result = key;
        return ERROR_SUCCESS;
    }
    std::lock_guard<std::mutex> lock(g_lock);
    *result = nullptr;
    std::vector<std::string> levels;
    LONG error = SplitPath(subKey, levels);
    if (error != ERROR_SUCCESS) return error;
    std::shared_ptr<PvRegistryStore> opened;
    int64_t found = 0;
    error = RunCall(key, false, [&](const std::shared_ptr<PvRegistryStore>& store, int64_t id) -> LONG {
        opened = store;
        return Walk(*store, id, levels, found);
    });
    if (error != ERROR_SUCCESS) return error;
    *result = NewHandle(opened, found);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    if (PredefinedRootId(key) != 0) return ERROR_SUCCESS;
    std::lock_guard<std::mutex> lock(g_lock);
    PvKeyHandle* handle = reinterpret_cast<PvKeyHandle*>(key);
    if (Handles().erase(handle) == 0) return ERROR_INVALID_HANDLE;
    delete handle;
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize) {
    if (reserved || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(g_lock);
    return RunCall(key, false, [&](const std::shared_ptr<PvRegistryStore>& store, int64_t id) -> LONG {
        PvStoredValue value;
        LONG error = store->FindValue(id, NameFromCaller(*store, valueName), value);
        if (error != ERROR_SUCCESS) return error;
        if (type) *type = value.type;
        return CopyOut(value.type, value.data, data, dataSize);
    });
}

LONG RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR data, PLONG dataSize) {
    if (data && !dataSize) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(g_lock);
    return RunOnSubKey(key, subKey, false, [&](PvRegistryStore& store, int64_t target, bool) -> LONG {
        PvStoredValue value;
        LONG found = store.FindValue(target, "", value);
        if (found == ERROR_FILE_NOT_FOUND) {  // an unset default value reads as an empty text
            value.type = REG_SZ;
            value.data.assign(1, '\0');
        } else if (found != ERROR_SUCCESS) {
            return found;
        }
        const size_t room = data ? static_cast<size_t>(*dataSize) : 0;
        LONG copied = CopyOut(value.type, value.data, reinterpret_cast<LPBYTE>(data), reinterpret_cast<LPDWORD>(dataSize));
        // The caller takes the answer for a text whatever the value's type:
        // a binary default value is terminated too when there is room.
        if (copied == ERROR_SUCCESS && data && value.data.size() < room) data[value.data.size()] = '\0';
        return copied;
    });
}

LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameSize) {
    if (!name) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(g_lock);
    return RunCall(key, false, [&](const std::shared_ptr<PvRegistryStore>& store, int64_t id) -> LONG {
        std::string found;
        LONG error = store->SubKeyAt(id, index, found);
        if (error != ERROR_SUCCESS) return error;
        found = NameForCaller(*store, found);
        if (found.size() + 1 > nameSize) return ERROR_MORE_DATA;
        std::memcpy(name, found.c_str(), found.size() + 1);
        return ERROR_SUCCESS;
    });
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD dataSize) {
    if (!name || !nameSize || reserved || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(g_lock);
    return RunCall(key, false, [&](const std::shared_ptr<PvRegistryStore>& store, int64_t id) -> LONG {
        PvStoredValue value;
        LONG error = store->ValueAt(id, index, value);
        if (error != ERROR_SUCCESS) return error;
        value.name = NameForCaller(*store, value.name);
        // A short name buffer is told from a short data buffer by the data
        // size, which is then left as the caller gave it.
        if (value.name.size() + 1 > *nameSize) return ERROR_MORE_DATA;
        if (data && value.data.size() > *dataSize) {
            *dataSize = static_cast<DWORD>(value.data.size());
            return ERROR_MORE_DATA;
        }
        std::memcpy(name, value.name.c_str(), value.name.size() + 1);
        *nameSize = static_cast<DWORD>(value.name.size());
        if (type) *type = value.type;
        return CopyOut(value.type, value.data, data, dataSize);
    });
}

namespace {

LONG SetValue(PvRegistryStore& store, int64_t id, const std::string& name, DWORD type, const BYTE* data,
              DWORD dataSize) {
    if (CharCount(name) > kMaxValueNameChars) return ERROR_INVALID_PARAMETER;
    std::string bytes(reinterpret_cast<const char*>(data ? data : reinterpret_cast<const BYTE*>("")), dataSize);
    return store.SetValue(id, name, type, bytes);
}

}  // namespace

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
    if (!data && dataSize) return ERROR_NOACCESS;
    std::lock_guard<std::mutex> lock(g_lock);
    // Windows gives a text written without its terminating zero one more
    // zero byte when a zero follows the data in the caller's memory, which
    // it reads beyond the size given. Reading there is not ours to do: the
    // zero is added whenever the last byte is not one, which is what Windows
    // stores for every caller whose text is followed by its zero.
    std::string terminated;
    if (IsStringType(type) && dataSize && data[dataSize - 1] != 0) {
        terminated.assign(reinterpret_cast<const char*>(data), dataSize);
        terminated.push_back('\0');
        data = reinterpret_cast<const BYTE*>(terminated.data());
        dataSize = static_cast<DWORD>(terminated.size());
    }
    return RunCall(key, true, [&](const std::shared_ptr<PvRegistryStore>& store, int64_t id) -> LONG {
        return SetValue(*store, id, NameFromCaller(*store, valueName), type, data, dataSize);
    });
}

LONG RegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD) {
    // The size argument is ignored: the text is stored with its terminating zero.
    if (type != REG_SZ || !data) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(g_lock);
    std::vector<std::string> levels;
    LONG error = SplitPath(subKey, levels);
    if (error != ERROR_SUCCESS) return error;
    return RunCall(key, true, [&](const std::shared_ptr<PvRegistryStore>& store, int64_t id) -> LONG {
        int64_t target = 0;
        bool created = false;
        LONG made = WalkCreating(*store, id, levels, target, created);
        if (made != ERROR_SUCCESS) return made;
        return SetValue(*store, target, "", REG_SZ, reinterpret_cast<const BYTE*>(data),
                        static_cast<DWORD>(std::strlen(data) + 1));
    });
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY result,
                     LPDWORD disposition) {
    if (!result) return ERROR_BADKEY;
    std::lock_guard<std::mutex> lock(g_lock);
    return CreateKey(key, subKey, result, disposition);
}

LONG RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(g_lock);
    return CreateKey(key, subKey, result, nullptr);
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
    std::lock_guard<std::mutex> lock(g_lock);
    return RunCall(key, true, [&](const std::shared_ptr<PvRegistryStore>& store, int64_t id) -> LONG {
        return store->DeleteValue(id, NameFromCaller(*store, valueName));
    });
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    if (!subKey) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(g_lock);
    return RunOnSubKey(key, subKey, true, [&](PvRegistryStore& store, int64_t target, bool) -> LONG {
        if (IsPermanentKey(store, target)) return ERROR_ACCESS_DENIED;
        bool hasSubKeys = false;
        LONG found = store.HasSubKeys(target, hasSubKeys);
        if (found != ERROR_SUCCESS) return found;
        // Windows refuses a key that still has subkeys.
        if (hasSubKeys) return ERROR_ACCESS_DENIED;
        return store.DeleteTree(target, false);
    });
}

DWORD SHDeleteKeyA(HKEY key, LPCSTR subKey) {
    std::lock_guard<std::mutex> lock(g_lock);
    return static_cast<DWORD>(
        RunOnSubKey(key, subKey, true, [&](PvRegistryStore& store, int64_t target, bool itself) -> LONG {
            // Without a subkey name the key is emptied and stays. A root is never
            // emptied that way: one stray call must not wipe a whole hive.
            if (IsRootId(target) || (!itself && IsPermanentKey(store, target))) return ERROR_ACCESS_DENIED;
            return store.DeleteTree(target, itself);
        }));
}

LONG PvRegistryBeginBatch(void) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (BatchStore()) return ERROR_INVALID_PARAMETER;
    std::shared_ptr<PvRegistryStore> store;
    LONG error = CurrentStore(true, store);
    if (error == ERROR_SUCCESS) error = NotedDamage(*store, store->Begin(true));
    if (error == ERROR_SUCCESS) BatchStore() = store;
    return error;
}

// A read transaction of the store, held as a batch is: the calls inside it
// are savepoints of it and read the state it began with.
LONG PvRegistryBeginSnapshot(void) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (BatchStore()) return ERROR_INVALID_PARAMETER;
    std::shared_ptr<PvRegistryStore> store;
    LONG error = CurrentStore(false, store);
    if (error == ERROR_SUCCESS) error = NotedDamage(*store, store->Begin(false));
    if (error == ERROR_SUCCESS) BatchStore() = store;
    return error;
}

LONG PvRegistryEndBatch(BOOL commit) {
    std::lock_guard<std::mutex> lock(g_lock);
    std::shared_ptr<PvRegistryStore> store = BatchStore();
    if (!store) return ERROR_INVALID_PARAMETER;
    BatchStore().reset();
    if (!commit) {
        store->Rollback();
        return ERROR_SUCCESS;
    }
    LONG error = store->Commit();
    if (error == ERROR_SUCCESS) PvRegistryWriteCommitted();
    return error;
}

void PvRegistrySetBusyWait(DWORD milliseconds) {
    std::lock_guard<std::mutex> lock(g_lock);
    const DWORD kMaxMs = 0x7FFFFFFF;
    PvRegistryStore::SetBusyTimeout(static_cast<int>(milliseconds > kMaxMs ? kMaxMs : milliseconds));
}

DWORD PvRegistryConversionNotes(LPSTR buffer, DWORD size) {
    std::lock_guard<std::mutex> lock(g_lock);
    static std::string* pending = new std::string();
    for (const std::string& note : PvRegistryStore::TakeConversionNotes()) *pending += note + "\n";
    const DWORD length = static_cast<DWORD>(pending->size());
    if (buffer && size) {
        const size_t copied = std::min(pending->size(), static_cast<size_t>(size - 1));
        std::memcpy(buffer, pending->data(), copied);
        buffer[copied] = '\0';
        if (copied == pending->size()) pending->clear();
    }
    return length;
}

DWORD PvRegistryLocation(LPSTR buffer, DWORD size) {
    const std::string path = PvRegistryStorePath();
    if (buffer && size) {
        const size_t length = std::min(path.size(), static_cast<size_t>(size - 1));
        std::memcpy(buffer, path.data(), length);
        buffer[length] = '\0';
    }
    return static_cast<DWORD>(path.size());
}

DWORD PvRegistryDamage(LPSTR buffer, DWORD size) {
    std::lock_guard<std::mutex> lock(g_lock);
    const std::string& damage = LastDamage();
    if (buffer && size) {
        const size_t length = std::min(damage.size(), static_cast<size_t>(size - 1));
        std::memcpy(buffer, damage.data(), length);
        buffer[length] = '\0';
    }
    return static_cast<DWORD>(damage.size());
}

DWORD PvRegistryOpenKeyCount(void) {
    std::lock_guard<std::mutex> lock(g_lock);
    return static_cast<DWORD>(Handles().size());
}
