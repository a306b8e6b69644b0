// pagevine-reg as a user runs it: export, import into an empty store, the
// errors and the exit codes.
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>

#include "portable/registry_test_support.h"
#include "registry/reg_file.h"
#include "support/process.h"
#include "support/test_support.h"

namespace {

// Who runs the tool and in which locale.
struct RunAs {
    std::string locale;  // LC_ALL; empty: the test's own
    uid_t uid = 0;       // with `otherUser`, as root only
    bool otherUser = false;
};

// Compiles the locales that some tests run the tool in, once, into a folder
// of their own (LOCPATH); empty when localedef cannot make them.
const std::string& LocaleFolder() {
    static TempDir folder;  // removed when the tests end
    static const std::string made = [] {
        const char* locales[][3] = {
            {"en_US", "ISO-8859-1", "en_US.ISO-8859-1"},
            {"en_US", "CP1252", "en_US.CP1252"},
            {"ja_JP", "SHIFT_JIS", "ja_JP.SJIS"},
        };
        // glibc's newlocale keeps the LOCPATH list it builds; LeakSanitizer
        // builds must not count that against the program.
        WriteBytes(folder / "lsan.supp", "leak:__argz_add_sep\n");
        for (const auto& locale : locales)
            if (!BuildLocale(folder.path(), locale[0], locale[1], locale[2])) return std::string();
        return folder.str();
    }();
    return made;
}

#define REQUIRE_LOCALES()                                                                          \
    if (LocaleFolder().empty()) GTEST_SKIP() << "localedef could not make the test locales (package locales)"

// Runs pagevine-reg with the arguments in the environment of the test, which
// names the sandbox's store.
ProcessResult RunTool(const std::vector<std::string>& args, const std::string& input = "", const RunAs& as = RunAs()) {
    ProcessOptions options;
    options.input = input;
    if (!as.locale.empty()) {
        options.env.push_back({"LC_ALL", as.locale});
        if (as.locale != "C.UTF-8") {
            options.env.push_back({"LOCPATH", LocaleFolder()});
            // Quietly: a count of the suppressions used would end standard
            // error, which some cases compare whole.
            const char* lsan = getenv("LSAN_OPTIONS");
            options.env.push_back({"LSAN_OPTIONS", (lsan && *lsan ? std::string(lsan) + ":" : std::string()) +
                                                       "suppressions=" + LocaleFolder() +
                                                       "/lsan.supp:print_suppressions=0"});
        }
    }
    if (as.otherUser) options.user = static_cast<long>(as.uid);
    std::vector<std::string> argv = {BinPath("pagevine-reg")};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, options);
}

RunAs InLocale(const std::string& locale) {
    RunAs as;
    as.locale = locale;
    return as;
}

// Runs a program for at most `seconds`; `hung` tells whether it had to be killed.
ProcessResult RunWithin(const std::vector<std::string>& argv, const ProcessOptions& options, int seconds,
                        bool& hung) {
    BackgroundProcess program(argv, options);
    // Ended (a zombie until waited for) within the time, or it hangs.
    auto ended = [&] {
        std::string stat = ReadBytes("/proc/" + std::to_string(program.pid()) + "/stat");
        size_t close = stat.rfind(')');
        return close == std::string::npos || stat.substr(close + 2, 1) == "Z";
    };
    for (int tenth = 0; tenth < seconds * 10 && !ended(); ++tenth) usleep(100 * 1000);
    hung = !ended();
    if (hung) program.Kill(SIGKILL);
    return program.Wait();
}

void ExecSql(const std::string& store, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

void Populate() {
    HKEY lm = HKEY_LOCAL_MACHINE, cu = HKEY_CURRENT_USER, cr = HKEY_CLASSES_ROOT;
    ASSERT_EQ(SetRawValue(lm, "Software\\Pagevine\\Installed", "InstalledPath", REG_SZ, Sz("C:\\Program Files\\Pagevine\\")), 0);
    ASSERT_EQ(SetRawValue(lm, "Software\\Pagevine\\RegShell\\.abc", nullptr, REG_SZ, Sz("Pagevine.abc")), 0);
    ASSERT_EQ(SetRawValue(lm, "Software\\Pagevine\\RegShell\\.abc", "NewCreated", REG_DWORD, Dword(1)), 0);
    ASSERT_EQ(SetRawValue(cr, ".abc", nullptr, REG_SZ, Sz("Pagevine.abc")), 0);
    ASSERT_EQ(SetRawValue(cr, "Pagevine.abc\\shell\\ReadWithPagevine\\command", nullptr, REG_SZ,
                          Sz("C:\\PROGRA~1\\Pagevine\\Pagevine.exe \"%1\"")), 0);
    ASSERT_EQ(SetRawValue(cr, "Pagevine.abc\\shell\\ReadWithPagevine\\ddeexec", nullptr, REG_SZ, Sz("[open(\"%1\")]")), 0);
    ASSERT_EQ(SetRawValue(cu, "Software\\Odd \"names\"\\[brackets]", "semi;colon", REG_EXPAND_SZ, Sz("%TEMP%\\x")), 0);
    ASSERT_EQ(SetRawValue(cu, "Software\\Odd \"names\"\\Ärger", "Größe", REG_BINARY, std::string(100, '\x7f')), 0);
    ASSERT_EQ(SetRawValue(cu, "Software\\Types", "multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5)), 0);
    ASSERT_EQ(SetRawValue(cu, "Software\\Types", "no zero", REG_SZ, "abc"), 0);
    ASSERT_EQ(SetRawValue(cu, "Software\\Types", "lines", REG_SZ, Sz("one\r\ntwo")), 0);
    ASSERT_EQ(SetRawValue(cu, "Software\\Types", "none", REG_NONE, ""), 0);
    ASSERT_EQ(SetRawValue(cu, "Software\\Types", "own", 0x7777u, "\x01\x02"), 0);
}

TEST(RegTool, ExportThenImportIntoAnEmptyStoreReproducesIt) {
    TempDir scratch;
    RegistrySandbox original;
    Populate();
    ProcessResult exported = RunTool({"export"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    ASSERT_EQ(exported.out.rfind(REG_FILE_HEADER, 0), 0u);
    EXPECT_NE(exported.out.find("[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\ReadWithPagevine\\command]\n"
                                "@=\"C:\\\\PROGRA~1\\\\Pagevine\\\\Pagevine.exe \\\"%1\\\"\"\n"),
              std::string::npos)
        << exported.out;
    WriteBytes(scratch / "all.reg", exported.out);

    RegistrySandbox copy;
    ProcessResult imported = RunTool({"import", (scratch / "all.reg").string()});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    ProcessResult again = RunTool({"export"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(again.out == exported.out) << "first export:\n" << exported.out << "\nafter import:\n" << again.out;

    ProcessResult one = RunTool({"export", "HKLM\\Software\\Pagevine\\RegShell"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(one.out,
              "REGEDIT4\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\RegShell]\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\RegShell\\.abc]\n"
              "@=\"Pagevine.abc\"\n"
              "\"NewCreated\"=dword:00000001\n\n");
}

TEST(RegTool, MalformedFileNamesTheLineAndChangesNothing) {
    TempDir scratch;
    RegistrySandbox sandbox;
    Populate();
    ProcessResult before = RunTool({"export"});
    ASSERT_EQ(before.exitCode, 0) << before.err;
    const std::string text =
        "REGEDIT4\n"
        "\n"
        "[-HKEY_LOCAL_MACHINE\\Software\\Pagevine]\n"
        "[HKEY_CURRENT_USER\\Software\\New]\n"
        "\"a\"=\"b\"\n"
        "\"n\"=dword:00000001\n"
        "\"bin\"=hex:01,02,\\\n"
        "  03\n"
        "\"bad\"=dword:not-a-number\n";
    WriteBytes(scratch / "bad.reg", text);
    ProcessResult result = RunTool({"import", (scratch / "bad.reg").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("line 9:"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("nothing was imported"), std::string::npos) << result.err;
    EXPECT_TRUE(RunTool({"export"}).out == before.out);
}

TEST(RegTool, ImportReadsStandardInput) {
    RegistrySandbox sandbox;
    Populate();
    ProcessResult result = RunTool({"import", "-"},
                               "REGEDIT4\r\n\r\n[-HKEY_CLASSES_ROOT\\Pagevine.abc]\r\n"
                               "[HKEY_CLASSES_ROOT\\.abc]\r\n@=-\r\n\"Content Type\"=\"text/x-abc\"\r\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Pagevine.abc"));
    EXPECT_EQ(ValueNames(HKEY_CLASSES_ROOT, ".abc"), std::vector<std::string>{"Content Type"});
}

// The registry calls take a name up to a NUL: a file naming "Software<NUL>x"
// must not reach HKEY_CURRENT_USER\Software, nor "<NUL>Old" the root.
TEST(RegTool, NamesHoldingNulReachNoOtherKey) {
    RegistrySandbox sandbox;
    Populate();
    ProcessResult before = RunTool({"export"});
    ASSERT_EQ(before.exitCode, 0) << before.err;
    const std::string nul(1, '\0');
    const std::string lines[] = {
        "[-HKEY_CURRENT_USER\\" + nul + "Old]",
        "[-HKEY_CURRENT_USER\\Software\\" + nul + "x]",
        "[HKEY_CURRENT_USER\\Software\\Types]\n\"multi" + nul + "x\"=-",
    };
    for (const std::string& line : lines) {
        ProcessResult result = RunTool({"import", "-"}, "REGEDIT4\n\n" + line + "\n");
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_NE(result.err.find("NUL byte"), std::string::npos) << result.err;
        EXPECT_TRUE(RunTool({"export"}).out == before.out);
    }
}

// A value name of 5462 characters U+FFFD, 16386 bytes in UTF-8, longer than
// a buffer sized for 16383 bytes. The export ends, and what it wrote imports
// back to the same.
TEST(RegTool, ExportGrowsTheNameBufferForALongName) {
    TempDir scratch;
    RegistrySandbox sandbox;
    std::string longName;
    for (int i = 0; i < 5462; ++i) longName += "\xEF\xBF\xBD";
    const std::string file =
        std::string(REG_FILE_HEADER) + "[HKEY_CURRENT_USER\\Software\\Long]\n\"" + longName + "\"=\"x\"\n";
    ASSERT_EQ(RunTool({"import", "-"}, file, InLocale("C.UTF-8")).exitCode, 0);
    // Bounded in time: the fault was an export that never ended.
    ProcessOptions options;
    options.env.push_back({"LC_ALL", "C.UTF-8"});
    ProcessResult exported =
        RunProcess({"/usr/bin/timeout", "60", BinPath("pagevine-reg"), "export", "HKCU\\Software\\Long"}, options);
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    std::string replacement;
    for (int i = 0; i < 5462; ++i) replacement += "\xEF\xBF\xBD";
    EXPECT_NE(exported.out.find("\"" + replacement + "\"=\"x\"\n"), std::string::npos);

    RegistrySandbox copy;
    ASSERT_EQ(RunTool({"import", "-"}, exported.out, InLocale("C.UTF-8")).exitCode, 0);
    ProcessResult again = RunTool({"export", "HKCU\\Software\\Long"}, "", InLocale("C.UTF-8"));
    EXPECT_TRUE(again.out == exported.out);
}

// As Windows' registry editor, export writes each key's name as stored,
// whatever letter case the key was asked for in.
TEST(RegTool, ExportWritesTheStoredNames) {
    RegistrySandbox sandbox;
    const std::string given =
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Sub]\n\"v\"=\"1\"\n\n"
        "[HKEY_CURRENT_USER\\Software\\Caf\xC3\xA9]\n\n";
    ASSERT_EQ(RunTool({"import", "-"}, given, InLocale("C.UTF-8")).exitCode, 0);
    const struct {
        std::string asked;
        std::string written;
    } cases[] = {
        {"HKEY_LOCAL_MACHINE\\software\\pagevine",
         "[HKEY_LOCAL_MACHINE\\Software\\Pagevine]\n\n[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Sub]\n\"v\"=\"1\"\n\n"},
        {"hklm\\SOFTWARE\\PAGEVINE\\sub", "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Sub]\n\"v\"=\"1\"\n\n"},
        {"HKCU\\software\\CAF\xC3\x89", "[HKEY_CURRENT_USER\\Software\\Caf\xC3\xA9]\n\n"},
        {"HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Sub", "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Sub]\n\"v\"=\"1\"\n\n"},
    };
    for (const auto& c : cases) {
        ProcessResult exported = RunTool({"export", c.asked}, "", InLocale("C.UTF-8"));
        EXPECT_EQ(exported.exitCode, 0) << c.asked << "\n" << exported.err;
        EXPECT_EQ(exported.out, std::string("REGEDIT4\n\n") + c.written) << c.asked;
    }
}

TEST(RegTool, UsageAndFailures) {
    TempDir scratch;
    RegistrySandbox sandbox;
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string said;  // found in the output or the errors
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: pagevine-reg export [KEY]"},
        {{"-h"}, 0, "\nExit status:\n  0  success\n  1  failure (an import changed nothing)\n  2  bad usage\n"},
        {{"--help"}, 0, "UTF-16 files that\n             begin \"Windows Registry Editor Version 5.00\""},
        {{}, 2, "no command given"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"export", "HKLM", "HKCU"}, 2, "export takes no further argument: 'HKCU'"},
        {{"export", "HKEY_USERS\\x"}, 2, "is not a key of"},
        {{"import"}, 2, "import takes one FILE"},
        {{"export", "HKLM\\Software\\Missing"}, 1, "no key HKEY_LOCAL_MACHINE\\Software\\Missing"},
        // The system's reason, not a bare "cannot open".
        {{"import", (scratch / "absent.reg").string()}, 1,
         "cannot open " + (scratch / "absent.reg").string() + ": No such file or directory"},
        {{"import", scratch.str()}, 1, "cannot read " + scratch.str() + ": Is a directory"},
        // A device without end is read only as far as its first bytes show it is no registry file.
        {{"import", "/dev/zero"}, 1, "does not start with REGEDIT4"},
    };
    for (const Case& c : cases) {
        ProcessResult result = RunTool(c.args);
        std::string shown = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(result.exitCode, c.code) << shown;
        EXPECT_NE((result.out + result.err).find(c.said), std::string::npos) << shown << ": " << result.out << result.err;
    }
}

TEST(RegTool, ANameIsOneKeyWhateverTheCallersCodePage) {
    REQUIRE_LOCALES();
    RegistrySandbox sandbox;
    struct Step {
        const char* locale;
        std::string file;
    };
    const Step steps[] = {
        {"C.UTF-8", "[HKEY_CURRENT_USER\\Software\\Café]\n\"u\"=\"1\"\n"},
        {"en_US.ISO-8859-1", "[HKEY_CURRENT_USER\\Software\\Caf\xE9]\n\"l\"=\"2\"\n"},
        {"en_US.ISO-8859-1", "[HKEY_CURRENT_USER\\Software\\CAF\xC9]\n\"L\"=\"3\"\n"},
        // Code page 1252's letters beyond Latin-1, small then capital.
        {"en_US.CP1252", "[HKEY_CURRENT_USER\\Software\\T\\\x9A]\n\"small\"=\"\x9A\"\n"
                         "[HKEY_CURRENT_USER\\Software\\T\\\x9C]\n\"small\"=\"\x9C\"\n"
                         "[HKEY_CURRENT_USER\\Software\\T\\\x9E]\n\"small\"=\"\x9E\"\n"
                         "[HKEY_CURRENT_USER\\Software\\T\\\xFF]\n\"small\"=\"\xFF\"\n"},
        {"en_US.CP1252", "[HKEY_CURRENT_USER\\Software\\T\\\x8A]\n\"capital\"=\"\x8A\"\n"
                         "[HKEY_CURRENT_USER\\Software\\T\\\x8C]\n\"capital\"=\"\x8C\"\n"
                         "[HKEY_CURRENT_USER\\Software\\T\\\x8E]\n\"capital\"=\"\x8E\"\n"
                         "[HKEY_CURRENT_USER\\Software\\T\\\x9F]\n\"capital\"=\"\x9F\"\n"},
    };
    for (const Step& step : steps) {
        ProcessResult result = RunTool({"import", "-"}, "REGEDIT4\n\n" + step.file, InLocale(step.locale));
        ASSERT_EQ(result.exitCode, 0) << step.locale << ": " << result.err;
    }
    // Names as first written, data as stored (the bytes each caller gave).
    ProcessResult utf8 = RunTool({"export", "HKCU\\Software"}, "", InLocale("C.UTF-8"));
    ASSERT_EQ(utf8.exitCode, 0) << utf8.err;
    EXPECT_EQ(utf8.out,
              "REGEDIT4\n\n"
              "[HKEY_CURRENT_USER\\Software]\n\n"
              "[HKEY_CURRENT_USER\\Software\\Café]\n\"u\"=\"1\"\n\"l\"=\"3\"\n\n"
              "[HKEY_CURRENT_USER\\Software\\T]\n\n"
              "[HKEY_CURRENT_USER\\Software\\T\\œ]\n\"small\"=\"\x9C\"\n\"capital\"=\"\x8C\"\n\n"
              "[HKEY_CURRENT_USER\\Software\\T\\š]\n\"small\"=\"\x9A\"\n\"capital\"=\"\x8A\"\n\n"
              "[HKEY_CURRENT_USER\\Software\\T\\ÿ]\n\"small\"=\"\xFF\"\n\"capital\"=\"\x9F\"\n\n"
              "[HKEY_CURRENT_USER\\Software\\T\\ž]\n\"small\"=\"\x9E\"\n\"capital\"=\"\x8E\"\n\n");
    // Each caller reads the names in its own code page and finds them by it
    // (the exported key itself is named as stored, as Windows' editor does).
    ProcessResult latin1 = RunTool({"export", "HKCU\\Software\\caf\xC9"}, "", InLocale("en_US.ISO-8859-1"));
    ASSERT_EQ(latin1.exitCode, 0) << latin1.err;
    EXPECT_EQ(latin1.out, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Caf\xE9]\n\"u\"=\"1\"\n\"l\"=\"3\"\n\n");
    ProcessResult cp1252 = RunTool({"export", "HKCU\\Software\\T"}, "", InLocale("en_US.CP1252"));
    ASSERT_EQ(cp1252.exitCode, 0) << cp1252.err;
    EXPECT_NE(cp1252.out.find("[HKEY_CURRENT_USER\\Software\\T\\\xFF]\n\"small\"=\"\xFF\"\n\"capital\"=\"\x9F\"\n\n"),
              std::string::npos)
        << cp1252.out;
}

TEST(RegTool, ShiftJisNamesExportAndImportAgain) {
    REQUIRE_LOCALES();
    TempDir scratch;
    RegistrySandbox original;
    const RunAs sjis = InLocale("ja_JP.SJIS");
    // .表 is 2E 95 5C and ソ is 83 5C: both end in the byte of the backslash.
    const std::string key = "HKEY_CLASSES_ROOT\\.\x95\x5C";
    const std::string text = "REGEDIT4\n\n"
                             "[" + key + "]\n@=\"Pagevine.\x95\x5C\"\n\n"
                             "[" + key + "\\\x83\x5C]\n\"\x83\x5C\"=\"\x83\x5C\\\\\"\n\n";
    ProcessResult imported = RunTool({"import", "-"}, text, sjis);
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    ProcessResult exported = RunTool({"export", "HKCR\\.\x95\x5C"}, "", sjis);
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(exported.out, text);
    ProcessResult utf8 = RunTool({"export", "HKCR\\.表\\ソ"}, "", InLocale("C.UTF-8"));
    ASSERT_EQ(utf8.exitCode, 0) << utf8.err;
    // Names are converted; data stays the bytes it was written as.
    EXPECT_EQ(utf8.out, "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\.表\\ソ]\n\"ソ\"=\"\x83\\\\\\\\\"\n\n");

    RegistrySandbox copy;
    WriteBytes(scratch / "sjis.reg", exported.out);
    imported = RunTool({"import", (scratch / "sjis.reg").string()}, "", sjis);
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    ProcessResult again = RunTool({"export", "HKCR\\.\x95\x5C"}, "", sjis);
    EXPECT_EQ(again.out, text);
}

// A store as the older version wrote it: write-ahead-log mode, schema 1, each
// name in its writer's code page with that code page's fold.
struct OldKey {
    int64_t id;
    int64_t parent;
    std::string name;
    std::string fold;
};
struct OldValue {
    int64_t key;
    std::string name;
    std::string fold;
    std::string text;
};

// PAGEVINE_REGISTRY naming a path where nothing is yet, in a folder of its
// own, for a store the test writes itself (a RegistrySandbox makes a fresh
// store at once). The tool runs in the test's environment.
class OwnStorePath {
public:
    OwnStorePath() {
        const char* previous = getenv("PAGEVINE_REGISTRY");
        m_hadSaved = previous != nullptr;
        if (previous) m_saved = previous;
        setenv("PAGEVINE_REGISTRY", (m_folder / "registry.sqlite3").c_str(), 1);
    }
    ~OwnStorePath() {
        if (m_hadSaved) setenv("PAGEVINE_REGISTRY", m_saved.c_str(), 1);
        else unsetenv("PAGEVINE_REGISTRY");
    }
    OwnStorePath(const OwnStorePath&) = delete;
    OwnStorePath& operator=(const OwnStorePath&) = delete;

private:
    TempDir m_folder;
    std::string m_saved;
    bool m_hadSaved = false;
};

void MakeOldStore(const std::string& path, const std::vector<OldKey>& keys, const std::vector<OldValue>& values) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const char* schema =
        "PRAGMA journal_mode = WAL;"
        "CREATE TABLE keys (id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER REFERENCES keys(id),"
        "  name BLOB NOT NULL, fold BLOB NOT NULL, UNIQUE (parent, fold));"
        "CREATE TABLE key_values (id INTEGER PRIMARY KEY, key INTEGER NOT NULL REFERENCES keys(id),"
        "  name BLOB NOT NULL, fold BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE (key, fold));"
        "INSERT INTO keys VALUES (1, NULL, CAST('HKEY_CLASSES_ROOT' AS BLOB), CAST('HKEY_CLASSES_ROOT' AS BLOB)),"
        "  (2, NULL, CAST('HKEY_CURRENT_USER' AS BLOB), CAST('HKEY_CURRENT_USER' AS BLOB)),"
        "  (3, NULL, CAST('HKEY_LOCAL_MACHINE' AS BLOB), CAST('HKEY_LOCAL_MACHINE' AS BLOB)),"
        "  (4, 3, CAST('Software' AS BLOB), CAST('SOFTWARE' AS BLOB)),"
        "  (5, 2, CAST('Software' AS BLOB), CAST('SOFTWARE' AS BLOB));"
        "PRAGMA application_id = 1347834439; PRAGMA user_version = 1;";
    ASSERT_EQ(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    auto blob = [](sqlite3_stmt* statement, int index, const std::string& bytes) {
        sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    };
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO keys VALUES (?1, ?2, ?3, ?4)", -1, &statement, nullptr), SQLITE_OK);
    for (const OldKey& key : keys) {
        sqlite3_bind_int64(statement, 1, key.id);
        sqlite3_bind_int64(statement, 2, key.parent);
        blob(statement, 3, key.name);
        blob(statement, 4, key.fold);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << key.id;
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO key_values (key, name, fold, type, data) VALUES (?1, ?2, ?3, 1, ?4)",
                                 -1, &statement, nullptr),
              SQLITE_OK);
    for (const OldValue& value : values) {
        sqlite3_bind_int64(statement, 1, value.key);
        blob(statement, 2, value.name);
        blob(statement, 3, value.fold);
        blob(statement, 4, value.text + std::string(1, '\0'));
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << value.name;
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
    ASSERT_FALSE(fs::exists(path + "-wal"));
}

// Under HKEY_CURRENT_USER\Software (key 5): Café written from UTF-8 with a
// subkey, then Café from Latin-1, then š and Š from code page 1252. The
// value "a" of the first Café and "A" of the second become one value: the
// same text unless `differing`.
void MakeMixedOldStore(const std::string& path, bool differing) {
    MakeOldStore(path,
                 {{6, 5, "Café", "CAFÉ"}, {7, 6, "Sub", "SUB"}, {8, 5, "Caf\xE9", "CAF\xC9"}, {9, 5, "\x9A", "\x9A"},
                  {10, 5, "\x8A", "\x8A"}, {11, 8, "Sub", "SUB"}, {12, 11, "Deeper", "DEEPER"}},
                 {{6, "a", "A", "from UTF-8"}, {6, "b", "B", "2"}, {7, "c", "C", "3"},
                  {8, "A", "A", differing ? "from Latin-1" : "from UTF-8"}, {8, "\xE9t\xE9", "\xC9T\xC9", "4"},
                  {9, "small", "SMALL", "5"}, {10, "capital", "CAPITAL", "6"}, {11, "d", "D", "7"},
                  {12, "e", "E", "8"}});
}

int StoreVersion(const std::string& path) {
    sqlite3* db = nullptr;
    int version = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT user_version FROM pragma_user_version", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            version = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return version;
}

const char kTouch[] = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Touched]\n";

// Reading never converts a store of the older version, whoever reads it,
// and reads it as that version did: each name as its writer gave it, each
// key found by the name it is listed under.
TEST(RegTool, StoreOfTheOlderVersionIsReadAsItIs) {
    REQUIRE_LOCALES();
    OwnStorePath store;
    const std::string path = getenv("PAGEVINE_REGISTRY");
    MakeMixedOldStore(path, true);
    ProcessResult exported = RunTool({"export", "HKCU\\Software"}, "", InLocale("en_US.CP1252"));
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(exported.out,
              "REGEDIT4\n\n"
              "[HKEY_CURRENT_USER\\Software]\n\n"
              "[HKEY_CURRENT_USER\\Software\\Café]\n\"a\"=\"from UTF-8\"\n\"b\"=\"2\"\n\n"
              "[HKEY_CURRENT_USER\\Software\\Café\\Sub]\n\"c\"=\"3\"\n\n"
              "[HKEY_CURRENT_USER\\Software\\Caf\xE9]\n\"A\"=\"from Latin-1\"\n\"\xE9t\xE9\"=\"4\"\n\n"
              "[HKEY_CURRENT_USER\\Software\\Caf\xE9\\Sub]\n\"d\"=\"7\"\n\n"
              "[HKEY_CURRENT_USER\\Software\\Caf\xE9\\Sub\\Deeper]\n\"e\"=\"8\"\n\n"
              "[HKEY_CURRENT_USER\\Software\\\x8A]\n\"capital\"=\"6\"\n\n"
              "[HKEY_CURRENT_USER\\Software\\\x9A]\n\"small\"=\"5\"\n\n");
    // Found by the fold of the reader's code page, as that version found it,
    // and written as stored.
    ProcessResult folded = RunTool({"export", "HKCU\\Software\\CAF\xC9\\sub"}, "", InLocale("en_US.CP1252"));
    ASSERT_EQ(folded.exitCode, 0) << folded.err;
    EXPECT_EQ(folded.out, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Caf\xE9\\Sub]\n\"d\"=\"7\"\n\n"
                          "[HKEY_CURRENT_USER\\Software\\Caf\xE9\\Sub\\Deeper]\n\"e\"=\"8\"\n\n");
    ProcessResult utf8 = RunTool({"export", "HKCU\\Software\\CAFÉ\\sub"}, "", InLocale("C.UTF-8"));
    ASSERT_EQ(utf8.exitCode, 0) << utf8.err;
    EXPECT_EQ(utf8.out, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Café\\Sub]\n\"c\"=\"3\"\n\n");
    EXPECT_EQ(StoreVersion(path), 1);
}

// Only a command that writes converts the store, and it tells what became
// one; where two values that become one differ it converts nothing, names
// them, and writes nothing.
TEST(RegTool, StoreOfTheOlderVersionIsConvertedByAWriterThatTellsWhatItMerged) {
    REQUIRE_LOCALES();
    {
        OwnStorePath store;
        const std::string path = getenv("PAGEVINE_REGISTRY");
        MakeMixedOldStore(path, true);
        ProcessResult refused = RunTool({"import", "-"}, kTouch, InLocale("en_US.CP1252"));
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find("the registry " + path + " was of an older version and is left as it is:\n"
                                   "  HKEY_CURRENT_USER\\Software\\Caf\xE9: the values \"a\" and \"A\" would become "
                                   "one value but differ\n"),
                  std::string::npos)
            << refused.err;
        EXPECT_NE(refused.err.find("cannot write the registry " + path + ": it is of an older version"),
                  std::string::npos)
            << refused.err;
        EXPECT_EQ(StoreVersion(path), 1);
        EXPECT_EQ(RunTool({"export", "HKCU\\Software\\Touched"}).exitCode, 1);
    }
    OwnStorePath store;
    const std::string path = getenv("PAGEVINE_REGISTRY");
    MakeMixedOldStore(path, false);
    ProcessResult converted = RunTool({"import", "-"}, kTouch, InLocale("en_US.CP1252"));
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    EXPECT_EQ(converted.err,
              "pagevine-reg: the registry " + path + " was of an older version; converting it to this one,\n"
              "  HKEY_CURRENT_USER\\Software\\Caf\xE9: the keys stored as \"Caf\\xC3\\xA9\" and \"Caf\\xE9\" are one "
              "key now\n"
              "  HKEY_CURRENT_USER\\Software\\\x9A: the keys stored as \"\\x9A\" and \"\\x8A\" are one key now\n"
              "  HKEY_CURRENT_USER\\Software\\Caf\xE9\\Sub: the keys stored as \"Sub\" and \"Sub\" are one key now\n"
              "  HKEY_CURRENT_USER\\Software\\Caf\xE9: the value \"A\" was held twice alike, as \"a\" too; one copy "
              "was dropped\n");
    EXPECT_EQ(StoreVersion(path), 3);
    ProcessResult exported = RunTool({"export", "HKCU\\Software"}, "", InLocale("en_US.CP1252"));
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(exported.out,
              "REGEDIT4\n\n"
              "[HKEY_CURRENT_USER\\Software]\n\n"
              "[HKEY_CURRENT_USER\\Software\\Caf\xE9]\n\"a\"=\"from UTF-8\"\n\"b\"=\"2\"\n\"\xE9t\xE9\"=\"4\"\n\n"
              "[HKEY_CURRENT_USER\\Software\\Caf\xE9\\Sub]\n\"c\"=\"3\"\n\"d\"=\"7\"\n\n"
              "[HKEY_CURRENT_USER\\Software\\Caf\xE9\\Sub\\Deeper]\n\"e\"=\"8\"\n\n"
              "[HKEY_CURRENT_USER\\Software\\Touched]\n\n"
              "[HKEY_CURRENT_USER\\Software\\\x9A]\n\"small\"=\"5\"\n\"capital\"=\"6\"\n\n");
    ProcessResult utf8 = RunTool({"export", "HKCU\\Software\\CAFÉ\\sub"}, "", InLocale("C.UTF-8"));
    ASSERT_EQ(utf8.exitCode, 0) << utf8.err;
    EXPECT_EQ(utf8.out, "REGEDIT4\n\n"
                        "[HKEY_CURRENT_USER\\Software\\Café\\Sub]\n\"c\"=\"3\"\n\"d\"=\"7\"\n\n"
                        "[HKEY_CURRENT_USER\\Software\\Café\\Sub\\Deeper]\n\"e\"=\"8\"\n\n");
    // Told once: the next writer finds a store of this version.
    ProcessResult again = RunTool({"import", "-"}, kTouch, InLocale("en_US.CP1252"));
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(StoreVersion(path), 3);
}

// Names compare as Windows compares them: "ı" and "I", "ſ" and "S", U+10428
// and U+10400 are six keys, each with its own values.
TEST(RegTool, LettersWindowsKeepsApartAreKeysOfTheirOwn) {
    TempDir scratch;
    RegistrySandbox sandbox;
    const char* names[] = {"ı", "I", "ſ", "S", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"};
    std::string file = REG_FILE_HEADER, expected = REG_FILE_HEADER;
    expected += "[HKEY_CURRENT_USER\\Software\\Case]\n\n";
    for (size_t i = 0; i < 6; ++i) {
        const std::string key = std::string("[HKEY_CURRENT_USER\\Software\\Case\\") + names[i] + "]\n";
        const std::string value = std::string("\"") + names[i] + "\"=\"" + std::to_string(i) + "\"\n";
        file += key + value + "\n";
    }
    WriteBytes(scratch / "case.reg", file);
    ProcessResult imported = RunTool({"import", (scratch / "case.reg").string()}, "", InLocale("C.UTF-8"));
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    ProcessResult exported = RunTool({"export", "HKCU\\Software\\Case"}, "", InLocale("C.UTF-8"));
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    for (size_t i = 0; i < 6; ++i) {
        const std::string section = std::string("[HKEY_CURRENT_USER\\Software\\Case\\") + names[i] + "]\n\"" +
                                    names[i] + "\"=\"" + std::to_string(i) + "\"\n";
        EXPECT_NE(exported.out.find(section), std::string::npos) << names[i] << "\n" << exported.out;
    }
    EXPECT_EQ(std::count(exported.out.begin(), exported.out.end(), '['), 7) << exported.out;
}

// A store whose names were folded by every case mapping (version 2) is read
// as written and left so by its readers, whoever they are; its first writer
// folds it again, with nothing to tell: a key that was one with another
// spelling stays whole, and that spelling is now a key of its own.
TEST(RegTool, StoreFoldedByEveryMappingIsFoldedAgain) {
    TempDir scratch;
    RegistrySandbox sandbox;
    const std::string path = getenv("PAGEVINE_REGISTRY");
    WriteBytes(scratch / "made.reg", std::string(REG_FILE_HEADER) + "[HKEY_CURRENT_USER\\Software]\n");
    ASSERT_EQ(RunTool({"import", (scratch / "made.reg").string()}).exitCode, 0);
    ExecSql(path,
            "INSERT INTO keys (parent, name, fold) SELECT id, CAST('ıd' AS BLOB), CAST('ID' AS BLOB) FROM keys"
            " WHERE parent = 2 AND fold = CAST('SOFTWARE' AS BLOB);"
            "INSERT INTO key_values (key, name, fold, type, data) VALUES"
            " (last_insert_rowid(), CAST('ſize' AS BLOB), CAST('SIZE' AS BLOB), 1, CAST('1' AS BLOB) || X'00');"
            "PRAGMA user_version = 2;");
    const RunAs utf8 = InLocale("C.UTF-8");
    const std::string old = "[HKEY_CURRENT_USER\\Software\\ıd]\n\"ſize\"=\"1\"\n\n";
    ProcessResult read = RunTool({"export", "HKCU\\Software\\ıd"}, "", utf8);
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(read.out, REG_FILE_HEADER + old);
    EXPECT_EQ(StoreVersion(path), 2);

    WriteBytes(scratch / "more.reg", std::string(REG_FILE_HEADER) + "[HKEY_CURRENT_USER\\Software\\ıd]\n\"ſize\"=\"2\"\n\n" +
                                         "[HKEY_CURRENT_USER\\Software\\ID]\n\"SIZE\"=\"3\"\n");
    ProcessResult imported = RunTool({"import", (scratch / "more.reg").string()}, "", utf8);
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.err, "");
    EXPECT_EQ(StoreVersion(path), 3);
    ProcessResult after = RunTool({"export", "HKCU\\Software"}, "", utf8);
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_NE(after.out.find("[HKEY_CURRENT_USER\\Software\\ıd]\n\"ſize\"=\"2\"\n\n"), std::string::npos) << after.out;
    EXPECT_NE(after.out.find("[HKEY_CURRENT_USER\\Software\\ID]\n\"SIZE\"=\"3\"\n\n"), std::string::npos) << after.out;
}

// What one user may do to a store another owns, or to one on a read-only file
// or folder: read it all, write nothing, and leave nothing behind that keeps
// the owner from writing.
TEST(RegTool, ReaderWithoutWriteAccessReadsAndLeavesNothing) {
    const bool root = geteuid() == 0;
    struct Case {
        const char* what;
        bool olderStore;
        bool folderWritable;
        bool ownerConnected;  // the owner's writes are still in its open log
    };
    const Case cases[] = {
        {"read-only file in a writable folder", false, true, false},
        {"read-only folder", false, false, false},
        {"read-only folder, the owner still connected", false, false, true},
        {"older store, read-only folder", true, false, false},
        {"older store, read-only file in a writable folder", true, true, false},
    };
    RunAs reader;
    if (root) {
        reader.otherUser = true;
        reader.uid = 65534;  // nobody
    }
    for (const Case& c : cases) {
        OwnStorePath store;
        const std::string path = getenv("PAGEVINE_REGISTRY");
        const fs::path folder = fs::path(path).parent_path();
        if (c.olderStore) {
            MakeOldStore(path, {{6, 5, "Shared", "SHARED"}}, {{6, "v", "V", "1"}});
        } else if (c.ownerConnected) {
            ASSERT_EQ(SetRawValue(HKEY_CURRENT_USER, "Software\\Shared", "v", REG_SZ, Sz("1")), ERROR_SUCCESS);
        } else {
            ProcessResult made = RunTool({"import", "-"}, "REGEDIT4\n\n[HKCU\\Software\\Shared]\n\"v\"=\"1\"\n");
            ASSERT_EQ(made.exitCode, 0) << made.err;
        }
        // Writable for the reader as /tmp is: a folder others can write without
        // the sticky bit is no place for a store at all.
        chmod(folder.c_str(), root ? (c.folderWritable ? 01777 : 0755) : (c.folderWritable ? 0755 : 0555));
        chmod(path.c_str(), root ? 0644 : 0444);
        std::set<std::string> before;
        for (const auto& entry : fs::directory_iterator(folder)) before.insert(entry.path().filename().string());

        ProcessResult read = RunTool({"export", "HKCU\\Software\\Shared"}, "", reader);
        EXPECT_EQ(read.exitCode, 0) << c.what << ": " << read.err;
        EXPECT_EQ(read.out, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Shared]\n\"v\"=\"1\"\n\n") << c.what;
        ProcessResult write = RunTool({"import", "-"}, "REGEDIT4\n\n[HKCU\\Software\\Shared]\n\"w\"=\"2\"\n", reader);
        EXPECT_EQ(write.exitCode, 1) << c.what;
        // Naming what is in the way: the folder, or the store itself.
        EXPECT_NE(write.err.find("cannot write the registry " + path + ": access denied: this user may not write to " +
                                 (c.folderWritable ? path : "the folder " + folder.string()) + " (Permission denied); nothing was imported"),
                  std::string::npos)
            << c.what << ": " << write.err;
        std::set<std::string> after;
        for (const auto& entry : fs::directory_iterator(folder)) after.insert(entry.path().filename().string());
        EXPECT_EQ(after, before) << c.what << ": the reader left files behind";

        chmod(folder.c_str(), 0700);
        chmod(path.c_str(), 0600);
        ProcessResult owner = RunTool({"import", "-"}, "REGEDIT4\n\n[HKCU\\Software\\Shared]\n\"w\"=\"3\"\n");
        EXPECT_EQ(owner.exitCode, 0) << c.what << ": " << owner.err;
        ProcessResult check = RunTool({"export", "HKCU\\Software\\Shared"});
        EXPECT_EQ(check.out, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Shared]\n\"v\"=\"1\"\n\"w\"=\"3\"\n\n") << c.what;
    }
    if (!root) GTEST_SKIP() << "not root: checked read-only modes for this user, not another user's store";
}

// Memory grows with the file, not with its values times the length of their
// key's path: 280,000 values below a path of 25,000 characters (a 7 MB file)
// once took about 7 GB; now they import within a 256 MB address space.
TEST(RegTool, ImportMemoryGrowsWithTheFileNotWithItsKeysPath) {
    if (PV_SANITIZED) GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
    TempDir scratch;
    RegistrySandbox sandbox;
    std::string path = "Software";
    for (int level = 0; level < 100; ++level) path += "\\" + std::string(249, 'k') + std::to_string(level % 10);
    const int values = 280000;
    std::string text = std::string(REG_FILE_HEADER) + "[HKEY_CURRENT_USER\\" + path + "]\n";
    for (int i = 0; i < values; ++i) text += "\"v" + std::to_string(i) + "\"=dword:0000002a\n";
    WriteBytes(scratch / "big.reg", text);
    ASSERT_GT(text.size(), 6u << 20);
    const ProcessResult imported = RunProcess({"/bin/bash", "-c", "ulimit -v 262144 && exec \"$0\" import \"$1\"",
                                               BinPath("pagevine-reg"), (scratch / "big.reg").string()});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    DWORD count = 0;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, path.c_str(), &key), ERROR_SUCCESS);
    DWORD data = 0, size = sizeof data;
    EXPECT_EQ(RegQueryValueExA(key, ("v" + std::to_string(values - 1)).c_str(), nullptr, nullptr,
                               reinterpret_cast<BYTE*>(&data), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(data, 42u);
    char name[16];
    DWORD nameSize = sizeof name;
    while (RegEnumValueA(key, count, name, &nameSize, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
        ++count;
        nameSize = sizeof name;
    }
    RegCloseKey(key);
    EXPECT_EQ(count, static_cast<DWORD>(values));
}

// An export reads one state of the store: an import that deletes and makes
// keys again meanwhile neither breaks it (once: "error 1018", a key deleted
// between two reads) nor tears it.
TEST(RegTool, ExportDuringImportsIsWhole) {
    TempDir scratch;
    RegistrySandbox sandbox;
    std::string make = REG_FILE_HEADER;
    for (int i = 0; i < 300; ++i)
        make += "[HKEY_CURRENT_USER\\Software\\R\\K" + std::to_string(i) + "\\S]\n\"v\"=\"" + std::to_string(i) + "\"\n\n";
    WriteBytes(scratch / "make.reg", make);
    WriteBytes(scratch / "delete.reg", std::string(REG_FILE_HEADER) + "[-HKEY_CURRENT_USER\\Software\\R]\n");
    ASSERT_EQ(RunTool({"import", (scratch / "make.reg").string()}).exitCode, 0);
    BackgroundProcess importer({"/bin/bash", "-c", "for i in $(seq 40); do \"$0\" import \"$1\" && \"$0\" import \"$2\" || exit 1; done",
                                BinPath("pagevine-reg"), (scratch / "delete.reg").string(), (scratch / "make.reg").string()});
    int exports = 0;
    for (; exports < 80; ++exports) {
        const ProcessResult exported = RunTool({"export", "HKCU\\Software"});
        ASSERT_EQ(exported.exitCode, 0) << "export " << exports << ": " << exported.err;
        const size_t keys = std::count(exported.out.begin(), exported.out.end(), '[');
        EXPECT_TRUE(keys == 1 || keys == 602) << "a torn export of " << keys << " keys";
    }
    EXPECT_EQ(importer.Wait().exitCode, 0);
}

// A store changed by hand so that a key is its own ancestor: every command
// that climbs or descends from it must stop, report the store damaged naming
// the key, and change nothing, not spin for ever holding the lock.
TEST(RegTool, KeyThatIsItsOwnAncestorIsReportedDamaged) {
    TempDir scratch;
    RegistrySandbox sandbox;
    const std::string store = getenv("PAGEVINE_REGISTRY");
    const std::string made = std::string(REG_FILE_HEADER) +
                             "[HKEY_LOCAL_MACHINE\\Software\\A\\B]\n\"v\"=\"1\"\n\n[HKEY_CLASSES_ROOT\\.abc]\n@=\"x\"\n";
    WriteBytes(scratch / "made.reg", made);
    ASSERT_EQ(RunTool({"import", (scratch / "made.reg").string()}).exitCode, 0);
    // What the damaged roots hold; a refused regshell command may leave its
    // own bookkeeping, as a killed one does, for the next run to complete.
    auto exportTouched = [] {
        ProcessResult cr = RunTool({"export", "HKCR"}), a = RunTool({"export", "HKLM\\Software\\A"});
        EXPECT_EQ(cr.exitCode + a.exitCode, 0) << cr.err << a.err;
        return cr.out + a.out;
    };
    const std::string before = exportTouched();
    WriteBytes(scratch / "create.reg", std::string(REG_FILE_HEADER) + "[HKEY_LOCAL_MACHINE\\Software\\A\\B\\C]\n");
    WriteBytes(scratch / "delete.reg", std::string(REG_FILE_HEADER) + "[-HKEY_LOCAL_MACHINE\\Software\\A]\n");
    WriteBytes(scratch / "delete-cr.reg", std::string(REG_FILE_HEADER) + "[-HKEY_CLASSES_ROOT\\.abc]\n");

    const std::vector<std::string> reg = {BinPath("pagevine-reg")};
    const std::vector<std::string> add = {BinPath("pagevine-regshell"), "add", ".abe=Pagevine.abe"};
    auto import = [&](const char* file) {
        return std::vector<std::string>{reg[0], "import", (scratch / file).string()};
    };
    const std::vector<std::string> exportAll = {reg[0], "export"};
    // Each damage with the commands that reach the damaged root.
    const struct {
        const char* damage;
        std::string sql;
        const char* key;  // named in the message
        std::vector<std::vector<std::string>> commands;
    } damages[] = {
        {"HKLM its own parent", "UPDATE keys SET parent = id WHERE id = 3", "HKEY_LOCAL_MACHINE",
         {import("create.reg"), import("delete.reg"), exportAll, add}},
        {"HKLM below its own subkey",
         "UPDATE keys SET parent = (SELECT id FROM keys WHERE name = CAST('B' AS BLOB)) WHERE id = 3",
         "HKEY_LOCAL_MACHINE", {import("create.reg"), import("delete.reg"), exportAll, add}},
        {"HKCR its own parent", "UPDATE keys SET parent = id WHERE id = 1", "HKEY_CLASSES_ROOT",
         {import("delete-cr.reg"), exportAll, add}},
    };
    ProcessOptions options;
    options.env.push_back({"PAGEVINE_REGSHELL_WAIT", "1"});
    for (const auto& damage : damages) {
        ExecSql(store, damage.sql);
        for (const auto& command : damage.commands) {
            SCOPED_TRACE(std::string(damage.damage) + ": " + command[0].substr(command[0].rfind('/') + 1) + " " +
                         command[1] + " " + (command.size() > 2 ? command[2].substr(command[2].rfind('/') + 1) : ""));
            bool hung = false;
            const ProcessResult result = RunWithin(command, options, 20, hung);
            ASSERT_FALSE(hung) << "still running after 20 s";
            EXPECT_EQ(result.exitCode, 1) << result.err;
            EXPECT_NE(result.err.find("the registry is damaged: the key \"" + std::string(damage.key) + "\""),
                      std::string::npos)
                << result.err;
        }
        ExecSql(store, "UPDATE keys SET parent = NULL WHERE id <= 3");
        const std::string after = exportTouched();
        EXPECT_TRUE(after == before) << "changed:\n" << after;
    }
}

// A store whose rows disagree with each other, crafted row by row: every
// command reports it damaged, naming the store and the row, before it reads
// or writes a key, and leaves the file as it was. Before, a value written
// into such a store could read back from another row, or not at all.
TEST(RegTool, StoreWhoseRowsDisagreeIsReportedDamagedAndLeftAsItIs) {
    TempDir scratch;
    // No connection of this process: the store's file holds all of it.
    OwnStorePath own;
    const std::string store = getenv("PAGEVINE_REGISTRY");
    WriteBytes(scratch / "made.reg", std::string(REG_FILE_HEADER) +
                                         "[HKEY_LOCAL_MACHINE\\Software\\A\\B]\n\"v\"=\"1\"\n\n[HKEY_CLASSES_ROOT\\.abc]\n@=\"x\"\n");
    ASSERT_EQ(RunTool({"import", (scratch / "made.reg").string()}).exitCode, 0);
    const std::string made = ReadBytes(store);
    WriteBytes(scratch / "change.reg", std::string(REG_FILE_HEADER) + "[HKEY_LOCAL_MACHINE\\Software\\A]\n\"w\"=\"2\"\n");
    const std::string keyA = "(SELECT id FROM keys WHERE name = CAST('A' AS BLOB))";
    const std::string keyB = "(SELECT id FROM keys WHERE name = CAST('B' AS BLOB))";
    // A key of one name twice below one parent needs an index that misses
    // the second: the index is taken out of the schema (its pages stay),
    // the row added, and the index put back as it was.
    const std::vector<std::string> secondA = {
        "CREATE TABLE saved AS SELECT rootpage FROM sqlite_master WHERE name = 'sqlite_autoindex_keys_1'",
        "PRAGMA writable_schema = ON; DELETE FROM sqlite_master WHERE name = 'sqlite_autoindex_keys_1';"
        " UPDATE sqlite_master SET sql = replace(sql, ',  UNIQUE (parent, fold)', '') WHERE name = 'keys'",
        "INSERT INTO keys (parent, name, fold) SELECT parent, name, fold FROM keys WHERE name = CAST('A' AS BLOB)",
        "PRAGMA writable_schema = ON; INSERT INTO sqlite_master SELECT 'index', 'sqlite_autoindex_keys_1', 'keys',"
        " rootpage, NULL FROM saved; UPDATE sqlite_master SET sql = replace(sql, 'fold BLOB NOT NULL)',"
        " 'fold BLOB NOT NULL,  UNIQUE (parent, fold))') WHERE name = 'keys'",
        "DROP TABLE saved"};
    // The same for the default value of .abc (the value of the empty name).
    const std::vector<std::string> secondDefault = {
        "CREATE TABLE saved AS SELECT rootpage FROM sqlite_master WHERE name = 'sqlite_autoindex_key_values_1'",
        "PRAGMA writable_schema = ON; DELETE FROM sqlite_master WHERE name = 'sqlite_autoindex_key_values_1';"
        " UPDATE sqlite_master SET sql = replace(sql, ',  UNIQUE (key, fold)', '') WHERE name = 'key_values'",
        "INSERT INTO key_values (key, name, fold, type, data) SELECT key, name, fold, type, data FROM key_values"
        " WHERE name = X''",
        "PRAGMA writable_schema = ON; INSERT INTO sqlite_master SELECT 'index', 'sqlite_autoindex_key_values_1',"
        " 'key_values', rootpage, NULL FROM saved; UPDATE sqlite_master SET sql = replace(sql, 'data BLOB NOT NULL)',"
        " 'data BLOB NOT NULL,  UNIQUE (key, fold))') WHERE name = 'key_values'",
        "DROP TABLE saved"};
    const struct {
        const char* what;
        std::vector<std::string> sql;  // each statement list in a connection of its own
        std::string damage;            // after "the registry is damaged: "
    } cases[] = {
        {"a fold that is not its name's", {"UPDATE keys SET fold = CAST('Z' AS BLOB) WHERE id = " + keyA},
         "the key \"A\" (id 6 of its keys table) is stored with a fold that is not its name's"},
        {"a key its own parent", {"UPDATE keys SET parent = id WHERE id = " + keyA},
         "the key \"A\" (id 6 of its keys table) is its own parent"},
        {"a parent that does not exist", {"UPDATE keys SET parent = 999 WHERE id = " + keyA},
         "the key \"A\" (id 6 of its keys table) is below a key that does not exist (id 999)"},
        {"two keys each the other's parent", {"UPDATE keys SET parent = " + keyB + " WHERE id = " + keyA},
         "the key \"A\" (id 6 of its keys table) is its own ancestor"},
        {"a second root of a hive",
         {"INSERT INTO keys (parent, name, fold) VALUES (NULL, CAST('HKEY_LOCAL_MACHINE' AS BLOB),"
          " CAST('HKEY_LOCAL_MACHINE' AS BLOB))"},
         "the key \"HKEY_LOCAL_MACHINE\" (id 9 of its keys table) is no root, yet it has no parent"},
        {"a root renamed", {"UPDATE keys SET name = CAST('HKEY_LOCAL_MACHINX' AS BLOB) WHERE id = 3"},
         "the key \"HKEY_LOCAL_MACHINX\" (id 3 of its keys table) is the root HKEY_LOCAL_MACHINE under another name"},
        {"a key of one name twice below one parent", secondA,
         "the key \"A\" (id 9 of its keys table) is not where the index of its table says"},
        {"the indexes of the two tables swapped",
         {"PRAGMA writable_schema = ON; UPDATE sqlite_master SET rootpage = (SELECT sum(rootpage) FROM"
          " sqlite_master WHERE name LIKE 'sqlite_autoindex_%') - rootpage WHERE name LIKE 'sqlite_autoindex_%'"},
         "the key \"HKEY_CLASSES_ROOT\" (id 1 of its keys table) is not where the index of its table says"},
        {"a value's fold that is not its name's", {"UPDATE key_values SET fold = CAST('W' AS BLOB)"},
         "the value \"v\" (id 1 of its key_values table) is stored with a fold that is not its name's"},
        {"a value of one name twice in one key", secondDefault,
         "the value \"\" (id 3 of its key_values table) is not where the index of its table says"},
        // Text sorts before every blob: another blob between them hid the twin.
        {"a second key whose fold is text, not a blob",
         {"INSERT INTO keys (parent, name, fold) VALUES (1, CAST('.abb' AS BLOB), CAST('.ABB' AS BLOB));"
          " INSERT INTO keys (parent, name, fold) VALUES (1, '.abc', '.ABC')"},
         "the key \".abc\" (id 8 of its keys table) is a second key of its name below one parent (id 10 is the "
         "first)"},
        {"a second value whose fold is text, not a blob",
         {"INSERT INTO key_values (key, name, fold, type, data) SELECT key, CAST('u' AS BLOB), CAST('U' AS BLOB),"
          " type, data FROM key_values WHERE name = CAST('v' AS BLOB);"
          " INSERT INTO key_values (key, name, fold, type, data) SELECT key, 'v', 'V', type, data FROM key_values"
          " WHERE name = CAST('v' AS BLOB)"},
         "the value \"v\" (id 1 of its key_values table) is a second value of its name in one key"},
        {"a value of a key that does not exist", {"UPDATE key_values SET key = 999 WHERE name = CAST('v' AS BLOB)"},
         "the value \"v\" (id 1 of its key_values table) belongs to no key"},
    };
    const std::vector<std::vector<std::string>> commands = {
        {BinPath("pagevine-reg"), "import", (scratch / "change.reg").string()},
        {BinPath("pagevine-reg"), "export"},
        {BinPath("pagevine-regshell"), "add", ".abe=Pagevine.abe"},
        {BinPath("pagevine-regshell"), "list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* suffix : {"-wal", "-shm"}) fs::remove(store + suffix);
        WriteBytes(store, made);
        for (const std::string& sql : c.sql) ExecSql(store, sql);
        const std::string crafted = ReadBytes(store);
        for (const auto& command : commands) {
            SCOPED_TRACE(command[0].substr(command[0].rfind('/') + 1) + " " + command[1]);
            const ProcessResult result = RunProcess(command);
            EXPECT_EQ(result.exitCode, 1) << result.err;
            EXPECT_EQ(result.out, "");
            EXPECT_NE(result.err.find("the registry " + store + ": the registry is damaged: " + c.damage),
                      std::string::npos)
                << result.err;
            EXPECT_TRUE(ReadBytes(store) == crafted) << "the store was changed";
        }
    }
}

// A pipe named as the store is refused at once, also by a reader who may
// not write it: opened for reading, a pipe waits for a writer for ever.
TEST(RegTool, PipeNamedAsTheStoreIsRefusedWithoutWaiting) {
    TempDir temp;
    const bool root = geteuid() == 0;
    const fs::path pipe = temp / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    // Not writable for the reader: another user's folder, or one of ours made read-only.
    chmod(temp.path().c_str(), root ? 0755 : 0555);
    ProcessOptions options;
    options.env.push_back({"PAGEVINE_REGISTRY", pipe.string()});
    if (root) options.user = 65534;  // nobody
    BackgroundProcess reader({BinPath("pagevine-reg"), "export"}, options);
    ASSERT_GT(reader.pid(), 0);
    // Ended (a zombie until waited for) within the time, or it hangs.
    auto ended = [&] {
        std::string stat = ReadBytes("/proc/" + std::to_string(reader.pid()) + "/stat");
        size_t close = stat.rfind(')');
        return close == std::string::npos || stat.substr(close + 2, 1) == "Z";
    };
    for (int tenth = 0; tenth < 200 && !ended(); ++tenth) usleep(100 * 1000);
    const bool hung = !ended();
    if (hung) reader.Kill(SIGKILL);
    ProcessResult result = reader.Wait();
    chmod(temp.path().c_str(), 0700);
    EXPECT_FALSE(hung) << "export waited for a writer to the pipe";
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("cannot read HKEY_CLASSES_ROOT from the registry " + pipe.string() +
                              ": it cannot be opened"),
              std::string::npos)
        << result.err;
}

// A byte that is no text of the caller's code page would become U+FFFD, and
// two keys that differ only there one key, the first's values overwritten.
TEST(RegTool, LineThatIsNoTextOfTheCodePageIsRefusedWholly) {
    struct Case {
        const char* locale;
        const char* codePage;
        std::string file;
        int line;
    };
    const Case cases[] = {
        {"C.UTF-8", "65001", "[HKEY_CURRENT_USER\\Software\\A\x80]\n\"v\"=\"first\"\n", 3},
        {"ja_JP.SJIS", "932",
         "[HKEY_CURRENT_USER\\Software\\A\x80]\n\"v\"=\"first\"\n\n[HKEY_CURRENT_USER\\Software\\A\xFD]\n\"v\"=\"second\"\n",
         3},
        // A lead byte whose second byte is missing, in a value's name and data.
        {"ja_JP.SJIS", "932", "[HKEY_CURRENT_USER\\Software\\A]\n\"v\"=\"ok\"\n\"w\x81\"=\"x\"\n", 5},
        {"ja_JP.SJIS", "932", "[HKEY_CURRENT_USER\\Software\\A]\n\"v\"=\"ok\"\n\"w\"=\"x\x81\"\n", 5},
    };
    RegistrySandbox sandbox;
    Populate();
    const ProcessResult before = RunTool({"export"});
    ASSERT_EQ(before.exitCode, 0) << before.err;
    for (const Case& c : cases) {
        if (std::string(c.locale) != "C.UTF-8" && LocaleFolder().empty()) {
            std::printf("[   SKIP   ] %s: localedef could not make the locale (package locales)\n", c.locale);
            continue;
        }
        const std::string what = std::string(c.locale) + ", line " + std::to_string(c.line);
        ProcessResult result = RunTool({"import", "-"}, "REGEDIT4\n\n" + c.file, InLocale(c.locale));
        EXPECT_EQ(result.exitCode, 1) << what << ": " << result.err;
        EXPECT_NE(result.err.find("line " + std::to_string(c.line) + ": holds bytes that are no text of code page " +
                                  c.codePage),
                  std::string::npos)
            << what << ": " << result.err;
        EXPECT_NE(result.err.find("nothing was imported"), std::string::npos) << what << ": " << result.err;
        EXPECT_TRUE(RunTool({"export"}).out == before.out) << what;
    }
}

// The tool runs under `ulimit -f blocks`, with PAGEVINE_REGISTRY at `store`.
ProcessResult RunLimited(int blocks, const std::string& store, const std::vector<std::string>& args,
                         const std::string& input) {
    ProcessOptions options;
    options.env = {{"PAGEVINE_REGISTRY", store}, {"LC_ALL", "C.UTF-8"}};
    options.input = input;
    std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -f " + std::to_string(blocks) + " && exec \"$0\" \"$@\"",
                                     BinPath("pagevine-reg")};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, options);
}

// A write past a file-size limit is a failure that names the store and the
// reason, not a signal that ends the tool silently with its log half written.
TEST(RegTool, FileSizeLimitIsReportedAndTheStoreStaysAsItWas) {
    std::string big = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Big]\n";
    for (int i = 0; i < 300; ++i) big += "\"v" + std::to_string(i) + "\"=\"" + std::string(1000, 'x') + "\"\n";
    const struct {
        const char* what;
        bool existing;
        int blocks;  // of 1 KiB: too few for a new store, or for the import into an existing one
    } cases[] = {{"a new store", false, 10}, {"an existing store", true, 100}};
    for (const auto& c : cases) {
        TempDir folder;
        const std::string store = (folder / "registry.sqlite3").string();
        std::string before;
        if (c.existing) {
            ASSERT_EQ(RunLimited(100000, store, {"import", "-"}, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\K]\n\"a\"=\"b\"\n")
                          .exitCode,
                      0);
            before = RunLimited(100000, store, {"export"}, "").out;
        }
        ProcessResult result = RunLimited(c.blocks, store, {"import", "-"}, big);
        EXPECT_EQ(result.exitCode, 1) << c.what << ": " << result.err;
        EXPECT_NE(result.err.find(store), std::string::npos) << c.what << ": " << result.err;
        EXPECT_NE(result.err.find("File too large"), std::string::npos) << c.what << ": " << result.err;
        if (c.existing) {
            ProcessResult after = RunLimited(100000, store, {"export"}, "");
            EXPECT_EQ(after.exitCode, 0) << c.what << ": " << after.err;
            EXPECT_TRUE(after.out == before) << c.what;
        } else {
            EXPECT_TRUE(fs::is_empty(folder.path())) << c.what;
        }
    }
}

// A store's name may take nearly all that a name may hold: its building is
// named shorter, and one whose log's name could not be held is refused.
TEST(RegTool, StoreWithALongNameIsMadeOrRefusedAsTooLong) {
    const struct {
        size_t length;
        int code;
        const char* said;
    } cases[] = {{250, 0, ""}, {251, 0, ""}, {252, 1, "File name too long"}};
    for (const auto& c : cases) {
        TempDir folder;
        const std::string store = (folder / std::string(c.length, 's')).string();
        ProcessResult result =
            RunLimited(100000, store, {"import", "-"}, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\K]\n\"a\"=\"b\"\n");
        EXPECT_EQ(result.exitCode, c.code) << c.length << ": " << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << c.length << ": " << result.err;
        if (c.code != 0) {
            EXPECT_NE(result.err.find(store), std::string::npos) << result.err;
            EXPECT_TRUE(fs::is_empty(folder.path())) << c.length;
            continue;
        }
        ProcessResult exported = RunLimited(100000, store, {"export", "HKCU\\Software\\K"}, "");
        EXPECT_NE(exported.out.find("\"a\"=\"b\""), std::string::npos) << c.length << ": " << exported.err;
        EXPECT_EQ(std::vector<std::string>({std::string(c.length, 's')}), [&] {
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename());
            return names;
        }()) << c.length;
    }
}

}  // namespace

namespace {

// The value "c" that an export shows under the key HKCU\Software\NAME.
std::string ExportedCount(const std::string& exported, const std::string& name) {
    const std::string header = "[HKEY_CURRENT_USER\\Software\\" + name + "]\n\"c\"=\"";
    const size_t at = exported.find(header);
    if (at == std::string::npos) return "(missing)";
    const size_t start = at + header.size();
    return exported.substr(start, exported.find('"', start) - start);
}

}  // namespace

// Another user reads the owner's store while the owner's commands change it
// and fold their log back into the file as each ends. Every export is one
// view: the keys A and Z, always set together, agree, though a large key
// lies between them, read while a fold-back may be under way.
TEST(RegTool, ReaderWithoutWriteAccessNeverSeesAFoldBackHalfWay) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to read as another user";
    OwnStorePath store;
    const std::string path = getenv("PAGEVINE_REGISTRY");
    const fs::path folder = fs::path(path).parent_path();
    std::string initial = "REGEDIT4\n\n[HKCU\\Software\\A]\n\"c\"=\"0\"\n\n[HKCU\\Software\\M]\n";
    const int kBulkValues = 20000;
    for (int i = 0; i < kBulkValues; ++i) initial += "\"v" + std::to_string(i) + "\"=\"" + std::string(100, 'x') + "\"\n";
    initial += "\n[HKCU\\Software\\Z]\n\"c\"=\"0\"\n";
    ProcessResult made = RunTool({"import", "-"}, initial);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    chmod(folder.c_str(), 0755);
    chmod(path.c_str(), 0644);

    TempDir changes;
    for (const char* count : {"1", "2"})
        WriteBytes(changes / (std::string(count) + ".reg"), std::string("REGEDIT4\n\n[HKCU\\Software\\A]\n\"c\"=\"") +
                                                               count + "\"\n\n[HKCU\\Software\\Z]\n\"c\"=\"" + count +
                                                               "\"\n");
    const int kSeconds = 6;
    // Pauses between the owner's commands, so that readers also start when
    // no log is there and read the file as it stands.
    const std::string writer =
        "end=$(( $(date +%s) + " + std::to_string(kSeconds) + " )); while [ $(date +%s) -lt $end ]; do"
        " for c in 1 2; do \"$1\" import \"$2/$c.reg\" || exit 1; sleep 0.02; done; done";
    BackgroundProcess owner({"/bin/sh", "-c", writer, "sh", BinPath("pagevine-reg"), changes.str()});
    RunAs reader;
    reader.otherUser = true;
    reader.uid = 65534;  // nobody
    int reads = 0, torn = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kSeconds);
    while (std::chrono::steady_clock::now() < end) {
        ProcessResult read = RunTool({"export", "HKCU\\Software"}, "", reader);
        ++reads;
        const std::string a = ExportedCount(read.out, "A"), z = ExportedCount(read.out, "Z");
        if (read.exitCode != 0 || a != z) ++torn;
        EXPECT_EQ(read.exitCode, 0) << "read " << reads << ": " << read.err;
        EXPECT_EQ(a, z) << "read " << reads << " saw the two keys from two states of the store";
    }
    ProcessResult wrote = owner.Wait();
    EXPECT_EQ(wrote.exitCode, 0) << wrote.err;
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
}
