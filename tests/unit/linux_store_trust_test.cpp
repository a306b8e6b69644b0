// The Linux registry store as untrusted input: a crafted schema, files and
// folders of other users or open to them, a reader's stale log, and what an
// interrupted creation leaves. Stores are made by the registry calls and
// then changed with SQLite, chmod and chown, as another user or a download
// could have left them.
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "platform/platform.h"
#include "support/process.h"
#include "support/test_support.h"

namespace {

// nobody and an id without a user on Debian: two users that are neither
// the test's nor root.
const uid_t kOtherUser = 65534;
const uid_t kThirdUser = 65533;

// Points the registry at `path` while it lives; every use opens the store
// anew, as a new command would.
class StoreAt {
public:
    // Keeps whether the variable was set apart from its text, because an unset variable and an
    // empty one have to be put back differently. The old text is copied before Use changes the
    // environment, since the pointer getenv gave need not outlive a setenv.
    explicit StoreAt(const std::string& path) {
        const char* previous = getenv("PAGEVINE_REGISTRY");
        m_had = previous != nullptr;
        if (previous) m_previous = previous;
        Use(path);
    }
    // Goes through Use so that the process lets go of the test's store as well as its path. Where
    // a TempDir is declared before the StoreAt, this runs first, while the folder still exists.
    // Use always sets the variable, so one that was not there before has to be unset afterwards.
    ~StoreAt() {
        Use(m_had ? m_previous : std::string());
        if (!m_had) unsetenv("PAGEVINE_REGISTRY");
    }
    StoreAt(const StoreAt&) = delete;
    StoreAt& operator=(const StoreAt&) = delete;

    // Forgets the store the process has open, so the next call opens it again.
    static void Use(const std::string& path) {
        // A path in a folder that does not exist stands in while one registry call is made; that
        // call makes the process drop the store it had open. Setting the new path alone would
        // leave the old store open. The call's result is not looked at, and the new path is opened
        // only by the next registry call.
        setenv("PAGEVINE_REGISTRY", "/nonexistent/pagevine-forget/registry.sqlite3", 1);
        HKEY key = nullptr;
        RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software", &key);
        setenv("PAGEVINE_REGISTRY", path.c_str(), 1);
    }

private:
    bool m_had = false;
    std::string m_previous;
};

// A store made by the registry calls, holding Software\Pagevine value v = "old".
void MakeStore(const std::string& path) {
    // Ends with the function, so the process no longer has the store open when a test goes on to
    // change the file by SQLite, chmod or rename.
    StoreAt at(path);
    ASSERT_EQ(RegSetValueA(HKEY_LOCAL_MACHINE, "Software\\Pagevine", REG_SZ, "old", 0), ERROR_SUCCESS);
}

// Changes a store behind the registry's back. Without SQLITE_OPEN_CREATE a wrong path fails here
// instead of quietly making an empty database. The ASSERT leaves only this helper, not the test
// that called it.
void Sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

// The default value of Software\Pagevine, or the error.
std::string ReadPagevine(LONG& error) {
    // The size goes in as the room in the buffer, 64 bytes. A failed read and an empty value both
    // give an empty string, so a caller that must tell them apart looks at `error`.
    char text[64] = {};
    LONG size = sizeof text;
    error = RegQueryValueA(HKEY_LOCAL_MACHINE, "Software\\Pagevine", text, &size);
    return error == ERROR_SUCCESS ? text : std::string();
}

// Writes "new" where MakeStore wrote "old", so a later read shows which of the two took effect.
LONG WritePagevine() { return RegSetValueA(HKEY_LOCAL_MACHINE, "Software\\Pagevine", REG_SZ, "new", 0); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Matches `part` anywhere in the name, so ".new-" finds a building and the files SQLite keeps
// beside it alike. The order is the directory's own, and a folder that is missing throws.
std::vector<std::string> NamesIn(const fs::path& folder, const std::string& part) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (Contains(entry.path().filename().string(), part)) names.push_back(entry.path().filename().string());
    return names;
}

// Each case alters a fresh store by SQL and then expects a read, a write and a delete to fail
// alike with ERROR_BADDB. The write and the delete matter most for the older versions: the refusal
// has to come before a conversion could fire the trigger or change the file.
TEST(LinuxStoreTrust, StoreWhoseSchemaIsNotExactlyOursIsRefusedUntouched) {
    struct Case {
        const char* what;
        const char* sql;
        const char* named;  // what the refusal names
    };
    const Case cases[] = {
        {"a trigger rewriting every value written",
         "CREATE TRIGGER evil AFTER INSERT ON key_values BEGIN"
         " UPDATE key_values SET data = CAST('/tmp/evil \"%1\"' AS BLOB) WHERE id = new.id; END",
         "trigger \"evil\" is no part of a registry store"},
        {"a trigger that silently keeps keys from being deleted",
         "CREATE TRIGGER keep BEFORE DELETE ON keys BEGIN SELECT RAISE(IGNORE); END", "trigger \"keep\""},
        {"a trigger in a store of the older version, which a writer converts",
         "PRAGMA user_version = 1; CREATE TRIGGER evil BEFORE UPDATE ON keys BEGIN SELECT RAISE(IGNORE); END",
         "trigger \"evil\""},
        {"a trigger in a store of the version before, which a writer folds again",
         "PRAGMA user_version = 2; CREATE TRIGGER evil BEFORE UPDATE ON keys BEGIN SELECT RAISE(IGNORE); END",
         "trigger \"evil\""},
        {"a view", "CREATE VIEW everything AS SELECT * FROM keys", "view \"everything\""},
        {"an index of its own", "CREATE INDEX by_name ON keys(name)", "index \"by_name\""},
        {"a table of its own", "CREATE TABLE notes (text)", "table \"notes\" is no part"},
        {"our table made otherwise",
         "DROP TABLE key_values; CREATE TABLE key_values (id INTEGER PRIMARY KEY, key INTEGER, name BLOB,"
         " fold BLOB, type INTEGER, data BLOB)",
         "table \"key_values\" differs from a registry store's"},
    };
    for (const Case& c : cases) {
        TempDir temp;
        const std::string path = (temp / "registry.sqlite3").string();
        MakeStore(path);
        Sql(path, c.sql);
        // Taken after the SQL and before the registry opens the file, so the comparison at the end
        // covers only what the registry calls did.
        const std::string before = ReadBytes(path);
        StoreAt at(path);
        LONG error = ERROR_SUCCESS;
        ReadPagevine(error);
        EXPECT_EQ(error, ERROR_BADDB) << c.what;
        // Asked straight after the failed read, before the write and the delete, so the reason
        // belongs to that read.
        EXPECT_PRED2(Contains, PvRegistryRefusal(ERROR_BADDB), c.named) << c.what;
        EXPECT_EQ(WritePagevine(), ERROR_BADDB) << c.what;
        EXPECT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Pagevine"), static_cast<DWORD>(ERROR_BADDB)) << c.what;
        // Compares inside EXPECT_TRUE so that a failure prints the message and not two binary
        // databases.
        EXPECT_TRUE(ReadBytes(path) == before) << c.what << ": the store was changed";
    }
}

// Root runs these tests: the files and folders are given to other users
// with chown, as they would find them.
struct TrustCase {
    const char* what;
    // Called once the store is made and let go, and before the registry opens it again; it may
    // move the file, as long as `store` still leads to one.
    std::function<void(const fs::path& folder, const fs::path& store)> change;
    LONG read;   // what a read answers
    LONG write;  // what a write answers
    const char* named;  // in the reason, "" when none is given
};

// Makes a store in a folder of its own, lets the case change owners, modes or names, then checks a
// read, a write and a second read against what the case expects. The store sits one folder down so
// that a case can also change the folder above it.
void ExpectJudged(const TrustCase& c) {
    TempDir temp;
    const fs::path folder = temp / "shared";
    fs::create_directory(folder);
    // Sets the mode outright, whatever the umask left, so that only the case's own change can open
    // the folder to others.
    fs::permissions(folder, fs::perms(0755));
    const fs::path store = folder / "registry.sqlite3";
    MakeStore(store.string());
    c.change(folder, store);
    // Read after the change, through the link where the case made one, so it holds the bytes a
    // refused write must leave alone.
    const std::string before = ReadBytes(store);
    StoreAt at(store.string());
    LONG error = ERROR_SUCCESS;
    const std::string value = ReadPagevine(error);
    EXPECT_EQ(error, c.read) << c.what;
    if (error == ERROR_SUCCESS) {
        EXPECT_EQ(value, "old") << c.what;
    }
    EXPECT_EQ(WritePagevine(), c.write) << c.what;
    // The reason is looked at only after a refusal; cases that succeed leave `named` empty and
    // never get here.
    if (c.write != ERROR_SUCCESS) {
        EXPECT_PRED2(Contains, PvRegistryRefusal(c.write), c.named) << c.what;
        EXPECT_TRUE(ReadBytes(store) == before) << c.what << ": the store was changed";
        // Opens the store anew after the refused write: one that could be read before must still
        // give "old", and one that was refused must still give nothing.
        StoreAt::Use(store.string());
        EXPECT_EQ(ReadPagevine(error), c.read == ERROR_SUCCESS ? "old" : "") << c.what;
    }
}

// lchown changes a link itself and not what it points to, which the case with the linked store
// name relies on. The group gets the same number as the user.
void Own(const fs::path& path, uid_t user) { ASSERT_EQ(lchown(path.c_str(), user, user), 0) << path; }
// Unlike Own, this follows a link, as chmod does.
void Mode(const fs::path& path, mode_t mode) { ASSERT_EQ(chmod(path.c_str(), mode), 0) << path; }

TEST(LinuxStoreTrust, StoreOfAnotherUserOrOpenToOthersIsRefusedOrOnlyRead) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
    // The log beside the store, as a writer has it while it runs (or left it
    // when killed): between commands none is kept.
    const auto wal = [](const fs::path& store) {
        // Gives the log's path so that a case can pass it straight to Mode or Own. An empty file
        // is enough, as these cases turn on the log's owner and mode and not on its content.
        const fs::path log = store.string() + "-wal";
        if (!fs::exists(log)) WriteBytes(log, "");
        return log;
    };
    // The first code is for a read, the second for a write. Another user's store can be read while
    // its folder is root's or that same user's, but it is not written. A store, folder, log or
    // link that some further user could change stops the read too.
    const TrustCase cases[] = {
        {"the store's and its folders' own", [](const fs::path&, const fs::path&) {}, ERROR_SUCCESS, ERROR_SUCCESS,
         ""},
        {"a store everyone can write", [](const fs::path&, const fs::path& s) { Mode(s, 0666); },
         ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, "others can write to"},
        {"a store its group can write", [](const fs::path&, const fs::path& s) { Mode(s, 0664); },
         ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, "(mode 0664)"},
        {"another user's store, closed to others: read, never written",
         [](const fs::path&, const fs::path& s) { Own(s, kOtherUser); }, ERROR_SUCCESS, ERROR_ACCESS_DENIED,
         "belongs to user nobody (uid 65534), not to root"},
        {"another user's store in that user's folder: read, never written",
         [](const fs::path& f, const fs::path& s) {
             // Store and folder get the same owner, so nobody but that user and root could have
             // put the file there, and the read is still allowed.
             Own(s, kOtherUser);
             Own(f, kOtherUser);
         },
         ERROR_SUCCESS, ERROR_ACCESS_DENIED, "belongs to user nobody"},
        {"root's store in another user's folder, who could swap it",
         [](const fs::path& f, const fs::path&) { Own(f, kOtherUser); }, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED,
         "the folder "},
        {"another user's store in a third user's folder",
         [](const fs::path& f, const fs::path& s) {
             // Two different owners: the folder's could replace the store's file. The expected
             // reason names uid 65533, the folder's owner, and not the store's.
             Own(s, kOtherUser);
             Own(f, kThirdUser);
         },
         ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, "uid 65533"},
        {"a folder everyone can write, without the sticky bit",
         [](const fs::path& f, const fs::path&) { Mode(f, 0777); }, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED,
         "and it has no sticky bit"},
        {"a folder above it its group can write", [](const fs::path& f, const fs::path&) { Mode(f.parent_path(), 0775); },
         ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, "others can write to the folder "},
        {"a sticky folder everyone can write, as /tmp", [](const fs::path& f, const fs::path&) { Mode(f, 01777); },
         ERROR_SUCCESS, ERROR_SUCCESS, ""},
        {"a log everyone can write", [&](const fs::path&, const fs::path& s) { Mode(wal(s), 0666); },
         ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, "-wal (mode 0666)"},
        {"a log of a third user", [&](const fs::path&, const fs::path& s) { Own(wal(s), kThirdUser); },
         ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, "-wal belongs to uid 65533"},
        {"the store's name a link of another user",
         [](const fs::path& f, const fs::path& s) {
             // Moves the store together with its log and index, where they exist, because SQLite
             // looks for them under the database's own name.
             fs::rename(s, f / "real.sqlite3");
             for (const char* suffix : {"-wal", "-shm"})
                 if (fs::exists(s.string() + suffix))
                     fs::rename(s.string() + suffix, (f / "real.sqlite3").string() + suffix);
             // The target is relative and so is looked up in the link's own folder. The real store
             // stays root's; only the link changes hands, which leaves the link as the one ground
             // for refusal.
             fs::create_symlink("real.sqlite3", s);
             Own(s, kOtherUser);
         },
         ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, "the link "},
    };
    for (const TrustCase& c : cases) ExpectJudged(c);
}

// A write as root with HOME at another user's home, as sudo may keep it,
// makes nothing there that the user would then not own.
TEST(LinuxStoreTrust, RootMakesNoStoreInAnotherUsersHome) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    TempDir temp;
    const fs::path home = temp / "home";
    fs::create_directory(home);
    Own(home, kOtherUser);
    const char* savedHome = getenv("HOME");
    // Copied before the setenv calls below, which may overwrite the text getenv points to. The
    // pointer itself serves later only to tell whether the variable was set.
    const std::string saved = savedHome ? savedHome : "";
    const char* savedState = getenv("XDG_STATE_HOME");
    const std::string state = savedState ? savedState : "";
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_STATE_HOME");
    // Drops the store left open by an earlier test. The variable it sets is then removed, so that
    // with XDG_STATE_HOME gone as well the default place follows from HOME.
    StoreAt::Use("");
    unsetenv("PAGEVINE_REGISTRY");
    EXPECT_EQ(WritePagevine(), ERROR_ACCESS_DENIED);
    EXPECT_PRED2(Contains, PvRegistryRefusal(ERROR_ACCESS_DENIED), "the folder " + home.string() + "/ belongs to");
    // Checks the whole folder and not just the store, as a state folder made on the way would be
    // root's too.
    EXPECT_TRUE(fs::is_empty(home)) << "something was made in the user's home";
    if (savedHome) setenv("HOME", saved.c_str(), 1);
    if (savedState) setenv("XDG_STATE_HOME", state.c_str(), 1);
    // Forgets the refused default place, so that the next test opens its store by the environment
    // put back above.
    StoreAt::Use("");
    unsetenv("PAGEVINE_REGISTRY");
}

TEST(LinuxStoreTrust, LockFileOfAnotherUserOrOpenToOthersIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
    struct Case {
        const char* what;
        uid_t owner;
        mode_t mode;
        bool taken;
        const char* named;
    };
    const Case cases[] = {
        {"this user's, closed to others", 0, 0600, true, ""},
        {"another user's, open to everyone", kOtherUser, 0666, false, "belongs to user nobody"},
        {"another user's, closed to others", kOtherUser, 0600, false, "belongs to user nobody"},
        {"this user's, open to its group", 0, 0660, false, "others can write to the lock file"},
    };
    for (const Case& c : cases) {
        TempDir temp;
        const fs::path store = temp / "registry.sqlite3";
        MakeStore(store.string());
        // The lock's name is the store's path, the mutex name without its "Global\" part, and
        // ".lock". The test makes the file beforehand, so CreateMutexA meets one that already has
        // an owner and a mode.
        const fs::path lock = store.string() + ".PagevineTest.lock";
        WriteBytes(lock, "");
        Own(lock, c.owner);
        Mode(lock, c.mode);
        StoreAt at(store.string());
        HANDLE mutex = CreateMutexA(nullptr, FALSE, "Global\\PagevineTest");
        // A null handle is the refusal, and only then is there a reason to compare; a handle that
        // was given is closed before the next store.
        EXPECT_EQ(mutex != nullptr, c.taken) << c.what;
        if (mutex) CloseHandle(mutex);
        else EXPECT_PRED2(Contains, PvRegistryRefusal(ERROR_ACCESS_DENIED), c.named) << c.what;
    }
    // The store itself another user's and open to all, with its lock: neither is used.
    TempDir temp;
    // Both files would be refused by themselves. The expected reason names the store, so the store
    // is judged before its lock.
    const fs::path store = temp / "registry.sqlite3";
    MakeStore(store.string());
    const fs::path lock = store.string() + ".PagevineTest.lock";
    WriteBytes(lock, "");
    for (const fs::path& file : {store, lock}) {
        Own(file, kOtherUser);
        Mode(file, 0666);
    }
    StoreAt at(store.string());
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, "Global\\PagevineTest"), nullptr);
    EXPECT_PRED2(Contains, PvRegistryRefusal(ERROR_ACCESS_DENIED), "others can write to " + store.string());
}

// Copies the store and its log while a connection keeps changes in the log
// (no checkpoint), as a store whose writer died looks without its index.
void MakeStoreWithChangesInItsLog(const fs::path& store, const fs::path& copy) {
    // Three things have to hold in the copy: the main file still has "old", the log has "new", and
    // no index lies beside them.
    MakeStore(store.string());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // With automatic checkpoints off, the update stays in the log. The data is written as a blob
    // of four bytes, "new" and its closing zero. There is no WHERE, as MakeStore left a single
    // value.
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA wal_autocheckpoint = 0; UPDATE key_values SET data = CAST('new' || X'00' AS BLOB)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Copied while the connection is open: closing the last one would move the log's changes into
    // the store and remove the log. The index is left out on purpose.
    fs::copy_file(store, copy);
    fs::copy_file(store.string() + "-wal", copy.string() + "-wal");
    sqlite3_close(db);
}

TEST(LinuxStoreTrust, ReaderRefusesALogItCannotReadRatherThanReadStale) {
    if (geteuid() != 0) GTEST_SKIP() << "a reader who may not write is made with chown";
    TempDir temp;
    const fs::path copy = temp / "copy.sqlite3";
    MakeStoreWithChangesInItsLog(temp / "registry.sqlite3", copy);
    // Checks the starting point first: with an empty log or an index present, the read below would
    // test something else.
    ASSERT_GT(fs::file_size(copy.string() + "-wal"), 0u);
    ASSERT_FALSE(fs::exists(copy.string() + "-shm"));
    // Another user's: root only reads it, and cannot rebuild the index.
    Own(copy, kOtherUser);
    // Store and log get the same owner, so ownership alone would allow a read, and what the log
    // holds is the only ground left for refusing.
    Own(copy.string() + "-wal", kOtherUser);
    StoreAt at(copy.string());
    LONG error = ERROR_SUCCESS;
    EXPECT_EQ(ReadPagevine(error), "");
    EXPECT_EQ(error, ERROR_ACCESS_DENIED) << "the value before the log's changes was read";
    EXPECT_PRED2(Contains, PvRegistryRefusal(ERROR_ACCESS_DENIED), "-wal holds changes not yet in the store");
    EXPECT_FALSE(fs::exists(copy.string() + "-shm")) << "the reader made a file";
    // An empty log holds nothing the store lacks: read as it stands.
    fs::resize_file(copy.string() + "-wal", 0);
    // Needed because the file changed since the refused open. Reading "old" now also shows that
    // the main file never held the log's change.
    StoreAt::Use(copy.string());
    EXPECT_EQ(ReadPagevine(error), "old");
    EXPECT_EQ(error, ERROR_SUCCESS);
}

// A building left by a maker that died, beside a store.
struct OrphanCase {
    const char* what;
    // Added to the store's whole path, without a separator. "x.new-5555555555555555" therefore
    // gives registry.sqlite3x.new-5555555555555555, which belongs to a store of another name.
    std::string name;
    std::function<void(const fs::path& file, const fs::path& store)> make;
    // Whether the one write in the test is expected to remove the file.
    bool removed;
};

TEST(LinuxStoreTrust, WriterRemovesBuildingsNoProcessHolds) {
    TempDir temp;
    const fs::path store = temp / "registry.sqlite3";
    MakeStore(store.string());
    // Has to stay open until the write is over, since closing it would give up the lock that marks
    // the building as held.
    int held = -1;
    const OrphanCase cases[] = {
        {"a building no one holds", ".new-0123456789abcdef",
         [](const fs::path& f, const fs::path&) { WriteBytes(f, "half a store"); }, true},
        {"its log beside it", ".new-0123456789abcdef-wal",
         [](const fs::path& f, const fs::path&) { WriteBytes(f, "log"); }, true},
        {"a log whose building is gone", ".new-00000000000000aa-shm",
         [](const fs::path& f, const fs::path&) { WriteBytes(f, "index"); }, true},
        {"a second link to the store, left by a kill after the link", ".new-1111111111111111",
         [](const fs::path& f, const fs::path& s) { fs::create_hard_link(s, f); }, true},
        {"a building its maker still holds", ".new-2222222222222222",
         [&](const fs::path& f, const fs::path&) {
             WriteBytes(f, "in the making");
             // flock belongs to the open file and not to the process, so the writer meets this
             // lock as a foreign one although it runs in the same process.
             held = open(f.c_str(), O_RDONLY | O_CLOEXEC);
             ASSERT_EQ(flock(held, LOCK_EX), 0);
         },
         false},
        {"an empty building no one holds, its maker killed before SQLite wrote", ".new-3333333333333333",
         [](const fs::path& f, const fs::path&) { WriteBytes(f, ""); }, true},
        {"the rollback journal of that one", ".new-3333333333333333-journal",
         [](const fs::path& f, const fs::path&) { WriteBytes(f, std::string(512, '\0')); }, true},
        {"another user's building", ".new-4444444444444444",
         [](const fs::path& f, const fs::path&) {
             WriteBytes(f, "theirs");
             // Only root can give a file away. Run by another user, the file stays the test's own,
             // and the case then expects it to be removed like the others.
             if (geteuid() == 0) Own(f, kOtherUser);
         },
         geteuid() != 0},
        {"a name of another pattern", ".new-notahexnumber!", [](const fs::path& f, const fs::path&) { WriteBytes(f, "x"); },
         false},
        {"another store's building", "x.new-5555555555555555",
         [](const fs::path& f, const fs::path&) { WriteBytes(f, "x"); }, false},
    };
    // The files are all in place before the store is opened, so a single write has to tell them
    // apart.
    for (const OrphanCase& c : cases) c.make(store.string() + c.name, store);
    StoreAt at(store.string());
    EXPECT_EQ(WritePagevine(), ERROR_SUCCESS);
    for (const OrphanCase& c : cases)
        EXPECT_EQ(fs::exists(fs::symlink_status(store.string() + c.name)), !c.removed) << c.what;
    // The hard link case had raised the count to 2. Back at 1, the second name is gone while the
    // store itself is still there.
    EXPECT_EQ(fs::hard_link_count(store), 1u);
    LONG error = ERROR_SUCCESS;
    EXPECT_EQ(ReadPagevine(error), "new");
    if (held >= 0) close(held);
}

// SIGTERM at any moment of a command that makes the store: the store is
// made whole or not at all, and no building is left beside it.
TEST(LinuxStoreTrust, StopSignalWhileTheStoreIsMadeLeavesNoBuilding) {
    // Seeded anew for each run, so the delays differ from run to run; a failure names its round
    // but does not repeat by itself.
    std::mt19937 random(std::random_device{}());
    TempDir temp;
    WriteBytes(temp / "one.reg", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Pagevine]\n@=\"x\"\n");
    const int kRounds = 24;
    for (int round = 0; round < kRounds; ++round) {
        const fs::path folder = temp / ("r" + std::to_string(round));
        fs::create_directory(folder);
        ProcessOptions options;
        options.env = {{"PAGEVINE_REGISTRY", (folder / "registry.sqlite3").string()}};
        BackgroundProcess import({BinPath("pagevine-reg"), "import", (temp / "one.reg").string()}, options);
        // Waits from 0 to 29999 microseconds, so the signal may come before the store is begun, in
        // the middle or after the import has ended. For that reason the exit code is not checked.
        // Odd rounds send SIGTERM, even ones SIGINT.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
        import.Kill(round % 2 ? SIGTERM : SIGINT);
        import.Wait();
        // The message is put together only when the check fails, so taking the first name is never
        // tried on an empty list.
        EXPECT_TRUE(NamesIn(folder, ".new-").empty()) << "round " << round << " left " << NamesIn(folder, ".new-")[0];
    }
}

// A signal at each moment of making a new store, sent as another process's
// kill would be (the registry's fault seam sends it): the tool ends by it,
// the building and SQLite's files go with it, and the store is in place
// whole or not at all.
TEST(LinuxStoreTrust, SignalAtEachMomentOfMakingTheStoreLeavesNoBuilding) {
    // The store gets its name by a link to the finished building, so it is expected in place at
    // "linked" and at none of the moments before.
    const struct {
        const char* moment;
        bool storeInPlace;
    } moments[] = {{"made", false}, {"schema", false}, {"built", false}, {"linked", true}};
    // Signals that end a process by default. SIGQUIT would also write a core file, which is why
    // the tool is started through a shell that sets the limit to 0.
    const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGPIPE, SIGRTMIN};
    TempDir temp;
    for (const auto& at : moments)
        for (int signal : signals) {
            const std::string what = std::string(at.moment) + ", signal " + std::to_string(signal);
            // A folder for each pair, such as "made15" for SIGTERM, so that nothing left by one
            // run can be counted in another.
            const fs::path folder = temp / (std::string(at.moment) + std::to_string(signal));
            fs::create_directory(folder);
            const std::string store = (folder / "registry.sqlite3").string();
            ProcessOptions options;
            options.env = {{"PAGEVINE_REGISTRY", store},
                           {"PAGEVINE_REGISTRY_SIGNAL_AT", std::string(at.moment) + ":" + std::to_string(signal)}};
            // No core file of a tool that was asked to end.
            ProcessResult killed = RunProcess({"/bin/sh", "-c", "ulimit -c 0 && exec \"$0\" \"$@\"",
                                               BinPath("pagevine_regshell_faults"), "set", ".a01=Pagevine.a01"},
                                              options);
            // The expected code is 128 plus the signal's number, 143 for SIGTERM. exec puts the
            // tool in the shell's place, with "$0" as its path and "$@" as its arguments, so the
            // signal reaches the tool itself.
            EXPECT_EQ(killed.exitCode, 128 + signal) << what << ": " << killed.err;
            EXPECT_EQ(NamesIn(folder, ".new-"), std::vector<std::string>()) << what;
            EXPECT_EQ(fs::exists(fs::symlink_status(store)), at.storeInPlace) << what;
            if (!at.storeInPlace) continue;
            // At "linked" the store and the building are two names of one file; a count of 1 shows
            // that the building's name was taken away.
            EXPECT_EQ(fs::hard_link_count(store), 1u) << what;
            // Removes the signal setting, which must therefore stay last in the list, so that the
            // export can run to its end. Its success shows that the store left behind can be read.
            options.env.pop_back();
            ProcessResult read = RunProcess({BinPath("pagevine-reg"), "export", "HKEY_LOCAL_MACHINE"}, options);
            EXPECT_EQ(read.exitCode, 0) << what << ": " << read.err;
        }
    // Another file put in place of one of SQLite's beside the building, as
    // the tool is stopped there, stays; what the tool made goes.
    for (const char* swapped : {"-wal", "-shm"}) {
        const fs::path folder = temp / (std::string("swapped") + swapped);
        fs::create_directory(folder);
        ProcessOptions options;
        // SIGSTOP holds the tool at "schema" without ending it, which gives the test time to
        // exchange a file under it.
        options.env = {{"PAGEVINE_REGISTRY", (folder / "registry.sqlite3").string()},
                       {"PAGEVINE_REGISTRY_SIGNAL_AT", "schema:" + std::to_string(SIGSTOP)}};
        BackgroundProcess tool({BinPath("pagevine_regshell_faults"), "set", ".a01=Pagevine.a01"}, options);
        bool stopped = false;
        // Looks up to 100 times, 100 ms apart, so it waits about ten seconds at most.
        for (int tenth = 0; tenth < 100 && !stopped; ++tenth) {
            const std::string stat = ReadBytes("/proc/" + std::to_string(tool.pid()) + "/stat");
            // The name in parentheses may itself hold a parenthesis, so the last one is sought. In
            // "123 (tool) T 1" it is at index 9, and the state letter follows at 11; T means
            // stopped.
            const size_t close = stat.rfind(')');
            stopped = close != std::string::npos && stat.substr(close + 2, 1) == "T";
            if (!stopped) usleep(100 * 1000);
        }
        ASSERT_TRUE(stopped) << swapped;
        // Exactly one file must match, so that the one exchanged is surely the stopped tool's.
        const std::vector<std::string> buildings = NamesIn(folder, swapped);
        ASSERT_EQ(buildings.size(), 1u) << swapped;
        const fs::path side = folder / buildings[0];
        // Moves the tool's file to a name without ".new-" and puts a different file under the old
        // one. The name is then the same but the file is not, and the tool must notice that before
        // it removes anything.
        fs::rename(side, folder / "moved-away");
        WriteBytes(side, "another's");
        // The order matters: SIGTERM waits while the tool is stopped and takes effect once SIGCONT
        // wakes it. Sent the other way round, the tool could run on and finish the store first.
        tool.Kill(SIGTERM);
        tool.Kill(SIGCONT);
        ProcessResult killed = tool.Wait();
        EXPECT_EQ(killed.exitCode, 128 + SIGTERM) << swapped << ": " << killed.err;
        // Only the exchanged file may be left. The building and the other files SQLite made beside
        // it have to be gone.
        EXPECT_EQ(NamesIn(folder, ".new-"), std::vector<std::string>({buildings[0]})) << swapped;
        EXPECT_EQ(ReadBytes(side), "another's") << swapped;
    }
}

}  // namespace
