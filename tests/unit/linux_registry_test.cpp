// The Linux registry store itself: where it lives, what it does with a file
// it cannot use, and that killed or racing writers leave it whole.
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <random>

#include "platform/linux/codepage.h"
#include "platform/linux/registry_store.h"
#include "portable/registry_test_support.h"
#include "registry/reg_file.h"
#include "registry/registry_key.h"
#include "support/process.h"
#include "support/registry_payload.h"
#include "support/test_support.h"

namespace {

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
public:
    ~EnvGuard() {
        for (const auto& entry : m_saved) {
            if (entry.second.first) setenv(entry.first.c_str(), entry.second.second.c_str(), 1);
            else unsetenv(entry.first.c_str());
        }
    }
    void Set(const std::string& name, const char* value) {
        if (m_saved.count(name) == 0) {
            const char* old = getenv(name.c_str());
            m_saved[name] = {old != nullptr, old ? old : ""};
        }
        if (value) setenv(name.c_str(), value, 1);
        else unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::pair<bool, std::string>> m_saved;
};

// Starts the writer helper (registry_writer_main.cpp).
std::vector<std::string> Writer(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {BinPath("pagevine_registry_writer")};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// Rows of one query as text, one string per row with its columns joined by |.
std::vector<std::string> Query(sqlite3* db, const char* sql) {
    std::vector<std::string> rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return {"prepare failed"};
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const void* bytes = sqlite3_column_blob(statement, i);
            if (i) row += '|';
            if (bytes) row.append(static_cast<const char*>(bytes), sqlite3_column_bytes(statement, i));
        }
        rows.push_back(row);
    }
    sqlite3_finalize(statement);
    return rows;
}

// Checks the store as SQLite sees it and that every value in it is whole;
// the number of values found.
size_t CheckStore(const std::string& path) {
    if (!fs::exists(path)) return 0;  // killed before it was made
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(Query(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_TRUE(Query(db, "PRAGMA foreign_key_check").empty());
    // The schema is made in one transaction: all of it or none.
    std::vector<std::string> tables = Query(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'");
    if (tables == std::vector<std::string>{"0"}) {
        sqlite3_close(db);
        return 0;
    }
    size_t values = 0;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT type, data FROM key_values", -1, &statement, nullptr), SQLITE_OK);
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        const char* bytes = static_cast<const char*>(sqlite3_column_blob(statement, 1));
        std::string data = bytes ? std::string(bytes, sqlite3_column_bytes(statement, 1)) : std::string();
        EXPECT_EQ(sqlite3_column_int(statement, 0), REG_BINARY);
        EXPECT_TRUE(IsWholePayload(data)) << "a value of " << data.size() << " bytes is not whole";
        ++values;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return values;
}

std::string StorePath() { return getenv("PAGEVINE_REGISTRY"); }

TEST(LinuxRegistryStore, LivesWhereTheEnvironmentSays) {
    TempDir temp;
    const std::string t = temp.str();
    struct Case {
        const char* what;
        bool storeSet;
        std::string store;
        std::string xdg;   // empty: unset
        std::string home;
        std::string expected;
    };
    const Case cases[] = {
        {"PAGEVINE_REGISTRY", true, t + "/chosen/deep/reg.sqlite3", t + "/xdg", t + "/home",
         t + "/chosen/deep/reg.sqlite3"},
        {"XDG_STATE_HOME", false, "", t + "/xdg", t + "/home", t + "/xdg/pagevine/registry.sqlite3"},
        {"empty PAGEVINE_REGISTRY, relative XDG_STATE_HOME", true, "", "relative/state", t + "/home",
         t + "/home/.local/state/pagevine/registry.sqlite3"},
        {"HOME", false, "", "", t + "/home2", t + "/home2/.local/state/pagevine/registry.sqlite3"},
    };
    for (const Case& c : cases) {
        EnvGuard env;
        env.Set("PAGEVINE_REGISTRY", c.storeSet ? c.store.c_str() : nullptr);
        env.Set("XDG_STATE_HOME", c.xdg.empty() ? nullptr : c.xdg.c_str());
        env.Set("HOME", c.home.c_str());
        // A read finds no store and makes none, nor its folder.
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software", &key), ERROR_PATH_NOT_FOUND) << c.what;
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExA(HKEY_CURRENT_USER, "v", nullptr, nullptr, nullptr, &size), ERROR_PATH_NOT_FOUND)
            << c.what;
        EXPECT_FALSE(fs::exists(fs::path(c.expected).parent_path())) << c.what << ": a read made the folder";
        // The first write makes it.
        ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Made", &key), ERROR_SUCCESS) << c.what;
        RegCloseKey(key);
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Software")) << c.what;
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software")) << c.what;
        EXPECT_TRUE(fs::is_regular_file(c.expected)) << c.what;
        struct stat info;
        ASSERT_EQ(stat(fs::path(c.expected).parent_path().c_str(), &info), 0) << c.what;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << c.what;
    }
}

TEST(LinuxRegistryStore, UnusableStoreFailsWithAnErrorCode) {
    TempDir temp;
    fs::create_directory(temp / "folder");
    WriteBytes(temp / "file", "not a folder");
    WriteBytes(temp / "garbage", std::string(4096, 'g'));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((temp / "foreign").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes (text)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    struct Case {
        const char* what;
        std::string path;
        LONG error;
    };
    // Someone else's empty file, or a link to where nothing is, is no store
    // of ours: never filled in, nor followed to make one.
    WriteBytes(temp / "empty", "");
    fs::create_directory(temp / "elsewhere");
    fs::create_symlink(temp / "elsewhere" / "registry.sqlite3", temp / "link");
    ASSERT_EQ(mkfifo((temp / "pipe").c_str(), 0644), 0);
    const Case cases[] = {
        {"a folder", (temp / "folder").string(), ERROR_CANTOPEN},
        {"below a file", (temp / "file" / "registry.sqlite3").string(), ERROR_CANTOPEN},
        {"not a database", (temp / "garbage").string(), ERROR_BADDB},
        {"another program's database", (temp / "foreign").string(), ERROR_BADDB},
        {"an empty file", (temp / "empty").string(), ERROR_BADDB},
        {"a link to nothing", (temp / "link").string(), ERROR_CANTOPEN},
        {"a pipe", (temp / "pipe").string(), ERROR_CANTOPEN},
    };
    for (const Case& c : cases) {
        EnvGuard env;
        env.Set("PAGEVINE_REGISTRY", c.path.c_str());
        std::string before = fs::is_regular_file(c.path) ? ReadBytes(c.path) : "";
        DWORD handles = PvRegistryOpenKeyCount();
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software", &key), c.error) << c.what;
        EXPECT_EQ(RegSetValueA(HKEY_LOCAL_MACHINE, "Software\\X", REG_SZ, "v", 0), c.error) << c.what;
        EXPECT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, "Software"), static_cast<DWORD>(c.error)) << c.what;
        CRegistryKey wrapped(HKEY_LOCAL_MACHINE, "Software\\Pagevine\\RegShell");
        EXPECT_FALSE(wrapped.WriteDword("NewCreated", 1)) << c.what;
        std::vector<std::string> names;
        EXPECT_FALSE(wrapped.EnumSubKeys(names)) << c.what;
        EXPECT_EQ(PvRegistryOpenKeyCount(), handles) << c.what;
        if (!before.empty()) {
            EXPECT_TRUE(ReadBytes(c.path) == before) << c.what << ": the file was changed";
        }
    }
    EXPECT_EQ(fs::file_size(temp / "empty"), 0u);
    EXPECT_TRUE(fs::is_symlink(temp / "link"));
    EXPECT_TRUE(fs::is_empty(temp / "elsewhere")) << "the link was followed";
    for (const auto& entry : fs::directory_iterator(temp.path()))
        EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos)
            << entry.path() << " was left behind";
}

// A folder on the way that is a link to nowhere: a read finds no store, and a
// write, which would make one, says it cannot, not that nothing is there.
TEST(LinuxRegistryStore, WriteBelowALinkToNothingCannotOpen) {
    TempDir temp;
    fs::create_symlink(temp / "gone", temp / "folder");
    EnvGuard env;
    env.Set("PAGEVINE_REGISTRY", (temp / "folder" / "registry.sqlite3").c_str());
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software", &key), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(RegSetValueA(HKEY_LOCAL_MACHINE, "Software\\X", REG_SZ, "v", 0), ERROR_CANTOPEN);
    EXPECT_FALSE(fs::exists(temp / "gone")) << "the link was followed";
}

TEST(LinuxRegistryStore, FailedCallLeavesNothingBehind) {
    RegistrySandbox sandbox;
    // The last level's name is too long: the two levels before it are not kept either.
    const std::string path = "Software\\First\\Second\\" + std::string(256, 'n');
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\First"));
    EXPECT_EQ(RegSetValueA(HKEY_LOCAL_MACHINE, path.c_str(), REG_SZ, "x", 0), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\First"));
}

TEST(LinuxRegistryStore, DefaultValueReadAsTextIsAlwaysTerminated) {
    RegistrySandbox sandbox;
    const struct {
        DWORD type;
        std::string data;
    } cases[] = {
        {REG_BINARY, "Pagevine.abc"}, {REG_DWORD, std::string("\x01\x00\x00\x00", 4)},
        {REG_SZ, "text"},  // written without its terminating zero: stored with one
        {REG_NONE, ""},
    };
    for (const auto& c : cases) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, ".abc", &key), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, nullptr, 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                                 static_cast<DWORD>(c.data.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        char buffer[64];
        std::memset(buffer, 'x', sizeof buffer);
        LONG size = sizeof buffer;
        const std::string stored = c.type == REG_SZ ? c.data + '\0' : c.data;
        ASSERT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, ".abc", buffer, &size), ERROR_SUCCESS) << c.type;
        EXPECT_EQ(size, static_cast<LONG>(stored.size())) << c.type;
        EXPECT_EQ(std::string(buffer, stored.size()), stored) << c.type;
        EXPECT_EQ(buffer[stored.size()], '\0') << c.type;
    }
}

TEST(LinuxRegistryStore, EveryOperationClosesWhatItOpened) {
    RegistrySandbox sandbox;
    DWORD before = PvRegistryOpenKeyCount();
    for (const std::string& path : {std::string("Software\\A\\B"), std::string("Software\\Missing"),
                                    std::string("Nowhere\\At\\All")}) {
        CRegistryKey key(HKEY_LOCAL_MACHINE, path);
        std::string text;
        DWORD value = 0;
        std::vector<std::string> names;
        key.WriteDefault("x");
        key.WriteString("s", "x");
        key.WriteDword("d", 1);
        key.ReadDefault(text);
        key.ReadString("s", text);
        key.ReadString("absent", text);
        key.ReadDword("d", value);
        key.EnumSubKeys(names);
        key.HasNoSubKeys();
        key.HasNoValues();
        key.DeleteValue("s");
        key.DeleteSubKeyTree("B");
        EXPECT_EQ(PvRegistryOpenKeyCount(), before) << path;
    }
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\A\\B"));
}

TEST(LinuxRegistryStore, NonAsciiNamesIgnoreLetterCase) {
    if (GetACP() != CP_UTF8) GTEST_SKIP() << "the code page is not UTF-8";
    RegistrySandbox sandbox;
    EXPECT_TRUE(CRegistryKey(HKEY_LOCAL_MACHINE, "Software\\Ärger").WriteString("Größe", "1"));
    EXPECT_TRUE(CRegistryKey(HKEY_LOCAL_MACHINE, "Software\\ÄRGER").WriteString("GRÖSSE", "2"));
    std::string text;
    EXPECT_TRUE(CRegistryKey(HKEY_LOCAL_MACHINE, "Software\\ärger").ReadString("größe", text));
    EXPECT_EQ(text, "1");
    EXPECT_TRUE(CRegistryKey(HKEY_LOCAL_MACHINE, "Software\\ärger").ReadString("grösse", text));
    EXPECT_EQ(text, "2");
    EXPECT_EQ(SubKeyNames(HKEY_LOCAL_MACHINE, "Software"), std::vector<std::string>{"Ärger"});
    ASSERT_EQ(MakeKey(HKEY_LOCAL_MACHINE, "Software\\σοφία"), ERROR_SUCCESS);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\ΣΟΦΊΑ"));
}

TEST(LinuxRegistryCodePage, NamesConvertBothWays) {
    struct Case {
        const char* what;
        UINT codePage;
        std::string text;  // in the code page
        std::string utf8;
        std::string back;  // the text the code page gets back
    };
    const Case cases[] = {
        {"ASCII", 1252, "Software\\x", "Software\\x", "Software\\x"},
        {"1252 letters beyond Latin-1", 1252, "\x8A\x9A\x8C\x9C\x8E\x9E\x9F\xFF", "ŠšŒœŽžŸÿ", "\x8A\x9A\x8C\x9C\x8E\x9E\x9F\xFF"},
        {"1252 undefined byte", 1252, "a\x81", "a\xC2\x81", "a\x81"},
        {"Shift-JIS, trail byte 5C", 932, ".\x95\x5C", ".表", ".\x95\x5C"},
        {"Shift-JIS lead byte alone", 932, "a\x95", "a\xEF\xBF\xBD", "a?"},
        {"GBK", 936, "\xB1\xED", "表", "\xB1\xED"},
        {"malformed UTF-8", CP_UTF8, "a\xE9z", "a\xEF\xBF\xBDz", "a\xEF\xBF\xBDz"},
    };
    for (const Case& c : cases) {
        std::string utf8;
        EXPECT_TRUE(PvCodePageToUtf8(c.codePage, c.text, utf8)) << c.what;
        EXPECT_EQ(utf8, c.utf8) << c.what;
        EXPECT_EQ(PvUtf8ToCodePage(c.codePage, utf8), c.back) << c.what;
    }
    // What a code page cannot show becomes '?'; strict conversion refuses a stray byte.
    EXPECT_EQ(PvUtf8ToCodePage(1252, "表ä"), "?\xE4");
    EXPECT_EQ(PvUtf8ToCodePage(932, "Ω€"), "\x83\xB6?");
    EXPECT_EQ(PvUtf8ToCodePage(CP_UTF8, "a\xFF"), "a?");
    std::string out;
    EXPECT_FALSE(PvCodePageToUtf8(932, "a\x95", out, true));
    EXPECT_FALSE(PvCodePageToUtf8(CP_UTF8, "\xC0\xAF", out, true));  // overlong "/"
}

TEST(LinuxRegistryStore, OneFoldForEveryCaseOfALetter) {
    // Pairs that a single-byte fold of code page 1252 kept apart.
    const std::pair<const char*, const char*> pairs[] = {
        {"š", "Š"}, {"œ", "Œ"}, {"ž", "Ž"}, {"ÿ", "Ÿ"}, {"é", "É"}, {"ä", "Ä"}, {"σ", "Σ"}, {"ж", "Ж"}, {"a", "A"},
    };
    for (const auto& pair : pairs)
        EXPECT_EQ(PvRegistryStore::FoldName(pair.first), PvRegistryStore::FoldName(pair.second)) << pair.first;
    EXPECT_NE(PvRegistryStore::FoldName("s"), PvRegistryStore::FoldName("š"));
    EXPECT_NE(PvRegistryStore::FoldName("\xE9"), PvRegistryStore::FoldName("\xC9"));  // bytes, not letters
}

// Windows' upper-case table maps a letter only where the mapping goes both
// ways (Wine keeps "ı" and "I" as two keys), and leaves every character
// beyond the Basic Multilingual Plane as it is.
TEST(LinuxRegistryStore, FoldsLettersAsWindowsDoes) {
    const struct {
        const char* a;
        const char* b;
        bool one;
    } cases[] = {
        {"ı", "I", false}, {"ı", "i", false}, {"i", "I", true}, {"İ", "i", false},
        {"ſ", "S", false}, {"ſ", "s", false},
        {"µ", "Μ", false}, {"μ", "Μ", true},
        {"ς", "Σ", false}, {"σ", "Σ", true},
        {"ǅ", "Ǆ", false}, {"ǆ", "Ǆ", true},
        {"ϐ", "Β", false}, {"ϑ", "Θ", false}, {"ẛ", "Ṡ", false}, {"ι", "Ι", true},
        {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", false},  // U+10428, U+10400
        {"\xF0\x90\x90\xA8", "\xF0\x90\x90\xA8", true},
        {"ÿ", "Ÿ", true}, {"ß", "ẞ", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PvRegistryStore::FoldName(c.a) == PvRegistryStore::FoldName(c.b), c.one) << c.a << " " << c.b;
}

TEST(LinuxRegistryStore, NamesTooLongForTheBufferDoNotHideOthers) {
    if (GetACP() != CP_UTF8) GTEST_SKIP() << "the code page is not UTF-8";
    RegistrySandbox sandbox;
    std::string longName = "b";
    for (int i = 0; i < 150; ++i) longName += "Ж";  // 150 characters, 301 bytes
    for (const std::string& name : {std::string("a"), longName, std::string("c")})
        ASSERT_EQ(MakeKey(HKEY_LOCAL_MACHINE, "Software\\List\\" + name), ERROR_SUCCESS);
    std::vector<std::string> names;
    EXPECT_TRUE(CRegistryKey(HKEY_LOCAL_MACHINE, "Software\\List").EnumSubKeys(names));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "c"}));

    ASSERT_EQ(MakeKey(HKEY_LOCAL_MACHINE, "Software\\Only\\" + longName), ERROR_SUCCESS);
    EXPECT_FALSE(CRegistryKey(HKEY_LOCAL_MACHINE, "Software\\Only").HasNoSubKeys());
}

TEST(LinuxRegistryStore, KilledWriterLeavesWholeValues) {
    RegistrySandbox sandbox;
    const std::string path = StorePath();
    std::mt19937 random(20240601);
    size_t mostValues = 0;
    for (int round = 0; round < 25; ++round) {
        BackgroundProcess writer(Writer({"churn", std::to_string(random())}));
        ASSERT_GT(writer.pid(), 0);
        // Killed once it is under way, however slowly it started (sanitizers).
        bool started = !writer.ReadOutput().empty();
        if (started) usleep(random() % 60000);
        writer.Kill(SIGKILL);
        ProcessResult killed = writer.Wait();
        ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << "the writer ended by itself in round " << round << ": " << killed.err;
        ASSERT_TRUE(started) << "the writer wrote nothing in round " << round;
        mostValues = std::max(mostValues, CheckStore(path));
        if (HasFailure()) return;
    }
    EXPECT_GT(mostValues, 0u) << "the writers never got a value written";
    // The store is still fit for use.
    EXPECT_TRUE(CRegistryKey(HKEY_CURRENT_USER, "Software\\After").WriteDword("n", 1));
}

// Processes that find no store and make one at the same moment end with one
// store that all of them write to, each of them whole: the first one made is
// the one that stays, and no one's half-made store is ever opened.
TEST(LinuxRegistryStore, ProcessesMakingTheStoreAtOnceShareOne) {
    const int writers = 6, rounds = 20;
    for (int attempt = 0; attempt < 5; ++attempt) {
        TempDir folder;
        EnvGuard env;
        env.Set("PAGEVINE_REGISTRY", (folder / "registry.sqlite3").c_str());
        std::vector<std::unique_ptr<BackgroundProcess>> running;
        for (int i = 0; i < writers; ++i)
            running.emplace_back(new BackgroundProcess(Writer({"count", "W" + std::to_string(i), std::to_string(rounds)})));
        for (auto& writer : running) {
            const ProcessResult done = writer->Wait();
            EXPECT_EQ(done.exitCode, 0) << done.err;
        }
        for (int i = 0; i < writers; ++i) {
            CRegistryKey key(HKEY_CURRENT_USER, "Software\\Shared\\W" + std::to_string(i));
            DWORD value = 0xFFFFFFFF;
            EXPECT_TRUE(key.ReadDword("n" + std::to_string(rounds - 1), value)) << i;
        }
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "registry.sqlite3" || name == "registry.sqlite3-wal" || name == "registry.sqlite3-shm")
                << name << " was left beside the store";
        }
        if (HasFailure()) return;
    }
}

// A disk that fills up while the store is made, wherever that happens: the
// write fails, and what is at the path afterwards is a whole store or
// nothing, with nothing of the making left beside it; once there is room
// again, the next write makes or uses the store.
TEST(LinuxRegistryStore, FullDiskWhileTheStoreIsMadeLeavesAWholeStoreOrNone) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    TempDir temp;
    const fs::path disk = temp / "disk";
    fs::create_directory(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount tmpfs here: " << strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } const mounted{disk.string()};
    const std::string elsewhere = (temp / "absent.sqlite3").string();
    for (uintmax_t room = 0; room <= 160 * 1024; room += 4096) {
        const std::string path = (disk / ("registry-" + std::to_string(room) + ".sqlite3")).string();
        const uintmax_t available = fs::space(disk).available;
        ASSERT_GE(available, room);
        WriteBytes(disk / "filler", std::string(available - room, 'f'));
        LONG made;
        {
            EnvGuard env;
            env.Set("PAGEVINE_REGISTRY", path.c_str());
            made = RegSetValueA(HKEY_CURRENT_USER, "Software\\Made", REG_SZ, "v", 0);
            EXPECT_TRUE(made == ERROR_SUCCESS || made == ERROR_DISK_FULL) << room << " bytes free: " << made;
            // The store this process keeps open is let go, and with it its room.
            env.Set("PAGEVINE_REGISTRY", elsewhere.c_str());
            HKEY none = nullptr;
            EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software", &none), ERROR_PATH_NOT_FOUND);
        }
        fs::remove(disk / "filler");
        for (const auto& entry : fs::directory_iterator(disk))
            EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos)
                << room << " bytes free: " << entry.path().filename() << " was left behind";
        if (made != ERROR_SUCCESS) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << room << " bytes free: a failed write left a store";
        }
        EnvGuard env;
        env.Set("PAGEVINE_REGISTRY", path.c_str());
        EXPECT_EQ(RegSetValueA(HKEY_CURRENT_USER, "Software\\Made", REG_SZ, "v", 0), ERROR_SUCCESS)
            << room << " bytes free, then room again";
        env.Set("PAGEVINE_REGISTRY", elsewhere.c_str());
        HKEY none = nullptr;
        EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software", &none), ERROR_PATH_NOT_FOUND);
        for (const auto& entry : fs::directory_iterator(disk)) fs::remove(entry.path());
        if (HasFailure()) return;
    }
}

TEST(LinuxRegistryStore, TwoWritersAtOnceBothSucceed) {
    RegistrySandbox sandbox;
    const int rounds = 150;
    BackgroundProcess first(Writer({"count", "A", std::to_string(rounds)}));
    BackgroundProcess second(Writer({"count", "B", std::to_string(rounds)}));
    const ProcessResult firstDone = first.Wait(), secondDone = second.Wait();
    EXPECT_EQ(firstDone.exitCode, 0) << firstDone.err;
    EXPECT_EQ(secondDone.exitCode, 0) << secondDone.err;
    for (const char* tag : {"A", "B"}) {
        CRegistryKey key(HKEY_CURRENT_USER, std::string("Software\\Shared\\") + tag);
        for (int i = 0; i < rounds; ++i) {
            DWORD value = 0xFFFFFFFF;
            ASSERT_TRUE(key.ReadDword("n" + std::to_string(i), value)) << tag << i;
            EXPECT_EQ(value, static_cast<DWORD>(i));
        }
    }
    std::string last;
    EXPECT_TRUE(CRegistryKey(HKEY_CURRENT_USER, "Software\\Shared\\Last").ReadDefault(last));
    EXPECT_TRUE(last == "A" || last == "B") << last;
}

}  // namespace

namespace {

// A chain of `levels` keys named "k" below HKCU\Software\Deep, written into
// the store directly: what an older version of the store accepted.
void WriteDeepChain(const std::string& path, int levels) {
    ASSERT_EQ(MakeKey(HKEY_CURRENT_USER, "Software\\Deep"), ERROR_SUCCESS);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const std::string sql =
        "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(levels) +
        ") INSERT INTO keys (id, parent, name, fold) SELECT 1000000 + i,"
        " CASE i WHEN 1 THEN (SELECT id FROM keys WHERE fold = CAST('DEEP' AS BLOB)) ELSE 999999 + i END,"
        " CAST('k' AS BLOB), CAST('K' AS BLOB) FROM n; COMMIT;";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

std::string ChainPath(int levels) {
    std::string path = "Software\\Deep";
    for (int i = 0; i < levels; ++i) path += "\\k";
    return path;
}

}  // namespace

// Windows keeps keys at most 512 levels below their root; so does the store,
// and a call that would go deeper leaves none of its levels behind.
TEST(LinuxRegistryStore, KeysAreAtMost512LevelsDeep) {
    RegistrySandbox sandbox;
    std::string path = "Software";
    for (int depth = 2; depth <= 511; ++depth) path += "\\k";
    EXPECT_EQ(MakeKey(HKEY_CURRENT_USER, path), ERROR_SUCCESS);                 // 511
    EXPECT_EQ(MakeKey(HKEY_CURRENT_USER, path + "\\a\\b"), ERROR_INVALID_PARAMETER);  // 513
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, path + "\\a"));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, path.c_str(), &key), ERROR_SUCCESS);
    EXPECT_EQ(MakeKey(key, "a"), ERROR_SUCCESS);                                 // 512, from a handle
    EXPECT_EQ(RegSetValueA(key, "a\\b", REG_SZ, "x", 0), ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, path + "\\a\\b"));
}

// A key deeper than any file could bring back is refused by name, without
// recursion and without opening every level by its whole path again.
TEST(LinuxRegistryStore, ExportOfAnOverDeepOlderStoreIsRefusedByName) {
    // Deep is 2 levels below its root: 510 more are 512.
    for (int levels : {510, 511, 20000}) {
        SCOPED_TRACE(levels);
        RegistrySandbox sandbox;
        WriteDeepChain(StorePath(), levels);
        std::string text, problem;
        const LONG result = ExportRegKey(HKEY_CURRENT_USER, "Software\\Deep", text, problem);
        if (levels <= 510) {
            EXPECT_EQ(result, ERROR_SUCCESS) << problem;
            EXPECT_EQ(std::count(text.begin(), text.end(), '['), levels + 1);
            EXPECT_NE(text.find("[HKEY_CURRENT_USER\\" + ChainPath(levels) + "]\n"), std::string::npos);
        } else {
            EXPECT_EQ(result, ERROR_INVALID_DATA);
            EXPECT_TRUE(text.empty());
            EXPECT_NE(problem.find("more than 512 levels deep"), std::string::npos) << problem.substr(0, 200);
        }
    }
}

// A key name no file could bring back, which an older store may hold, ends
// the export naming it rather than vanishing from it (a sibling with the
// name's first part must not stand in for it either).
TEST(LinuxRegistryStore, ExportRefusesKeyNamesWithABackslashOrANul) {
    const struct {
        const char* label;
        std::string name;
        const char* problem;
    } cases[] = {
        {"backslash", std::string("a\\b"), "Software\\Odd\\a\\b: a key name with a backslash"},
        {"nul", std::string("a\0b", 3), "Software\\Odd\\a\\x00b: a key name with a NUL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RegistrySandbox sandbox;
        ASSERT_EQ(MakeKey(HKEY_CURRENT_USER, "Software\\Odd\\a"), ERROR_SUCCESS);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(StorePath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "INSERT INTO keys (parent, name, fold) SELECT id, ?1, ?2 FROM keys"
                                     " WHERE fold = CAST('ODD' AS BLOB)",
                                     -1, &statement, nullptr),
                  SQLITE_OK);
        // Folded as the store folds it: a row whose fold is not its name's is damage of another kind.
        std::string fold = c.name;
        for (char& letter : fold) letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
        sqlite3_bind_blob(statement, 1, c.name.data(), static_cast<int>(c.name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(statement, 2, fold.data(), static_cast<int>(fold.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        std::string text, problem;
        EXPECT_EQ(ExportRegKey(HKEY_CURRENT_USER, "Software\\Odd", text, problem), ERROR_INVALID_DATA);
        EXPECT_TRUE(text.empty()) << text;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

// Enumeration by index reads a key's list once, and yet sees every change:
// this process's, and another's made in between.
TEST(LinuxRegistryStore, EnumerationSeesChangesMadeBetweenCalls) {
    RegistrySandbox sandbox;
    for (const char* name : {"b", "d"}) ASSERT_EQ(MakeKey(HKEY_CURRENT_USER, std::string("Software\\E\\") + name), ERROR_SUCCESS);
    ASSERT_EQ(SetRawValue(HKEY_CURRENT_USER, "Software\\E", "one", REG_SZ, Sz("1")), ERROR_SUCCESS);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software\\E", &key), ERROR_SUCCESS);
    char name[64];
    ASSERT_EQ(RegEnumKeyA(key, 0, name, sizeof name), ERROR_SUCCESS);
    EXPECT_STREQ(name, "b");
    ASSERT_EQ(MakeKey(key, "a"), ERROR_SUCCESS);  // this process
    ASSERT_EQ(RegEnumKeyA(key, 0, name, sizeof name), ERROR_SUCCESS);
    EXPECT_STREQ(name, "a");
    DWORD size = sizeof name;
    ASSERT_EQ(RegEnumValueA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);

    // Another connection to the store, as another process has, adds a subkey and a value.
    {
        std::shared_ptr<PvRegistryStore> other;
        ASSERT_EQ(PvRegistryStore::Open(StorePath(), false, true, other), ERROR_SUCCESS);
        int64_t parent = 0, id = 0;
        ASSERT_EQ(other->Begin(true), ERROR_SUCCESS);
        ASSERT_EQ(other->FindSubKey(PvRegistryStore::kCurrentUserId, "Software", parent), ERROR_SUCCESS);
        ASSERT_EQ(other->FindSubKey(parent, "E", parent), ERROR_SUCCESS);
        ASSERT_EQ(other->AddSubKey(parent, "c", id), ERROR_SUCCESS);
        ASSERT_EQ(other->SetValue(parent, "two", REG_SZ, Sz("2")), ERROR_SUCCESS);
        ASSERT_EQ(other->Commit(), ERROR_SUCCESS);
    }
    std::vector<std::string> names;
    for (DWORD index = 0; RegEnumKeyA(key, index, name, sizeof name) == ERROR_SUCCESS; ++index) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d"}));
    RegCloseKey(key);
    EXPECT_EQ(ValueNames(HKEY_CURRENT_USER, "Software\\E"), (std::vector<std::string>{"one", "two"}));
}

// Reads open the store without the means to write; the first write opens it
// for writing, and a key opened by a read before then is written through too.
TEST(LinuxRegistryStore, KeyOpenedByAReadIsWrittenThroughTheStoreOpenedForWriting) {
    RegistrySandbox sandbox;
    { RegistrySandbox other; }  // named and left: the next call opens this store afresh, to read
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software", &key), ERROR_SUCCESS);
    char name[64];
    EXPECT_EQ(RegEnumKeyA(key, 0, name, sizeof name), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegSetValueExA(key, "two", 0, REG_SZ, reinterpret_cast<const BYTE*>("2"), 2), ERROR_SUCCESS);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyA(key, "Made", &sub), ERROR_SUCCESS);
    RegCloseKey(sub);
    DWORD size = sizeof name;
    EXPECT_EQ(RegQueryValueExA(key, "two", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size), ERROR_SUCCESS);
    EXPECT_STREQ(name, "2");
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software\\Made", &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

// An import is one change of the store: a failing line leaves nothing of the
// lines before it, and a batch undone or never ended leaves nothing at all.
TEST(LinuxRegistryStore, ImportIsAllOrNothing) {
    RegistrySandbox sandbox;
    std::vector<RegFileChange> changes;
    std::string error;
    ASSERT_TRUE(ParseRegFile(std::string(REG_FILE_HEADER) + "[HKCU\\Software\\A]\n\"v\"=\"x\"\n[-HKCU\\Software\\Old]\n",
                             changes, error));
    ASSERT_EQ(MakeKey(HKEY_CURRENT_USER, "Software\\Old"), ERROR_SUCCESS);
    // Changes no file can hold: a name cut at a NUL, a root deleted whole.
    RegFileChange cut = changes[1];
    cut.name = std::string("v\0w", 3);
    RegFileChange root = changes[2];
    root.path.clear();
    for (const RegFileChange& bad : {cut, root}) {
        std::vector<RegFileChange> withBad = changes;
        withBad.push_back(bad);
        EXPECT_EQ(ApplyRegFile(withBad, error), ERROR_INVALID_PARAMETER);
        EXPECT_NE(error.find("nothing was imported"), std::string::npos) << error;
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\A"));
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Old"));
    }
    ASSERT_EQ(ApplyRegFile(changes, error), ERROR_SUCCESS) << error;
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\A"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Old"));

    // A failing call inside a batch takes back its own changes only.
    ASSERT_EQ(PvRegistryBeginBatch(), ERROR_SUCCESS);
    EXPECT_EQ(PvRegistryBeginBatch(), ERROR_INVALID_PARAMETER);  // no nesting
    EXPECT_EQ(MakeKey(HKEY_CURRENT_USER, "Software\\B"), ERROR_SUCCESS);
    EXPECT_EQ(MakeKey(HKEY_CURRENT_USER, "Software\\C\\" + std::string(256, 'n')), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\C"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\B"));
    ASSERT_EQ(PvRegistryEndBatch(FALSE), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\B"));
    EXPECT_EQ(PvRegistryEndBatch(TRUE), ERROR_INVALID_PARAMETER);
}
