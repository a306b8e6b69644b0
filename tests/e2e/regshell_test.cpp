// pagevine-regshell run as a program against a store of its own, with the
// result read back by pagevine-reg export.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/test_support.h"

namespace {

std::string Fixture(const std::string& name) {
    return ReadBytes(fs::path(PV_SOURCE_DIR) / "tests/fixtures/regshell" / name);
}

// A registry store, a notification log and a working folder of its own.
class RegshellTest : public ::testing::Test {
protected:
    ProcessResult Run(const std::string& program, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {BinPath(program)};
        argv.insert(argv.end(), args.begin(), args.end());
        ProcessOptions options;
        options.env = {{"PAGEVINE_REGISTRY", Store()}, {"PAGEVINE_SHELL_NOTIFY_LOG", Log()}};
        options.env.insert(options.env.end(), m_env.begin(), m_env.end());
        options.cwd = m_dir.str();
        options.user = m_user;
        return RunProcess(argv, options);
    }
    ProcessResult Regshell(const std::vector<std::string>& args) { return Run("pagevine-regshell", args); }
    // The same program built with the registry's fault seams, which the
    // shipped one does not carry.
    ProcessResult FaultyRegshell(const std::vector<std::string>& args) {
        return Run("pagevine_regshell_faults", args);
    }
    std::string Export() { return Run("pagevine-reg", {"export"}).out; }
    int Notifications() {
        std::string log = fs::exists(Log()) ? ReadBytes(Log()) : std::string();
        int lines = 0;
        for (char c : log) lines += c == '\n';
        return lines;
    }
    std::string Store() const { return (m_dir / "registry.sqlite3").string(); }
    std::string Log() const { return (m_dir / "notify.log").string(); }

    TempDir m_dir;
    std::vector<std::pair<std::string, std::string>> m_env;  // more for every program run
    long m_user = -1;                                          // whom programs run as
};

TEST_F(RegshellTest, ExtensionsMatchIgnoringCaseInTheLocalesCharacterSet) {
    const struct {
        const char* name;
        const char* source;  // to build with localedef, or null for a locale every system has
        const char* charmap;
        std::string upper, lower;
    } cases[] = {
        {"C.UTF-8", nullptr, nullptr, ".\xC3\x84" "BC", ".\xC3\xA4" "bc"},  // .ÄBC
        {"de_DE.ISO-8859-1", "de_DE", "ISO-8859-1", ".\xC4" "BC", ".\xE4" "bc"},
        // A katakana whose second byte is an "A", which stays as it is. (Full-width
        // letters are lowered too, but the port's store does not yet match key
        // names that differ in them.)
        {"ja_JP.SJIS", "ja_JP", "SHIFT_JIS", ".\x83\x41" "BC", ".\x83\x41" "bc"},
    };
    const fs::path locales = m_dir / "locales";
    // glibc keeps the parsed LOCPATH of each locale it loads for good; under
    // LeakSanitizer that would pass for a leak of the program.
    WriteBytes(m_dir / "lsan.supp", "leak:__argz_add_sep\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.source && !BuildLocale(locales, c.source, c.charmap, c.name)) {
            ADD_FAILURE() << "localedef cannot build " << c.name << " here";
            continue;
        }
        m_env = {{"LC_ALL", c.name}, {"LOCPATH", locales.string()},
                 {"LSAN_OPTIONS", "suppressions=" + (m_dir / "lsan.supp").string()}};
        fs::remove(Store());
        const std::string progId = "Pagevine" + c.lower;

        ProcessResult set = Regshell({"set", c.upper + "=" + progId + "::Own Description"});
        EXPECT_EQ(set.exitCode, 0) << set.err;
        // With the description the type shows.
        EXPECT_EQ(Regshell({"list"}).out, "viewer: Pagevine.exe\n" + c.lower + "=" + progId + "::Own Description\n");
        const std::string before = Export();
        EXPECT_NE(before.find("Own Description"), std::string::npos);

        // The same type in other letters: nothing removed, re-created or replaced.
        ProcessResult again = Regshell({"set", c.lower + "=" + progId + "::Another Description"});
        EXPECT_EQ(again.exitCode, 0) << again.err;
        ProcessResult add = Regshell({"add", c.upper + "=" + progId});
        EXPECT_EQ(add.exitCode, 0) << add.err;
        EXPECT_EQ(Export(), before);

        ProcessResult remove = Regshell({"remove", c.upper});
        EXPECT_EQ(remove.exitCode, 0) << remove.err;
        EXPECT_EQ(Regshell({"list"}).out, "viewer: Pagevine.exe\n");
    }
    m_env.clear();
}

// A description written in another character set (Latin-1 bytes, kept as
// written) is listed on a UTF-8 terminal with those bytes as \xNN, not as
// bytes the terminal garbles.
TEST_F(RegshellTest, ListShowsBytesOfAnotherCharacterSetAsEscapes) {
    const fs::path locales = m_dir / "locales";
    if (!BuildLocale(locales, "de_DE", "ISO-8859-1", "de_DE.ISO-8859-1"))
        GTEST_SKIP() << "localedef cannot build de_DE.ISO-8859-1 here";
    WriteBytes(m_dir / "lsan.supp", "leak:__argz_add_sep\n");
    m_env = {{"LC_ALL", "de_DE.ISO-8859-1"}, {"LOCPATH", locales.string()},
             {"LSAN_OPTIONS", "suppressions=" + (m_dir / "lsan.supp").string()}};
    ProcessResult set = Regshell({"set", ".abc=Pagevine.abc::Caf\xE9 document"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(Regshell({"list"}).out, "viewer: Pagevine.exe\n.abc=Pagevine.abc::Caf\xE9 document\n");
    m_env = {{"LC_ALL", "C.UTF-8"}};
    EXPECT_EQ(Regshell({"list"}).out, "viewer: Pagevine.exe\n.abc=Pagevine.abc::Caf\\xE9 document\n");
    m_env.clear();
}

TEST_F(RegshellTest, SetWritesExactlyTheVerbAndSetNothingTakesItAway) {
    ProcessResult set = Regshell({"set", ".abc=Pagevine.abc"});
    EXPECT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(Export(), Fixture("cli_set_abc.export.reg"));
    EXPECT_EQ(Regshell({"list"}).out, "viewer: Pagevine.exe\n.abc=Pagevine.abc::abc file\n");

    ProcessResult clear = Regshell({"set"});
    EXPECT_EQ(clear.exitCode, 0) << clear.err;
    EXPECT_EQ(Export(), Fixture("cli_fresh.export.reg"));
    EXPECT_EQ(Notifications(), 2);

    // The store is as new: setting again works as the first time.
    EXPECT_EQ(Regshell({"set", ".abc=Pagevine.abc"}).exitCode, 0);
    EXPECT_EQ(Export(), Fixture("cli_set_abc.export.reg"));
}

TEST_F(RegshellTest, AddAndRemoveChangeOnlyTheTypesNamed) {
    EXPECT_EQ(Regshell({"set", ".abc=Pagevine.abc"}).exitCode, 0);
    ProcessResult add = Regshell({"add", ".abd=Pagevine.abd:new:ABD Document"});
    EXPECT_EQ(add.exitCode, 0) << add.err;
    EXPECT_EQ(Regshell({"list"}).out, "viewer: Pagevine.exe\n.abc=Pagevine.abc::abc file\n.abd=Pagevine.abd:new:ABD Document\n");
    EXPECT_NE(Export().find("[HKEY_CLASSES_ROOT\\Pagevine.abd]\n@=\"ABD Document\"\n"), std::string::npos);

    ProcessResult remove = Regshell({"remove", ".ABD", ".xyz"});
    EXPECT_EQ(remove.exitCode, 0) << remove.err;
    EXPECT_NE(remove.err.find(".xyz does not carry the verb"), std::string::npos) << remove.err;
    EXPECT_EQ(Export(), Fixture("cli_set_abc.export.reg"));
    EXPECT_EQ(Notifications(), 3);
}

TEST_F(RegshellTest, TypeAlreadyCarryingTheVerbIsLeftAsItIs) {
    EXPECT_EQ(Regshell({"set", ".abc=Pagevine.abc"}).exitCode, 0);
    ProcessResult again = Regshell({"set", ".ABC=OtherApp.abc:new"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.err.find(".ABC carries the verb already as Pagevine.abc"), std::string::npos) << again.err;
    EXPECT_EQ(Export(), Fixture("cli_set_abc.export.reg"));
}

TEST_F(RegshellTest, ListShowsTheInstalledViewer) {
    fs::create_directories(m_dir / "Viewer Folder");
    WriteBytes(m_dir / "Viewer Folder" / "Pagevine.exe", "viewer");
    const std::string folder = (m_dir / "Viewer Folder").string() + "/";
    WriteBytes(m_dir / "installed.reg", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Installed]\n"
                                        "\"InstalledPath\"=\"" + folder + "\"\n");
    ASSERT_EQ(Run("pagevine-reg", {"import", (m_dir / "installed.reg").string()}).exitCode, 0);
    EXPECT_EQ(Regshell({"set", ".abc=Pagevine.abc"}).exitCode, 0);
    EXPECT_EQ(Regshell({"list"}).out, "viewer: " + folder + "Pagevine.exe\n.abc=Pagevine.abc::abc file\n");
    // The folder holds a space: its path is quoted in the command.
    EXPECT_NE(Export().find("@=\"\\\"" + folder + "Pagevine.exe\\\" \\\"%1\\\"\""), std::string::npos);
}

TEST_F(RegshellTest, RecordedFolderWhoseCommandCouldNotBeReadBackIsNamedAndNothingWritten) {
    // A folder recorded by hand whose command line is too long to be read
    // back: Load would never find the verb, so none is written.
    WriteBytes(m_dir / "installed.reg", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Installed]\n"
                                        "\"InstalledPath\"=\"/" + std::string(510, 'n') + "/\"\n");
    ASSERT_EQ(Run("pagevine-reg", {"import", (m_dir / "installed.reg").string()}).exitCode, 0);
    const std::string before = Export();
    ProcessResult set = Regshell({"set", ".abc=Pagevine.abc", ".abd=Pagevine.abd"});
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_NE(set.err.find("nnn/\", is too long: the verb's command line made of it would exceed 521 bytes"),
              std::string::npos)
        << set.err;
    EXPECT_EQ(Export(), before);
}

TEST_F(RegshellTest, EntriesItCannotShowToBeItsOwnAreLeftAlone) {
    const struct {
        const char* name;
        std::vector<std::string> fixtures;
        const char* extra;  // more .reg text
        std::vector<std::string> args;
        std::vector<std::string> keptKeys;
    } cases[] = {
        {"a stale entry of another program's type, while adding",
         {"stale_entry_abf.reg", "verb_abc.reg", "regshell_abc.reg"}, "", {"add", ".abe=Pagevine.abe"},
         {"HKEY_CLASSES_ROOT\\.abf", "HKEY_CLASSES_ROOT\\OtherApp.abd",
          "HKEY_LOCAL_MACHINE\\Software\\Pagevine\\RegShell\\.abf"}},
        {"older types after the viewer moved, while adding",
         {"viewer_moved.reg", "verb_abc.reg", "regshell_abc.reg", "verb_abd.reg", "regshell_abd.reg"}, "",
         {"add", ".abe=Pagevine.abe"},
         {"HKEY_CLASSES_ROOT\\.abc", "HKEY_CLASSES_ROOT\\Pagevine.abc", "HKEY_CLASSES_ROOT\\.abd",
          "HKEY_CLASSES_ROOT\\Pagevine.abd", "HKEY_LOCAL_MACHINE\\Software\\Pagevine\\RegShell\\.abc",
          "HKEY_LOCAL_MACHINE\\Software\\Pagevine\\RegShell\\.abd"}},
        {"another type's stale entry, while removing",
         {"verb_abc.reg", "regshell_abc.reg", "verb_abd.reg", "regshell_abd.reg"},
         "[-HKEY_CLASSES_ROOT\\Pagevine.abd\\shell\\ReadWithPagevine\\command]\n", {"remove", ".abc"},
         {"HKEY_CLASSES_ROOT\\.abd", "HKEY_CLASSES_ROOT\\Pagevine.abd",
          "HKEY_LOCAL_MACHINE\\Software\\Pagevine\\RegShell\\.abd"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Store());
        std::string text = "REGEDIT4\n";
        for (const std::string& fixture : c.fixtures) text += "\n" + Fixture(fixture).substr(8);
        WriteBytes(m_dir / "given.reg", text + "\n" + c.extra);
        ASSERT_EQ(Run("pagevine-reg", {"import", (m_dir / "given.reg").string()}).exitCode, 0);
        std::vector<std::string> before;
        for (const std::string& key : c.keptKeys) before.push_back(Run("pagevine-reg", {"export", key}).out);

        ProcessResult run = Regshell(c.args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        for (size_t i = 0; i < c.keptKeys.size(); ++i) {
            EXPECT_NE(before[i].find("["), std::string::npos) << c.keptKeys[i];
            EXPECT_EQ(Run("pagevine-reg", {"export", c.keptKeys[i]}).out, before[i]) << c.keptKeys[i];
        }
    }
}

// What stands at the registry's path and is no registry of ours is named
// with the reason by every command of both tools, in the same words, and
// left as it is: an empty file is not filled in, a link to nothing is not
// followed to make a store where it points.
TEST_F(RegshellTest, UnusableRegistryIsAnErrorNotAnEmptyRegistry) {
    WriteBytes(m_dir / "given.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Given]\n");
    const fs::path elsewhere = m_dir / "elsewhere";
    const struct {
        const char* what;
        void (*make)(const fs::path& store, const fs::path& elsewhere);
        const char* reason;
    } cases[] = {
        {"a folder", [](const fs::path& store, const fs::path&) { fs::create_directories(store); },
         "cannot be opened"},
        {"another program's file",
         [](const fs::path& store, const fs::path&) { WriteBytes(store, std::string(4096, 'g')); },
         "it is not a registry (an empty file, another program's file, or damaged)"},
        {"an empty file", [](const fs::path& store, const fs::path&) { WriteBytes(store, ""); },
         "it is not a registry (an empty file, another program's file, or damaged)"},
        {"a link to nothing",
         [](const fs::path& store, const fs::path& elsewhere) {
             fs::create_directories(elsewhere);
             fs::create_symlink(elsewhere / "registry.sqlite3", store);
         },
         "cannot be opened"},
    };
    const struct {
        const char* program;
        std::vector<std::string> args;
    } commands[] = {
        {"pagevine-regshell", {"list"}},
        {"pagevine-regshell", {"remove", ".abc"}},
        {"pagevine-regshell", {"set"}},
        {"pagevine-regshell", {"add", ".abc=Pagevine.abc"}},
        {"pagevine-regshell", {"viewer"}},
        {"pagevine-regshell", {"viewer", "/opt/Pagevine"}},
        {"pagevine-reg", {"export"}},
        {"pagevine-reg", {"export", "HKCU\\Software"}},
        {"pagevine-reg", {"import", (m_dir / "given.reg").string()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Store());
        fs::remove_all(elsewhere);
        c.make(Store(), elsewhere);
        const fs::file_status planted = fs::symlink_status(Store());
        std::set<std::string> before;
        for (const auto& entry : fs::directory_iterator(m_dir.path())) before.insert(entry.path().filename().string());
        for (const auto& command : commands) {
            const std::string shown = std::string(command.program) + " " + command.args[0];
            ProcessResult run = Run(command.program, command.args);
            EXPECT_EQ(run.exitCode, 1) << shown;
            EXPECT_NE(run.err.find("the registry " + Store() + ": "), std::string::npos) << shown << "\n" << run.err;
            EXPECT_NE(run.err.find(c.reason), std::string::npos) << shown << "\n" << run.err;
            EXPECT_EQ(run.err.find("does not carry"), std::string::npos) << shown << "\n" << run.err;
            EXPECT_EQ(run.out, "") << shown;
        }
        EXPECT_EQ(fs::symlink_status(Store()).type(), planted.type());
        if (fs::is_regular_file(fs::symlink_status(Store())) && std::string(c.what) == "an empty file") {
            EXPECT_EQ(fs::file_size(Store()), 0u);
        }
        EXPECT_FALSE(fs::exists(elsewhere / "registry.sqlite3")) << "the link was followed";
        std::set<std::string> after;
        for (const auto& entry : fs::directory_iterator(m_dir.path())) after.insert(entry.path().filename().string());
        EXPECT_EQ(after, before) << "files were made beside the registry";
        EXPECT_EQ(Notifications(), 0);
    }
}

// A command that only reads never makes the registry: a mistyped
// PAGEVINE_REGISTRY is named as missing, and no folder or file appears. The
// first command that writes makes it, folders and all.
// A machine where nothing has written the registry yet: the commands that
// only read answer as on a new Windows, whose registry holds nothing of
// ours, and make nothing (no store, no folder, no lock); those that write
// make it, and leave nothing but the store and its lock beside it.
TEST_F(RegshellTest, CommandsThatOnlyReadNeverMakeTheRegistry) {
    const fs::path typo = m_dir / "typo";
    const std::string store = (typo / "deep" / "registry.sqlite3").string();
    WriteBytes(m_dir / "given.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Given]\n");
    auto run = [&](const std::string& program, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {BinPath(program)};
        argv.insert(argv.end(), args.begin(), args.end());
        ProcessOptions options;
        options.env = {{"PAGEVINE_REGISTRY", store}, {"PAGEVINE_SHELL_NOTIFY_LOG", Log()}};
        return RunProcess(argv, options);
    };
    const std::string emptyExport =
        "REGEDIT4\n\n[HKEY_CLASSES_ROOT]\n\n[HKEY_CURRENT_USER]\n\n[HKEY_LOCAL_MACHINE]\n\n";
    const struct {
        const char* program;
        std::vector<std::string> args;
        int exitCode;
        std::string out;
        std::string err;
    } reads[] = {
        {"pagevine-regshell", {"list"}, 0, "viewer: Pagevine.exe\n", ""},
        {"pagevine-regshell", {"viewer"}, 0, "folder: (not recorded)\nviewer: Pagevine.exe\n", ""},
        {"pagevine-reg", {"export"}, 0, emptyExport, ""},
        {"pagevine-reg", {"export", "HKLM\\Software\\Pagevine"}, 1, "",
         "pagevine-reg: no key HKEY_LOCAL_MACHINE\\Software\\Pagevine\n"},
    }, writes[] = {
        {"pagevine-regshell", {"add", ".abc=Pagevine.abc"}, 0, "", ""},
        {"pagevine-regshell", {"set", ".abc=Pagevine.abc"}, 0, "", ""},
        {"pagevine-regshell", {"viewer", "/opt/Pagevine"}, 0, "", ""},
        {"pagevine-reg", {"import", (m_dir / "given.reg").string()}, 0, "", ""},
    };
    for (const bool folderMade : {false, true}) {
        fs::remove_all(typo);
        if (folderMade) fs::create_directories(store.substr(0, store.rfind('/')));
        for (const auto& command : reads) {
            const std::string shown = std::string(command.program) + " " + command.args[0];
            ProcessResult result = run(command.program, command.args);
            EXPECT_EQ(result.exitCode, command.exitCode) << shown << "\n" << result.err;
            EXPECT_EQ(result.out, command.out) << shown;
            EXPECT_EQ(result.err, command.err) << shown;
            if (folderMade) EXPECT_EQ(FolderTree(typo), std::vector<std::string>{"deep"}) << shown << " made a file";
            else EXPECT_FALSE(fs::exists(typo)) << shown << " made a folder";
        }
    }
    for (const auto& command : writes) {
        const std::string shown = std::string(command.program) + " " + command.args[0];
        fs::remove_all(typo);
        ProcessResult result = run(command.program, command.args);
        EXPECT_EQ(result.exitCode, 0) << shown << "\n" << result.err;
        EXPECT_TRUE(fs::is_regular_file(store)) << shown;
        EXPECT_EQ(run("pagevine-reg", {"export", "HKCU\\Software"}).exitCode, 0) << shown;
        for (const char* log : {"-wal", "-shm", "-journal"})
            EXPECT_FALSE(fs::exists(store + log)) << shown << " left " << log;
    }
    EXPECT_EQ(run("pagevine-regshell", {"list"}).exitCode, 0);
}

TEST_F(RegshellTest, HalfWrittenEntryIsNamedAsSuch) {
    // A run killed between the two bookkeeping writes of .abc: its verb is
    // complete, its entry has no NewCreated.
    WriteBytes(m_dir / "given.reg", Fixture("verb_abc.reg") +
                                        "\n[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\RegShell\\.abc]\n@=\"Pagevine.abc\"\n");
    ASSERT_EQ(Run("pagevine-reg", {"import", (m_dir / "given.reg").string()}).exitCode, 0);
    const std::string before = Export();

    ProcessResult list = Regshell({"list"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.out, "viewer: Pagevine.exe\n");
    EXPECT_NE(list.err.find(".abc: its bookkeeping entry is only half written"), std::string::npos) << list.err;

    ProcessResult remove = Regshell({"remove", ".ABC"});
    EXPECT_EQ(remove.exitCode, 1);
    EXPECT_NE(remove.err.find(".ABC: its bookkeeping entry is only half written"), std::string::npos) << remove.err;
    EXPECT_EQ(remove.err.find("does not carry"), std::string::npos) << remove.err;
    EXPECT_EQ(Export(), before);

    // Adding the type again completes it.
    EXPECT_EQ(Regshell({"add", ".abc=Pagevine.abc:new"}).exitCode, 0);
    EXPECT_EQ(Regshell({"list"}).out, "viewer: Pagevine.exe\n.abc=Pagevine.abc:new:abc file\n");
}

TEST_F(RegshellTest, ViewerShowsAndMovesTheViewer) {
    ASSERT_EQ(Regshell({"set"}).exitCode, 0);  // makes the registry, with no types
    ProcessResult shown = Regshell({"viewer"});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(shown.out, "folder: (not recorded)\nviewer: Pagevine.exe\n");

    ASSERT_EQ(Regshell({"set", ".abc=Pagevine.abc", ".abd=Pagevine.abd:new:ABD Document"}).exitCode, 0);
    fs::create_directories(m_dir / "Viewer Folder");
    WriteBytes(m_dir / "Viewer Folder" / "Pagevine.exe", "viewer");
    const std::string folder = (m_dir / "Viewer Folder").string() + "/";
    ProcessResult moved = Regshell({"viewer", (m_dir / "Viewer Folder").string()});
    EXPECT_EQ(moved.exitCode, 0) << moved.err;
    EXPECT_EQ(moved.out, "viewer: " + folder + "Pagevine.exe\n");
    EXPECT_EQ(Regshell({"viewer"}).out, "folder: " + folder + "\nviewer: " + folder + "Pagevine.exe\n");
    // The types carry the verb of the viewer there, their descriptions kept.
    EXPECT_EQ(Regshell({"list"}).out,
              "viewer: " + folder + "Pagevine.exe\n.abc=Pagevine.abc::abc file\n.abd=Pagevine.abd:new:ABD Document\n");
    const std::string registry = Export();
    EXPECT_NE(registry.find("@=\"\\\"" + folder + "Pagevine.exe\\\" \\\"%1\\\"\""), std::string::npos) << registry;
    EXPECT_NE(registry.find("@=\"" + folder + "Pagevine.exe,1\""), std::string::npos) << registry;
    EXPECT_NE(registry.find("[HKEY_CLASSES_ROOT\\Pagevine.abd]\n@=\"ABD Document\""), std::string::npos);
    EXPECT_EQ(registry.find("@=\"Pagevine.exe"), std::string::npos) << registry;

    EXPECT_EQ(Regshell({"viewer", ""}).exitCode, 2);
    EXPECT_EQ(Regshell({"viewer", "a", "b"}).exitCode, 2);
}

TEST_F(RegshellTest, BadArgumentsAreNamedAndNothingIsTouched) {
    const struct {
        std::vector<std::string> args;
        const char* named;
    } cases[] = {
        {{"set", ".abc=Pagevine.abc", "abd=Pagevine.abd"}, "\"abd\""},
        {{"set", ".a b=Pagevine.ab"}, "\".a b\""},
        {{"set", ".a.b=Pagevine.ab"}, "\".a.b\""},
        {{"set", ".=Pagevine.ab"}, "\".\""},
        {{"set", ".abc"}, "\".abc\""},
        {{"set", ".abc="}, "ProgID \"\""},
        {{"set", ".abc=Page vine"}, "\"Page vine\""},
        {{"set", ".abc=txtfile\\shell"}, "\"txtfile\\shell\""},
        {{"set", ".abc=Pagevine.abc:old"}, "\"old\""},
        {{"set", ".abc=Pagevine.abc", ".ABC=Other"}, ".ABC given twice"},
        {{"add", ".abc=Pagevine.abc", ".abd=a\\b"}, "\"a\\b\""},
        {{"add"}, "add needs"},
        {{"remove", ".abc", "abd"}, "\"abd\""},
        {{"remove", ""}, "\"\""},
        {{"remove"}, "remove needs"},
        {{"list", ".abc"}, "list takes no further argument: '.abc'"},
        {{"viewer", "/opt/a\nb"}, "FOLDER \"/opt/a\\x0Ab\" holds a control character"},
        {{"viewer", "/opt/a\tb"}, "holds a control character"},
        {{"viewer", "opt/viewer"}, "FOLDER \"opt/viewer\" is not a full path"},
        {{"viewer", "/opt/%1 x"}, "FOLDER \"/opt/%1 x\" holds a %"},
        {{"frobnicate"}, "\"frobnicate\""},
        {{}, "no command given"},
    };
    for (const auto& c : cases) {
        ProcessResult result = Regshell(c.args);
        std::string line;
        for (const std::string& arg : c.args) line += arg + " ";
        EXPECT_EQ(result.exitCode, 2) << line;
        EXPECT_NE(result.err.find(c.named), std::string::npos) << line << "\n" << result.err;
        EXPECT_FALSE(fs::exists(Store())) << line;
        EXPECT_EQ(Notifications(), 0) << line;
    }
}

TEST_F(RegshellTest, HelpDescribesTheTypeForm) {
    ProcessResult help = Regshell({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("EXT=PROGID[:FLAG[:DESCRIPTION]]"), std::string::npos);
    EXPECT_FALSE(fs::exists(Store()));
}

// A folder is completed with the separator it is written with: a Windows
// folder recorded on Linux takes a backslash.
TEST_F(RegshellTest, ViewerFolderIsCompletedWithItsOwnSeparator) {
    const struct {
        std::string given, recorded;
    } cases[] = {
        {"C:\\Program Files\\Pagevine", "C:\\Program Files\\Pagevine\\"},
        {"\\\\server\\share\\Pagevine", "\\\\server\\share\\Pagevine\\"},
        {"/opt/Pagevine", "/opt/Pagevine/"},
        {"C:\\Apps/Pagevine", "C:\\Apps/Pagevine/"},  // both: this system's
        {"C:\\Apps\\", "C:\\Apps\\"},
    };
    for (const auto& c : cases) {
        ProcessResult moved = Regshell({"viewer", c.given});
        EXPECT_EQ(moved.exitCode, 0) << c.given << "\n" << moved.err;
        EXPECT_EQ(moved.out, "viewer: " + c.recorded + "Pagevine.exe\n") << c.given;
        EXPECT_EQ(Regshell({"viewer"}).out, "folder: " + c.recorded + "\nviewer: " + c.recorded + "Pagevine.exe\n");
    }
}

TEST_F(RegshellTest, ViewerPathWithASpaceIsQuotedInTheCommand) {
    // Unquoted, the command would run a "/.../My" that someone put there.
    fs::create_directories(m_dir / "My Tools");
    const std::string folder = (m_dir / "My Tools").string() + "/";
    ASSERT_EQ(Regshell({"viewer", folder}).exitCode, 0);
    ProcessResult set = Regshell({"set", ".abc=Pagevine.abc"});
    EXPECT_EQ(set.exitCode, 0) << set.err;
    const std::string registry = Export();
    EXPECT_NE(registry.find("@=\"\\\"" + folder + "Pagevine.exe\\\" \\\"%1\\\"\""), std::string::npos) << registry;
    // The icon is no command: it stays as it was.
    EXPECT_NE(registry.find("@=\"" + folder + "Pagevine.exe,1\""), std::string::npos) << registry;
    // Read back as the verb's own: set again changes nothing, list shows it.
    EXPECT_EQ(Regshell({"list"}).out, "viewer: " + folder + "Pagevine.exe\n.abc=Pagevine.abc::abc file\n");
    ProcessResult again = Regshell({"set", ".abc=Pagevine.abc"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(Export(), registry);

    // A folder without a space is written bare, as before.
    ASSERT_EQ(Regshell({"viewer", (m_dir / "Tools").string()}).exitCode, 0);
    EXPECT_NE(Export().find("@=\"" + (m_dir / "Tools").string() + "/Pagevine.exe \\\"%1\\\"\""), std::string::npos);
    EXPECT_EQ(Regshell({"list"}).out, "viewer: " + (m_dir / "Tools").string() + "/Pagevine.exe\n.abc=Pagevine.abc::abc file\n");
}

TEST_F(RegshellTest, TypesSharingAProgIdKeepItsVerbWhileOneIsLeft) {
    ASSERT_EQ(Regshell({"set", ".abc=Pagevine.doc", ".abd=Pagevine.doc"}).exitCode, 0);
    ProcessResult remove = Regshell({"remove", ".abc"});
    EXPECT_EQ(remove.exitCode, 0) << remove.err;
    EXPECT_EQ(Regshell({"list"}).out, "viewer: Pagevine.exe\n.abd=Pagevine.doc::abc file\n");
    const std::string registry = Export();
    EXPECT_NE(registry.find("[HKEY_CLASSES_ROOT\\Pagevine.doc\\shell\\ReadWithPagevine\\command]"), std::string::npos)
        << registry;
    EXPECT_EQ(registry.find("RegShell\\.abc]"), std::string::npos) << registry;

    // set drops it the same way; the last one takes the verb and ProgID along.
    ASSERT_EQ(Regshell({"set", ".abc=Pagevine.doc", ".abd=Pagevine.doc"}).exitCode, 0);
    ProcessResult set = Regshell({"set", ".abd=Pagevine.doc"});
    EXPECT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(Regshell({"list"}).out, "viewer: Pagevine.exe\n.abd=Pagevine.doc::abc file\n");
    ProcessResult last = Regshell({"remove", ".abd"});
    EXPECT_EQ(last.exitCode, 0) << last.err;
    EXPECT_EQ(Export().find("[HKEY_CLASSES_ROOT\\Pagevine.doc"), std::string::npos) << Export();
}

TEST_F(RegshellTest, WritesRefusedByAFullDiskAreNamedWithTheReason) {
    ASSERT_EQ(Regshell({"set", ".abc=Pagevine.abc"}).exitCode, 0);
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* failAfter;  // writes that still succeed: the registry check's, then the removal mark's
        const char* named;
    } cases[] = {
        {"the removal mark written, every deletion refused", {"remove", ".abc"}, "2",
         ".abc: the verb could not be taken off: the disk is full"},
        {"every write of the verb refused", {"add", ".abe=Pagevine.abe"}, "1",
         ".abe: the verb could not be given to Pagevine.abe: the disk is full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_env = {{"PAGEVINE_REGISTRY_FAIL_AFTER", c.failAfter}};
        ProcessResult run = FaultyRegshell(c.args);
        m_env.clear();
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    }
    // The verb is still there, the removal left to finish.
    EXPECT_NE(Export().find("[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\ReadWithPagevine\\command]"), std::string::npos);
    ProcessResult finish = Regshell({"remove", ".abc"});
    EXPECT_EQ(finish.exitCode, 0) << finish.err;
    EXPECT_EQ(Export().find("Pagevine.abc"), std::string::npos) << Export();
}

// A change the disk has no room to keep is not reported done: viewer
// FOLDER prints the viewer's line only once the change is in the store
// (before, the line came first and the failure of the commit after it).
TEST_F(RegshellTest, ViewerLineOnlyForAChangeKept) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    if (mount("tmpfs", m_dir.str().c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount tmpfs here: " << strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } const mounted{m_dir.str()};
    ASSERT_EQ(Regshell({"set", ".abc=Pagevine.abc"}).exitCode, 0);
    WriteBytes(m_dir / "filler", std::string(fs::space(m_dir.path()).available, 'f'));
    ProcessResult full = Regshell({"viewer", "/opt/Pagevine"});
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.out, "");
    EXPECT_NE(full.err.find("the registry " + Store() + ": the disk is full"), std::string::npos) << full.err;
    EXPECT_EQ(Regshell({"list"}).out, "viewer: Pagevine.exe\n.abc=Pagevine.abc::abc file\n");
    fs::remove(m_dir / "filler");
    ProcessResult room = Regshell({"viewer", "/opt/Pagevine"});
    EXPECT_EQ(room.exitCode, 0) << room.err;
    EXPECT_EQ(room.out, "viewer: /opt/Pagevine/Pagevine.exe\n");
}

// On a full disk, with no log files beside the store (as every command
// leaves it), the commands that only read need none and go on; those that
// write say the disk is full, not that the store could not be read.
TEST_F(RegshellTest, FullDiskLeavesReadingToReadersAndWritersSaySo) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    if (mount("tmpfs", m_dir.str().c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount tmpfs here: " << strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } const mounted{m_dir.str()};
    ASSERT_EQ(Regshell({"set", ".abc=Pagevine.abc"}).exitCode, 0);
    WriteBytes(m_dir / "change.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Other]\n");
    const std::string exported = Export();
    ASSERT_NE(exported.find("Pagevine.abc"), std::string::npos);
    for (const char* suffix : {"-wal", "-shm"}) ASSERT_FALSE(fs::exists(Store() + suffix)) << suffix;
    WriteBytes(m_dir / "filler", std::string(fs::space(m_dir.path()).available, 'f'));
    const struct {
        const char* program;
        std::vector<std::string> args;
        int exitCode;
        const char* out;  // null: the export made before
    } commands[] = {
        {"pagevine-regshell", {"list"}, 0, "viewer: Pagevine.exe\n.abc=Pagevine.abc::abc file\n"},
        {"pagevine-regshell", {"viewer"}, 0, "folder: (not recorded)\nviewer: Pagevine.exe\n"},
        {"pagevine-reg", {"export"}, 0, nullptr},
        {"pagevine-regshell", {"add", ".abe=Pagevine.abe"}, 1, ""},
        {"pagevine-regshell", {"viewer", "/opt/Pagevine"}, 1, ""},
        {"pagevine-reg", {"import", (m_dir / "change.reg").string()}, 1, ""},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(std::string(command.program) + " " + command.args[0]);
        ProcessResult run = Run(command.program, command.args);
        EXPECT_EQ(run.exitCode, command.exitCode) << run.err;
        EXPECT_EQ(run.out, command.out ? std::string(command.out) : exported);
        if (command.exitCode != 0)
            EXPECT_NE(run.err.find("the registry " + Store() + ": the disk is full"), std::string::npos) << run.err;
        else
            EXPECT_EQ(run.err, "");
    }
    fs::remove(m_dir / "filler");
    EXPECT_EQ(Export(), exported);
}

// Descriptors running out, wherever that happens on the way to the store:
// each command ends with exit code 1 naming the store and the system's
// reason, never as a store that "cannot be opened" or is refused access.
TEST_F(RegshellTest, DescriptorsRunningOutAreToldAsSuch) {
    if (PV_SANITIZED) GTEST_SKIP() << "the sanitizers' own start-up needs descriptors of its own";
    ASSERT_EQ(Regshell({"set", ".abc=Pagevine.abc"}).exitCode, 0);
    WriteBytes(m_dir / "change.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Other]\n");
    const std::vector<std::vector<std::string>> commands = {
        {"pagevine-regshell", "add", ".abe=Pagevine.abe"},
        {"pagevine-regshell", "list"},
        {"pagevine-regshell", "viewer", "/opt/Pagevine"},
        {"pagevine-reg", "export"},
        {"pagevine-reg", "import", (m_dir / "change.reg").string()},
    };
    ProcessOptions options;
    options.env = {{"PAGEVINE_REGISTRY", Store()}, {"PAGEVINE_SHELL_NOTIFY_LOG", Log()}};
    options.cwd = m_dir.str();
    for (const auto& command : commands) {
        int told = 0;
        for (int descriptors = 4; descriptors <= 12; ++descriptors) {
            SCOPED_TRACE(command[0] + " " + command[1] + " with " + std::to_string(descriptors) + " descriptors");
            std::vector<std::string> argv = {"/bin/sh", "-c",
                                             "ulimit -n " + std::to_string(descriptors) + " && exec \"$0\" \"$@\"",
                                             BinPath(command[0])};
            argv.insert(argv.end(), command.begin() + 1, command.end());
            const ProcessResult run = RunProcess(argv, options);
            if (run.exitCode == 0) continue;
            // Too few for the dynamic loader itself: the program never ran.
            if (run.exitCode == 127 && run.err.find("error while loading shared libraries") != std::string::npos)
                continue;
            EXPECT_EQ(run.exitCode, 1) << run.err;
            EXPECT_NE(run.err.find("the registry " + Store() + ": too many open files"), std::string::npos) << run.err;
            ++told;
        }
        EXPECT_GT(told, 0) << "never ran out";
    }
}

TEST_F(RegshellTest, TheShippedToolsReadNoFaultSeam) {
    // Only the test build stops or fails a write on these variables; in a
    // user's environment they change nothing.
    m_env = {{"PAGEVINE_REGISTRY_STOP_AFTER", "1"}, {"PAGEVINE_REGISTRY_FAIL_AFTER", "1"}};
    WriteBytes(m_dir / "viewer.reg",
               "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Installed]\n\"Note\"=\"kept\"\n");
    const ProcessResult imported = Run("pagevine-reg", {"import", (m_dir / "viewer.reg").string()});
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    const ProcessResult set = Regshell({"set", ".abc=Pagevine.abc", ".abd=Pagevine.abd"});
    EXPECT_EQ(set.exitCode, 0) << set.err;
    m_env.clear();
    EXPECT_EQ(Regshell({"list"}).out, "viewer: Pagevine.exe\n.abc=Pagevine.abc::abc file\n.abd=Pagevine.abd::abd file\n");
    EXPECT_NE(Export().find("\"Note\"=\"kept\""), std::string::npos) << Export();
}

TEST_F(RegshellTest, NamesAnExportCannotCarryAreRefused) {
    const struct {
        std::vector<std::string> args;
        const char* named;
    } cases[] = {
        {{"set", ".ab\nc=Pagevine.abc"}, "\".ab\\x0Ac\""},
        {{"set", ".abc=Pagevine.abc\n[HKEY_LOCAL_MACHINE\\Software]"}, "\\x0A[HKEY_LOCAL_MACHINE"},
        {{"add", ".abc=Page\rvine.abc"}, "\"Page\\x0Dvine.abc\""},
        {{"add", ".abc=Page\tvine.abc"}, "\\x09"},
        {{"add", ".ab\x7F=Pagevine.abc"}, "\\x7F"},
        {{"remove", ".ab\x01"}, "\".ab\\x01\""},
    };
    for (const auto& c : cases) {
        ProcessResult result = Regshell(c.args);
        EXPECT_EQ(result.exitCode, 2) << c.args[1];
        EXPECT_NE(result.err.find(c.named), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("control character"), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(Store()));
    }
}

// A bookkeeping key whose name holds a NUL (an older or hand-edited store)
// would be read as the type its first part names, every call by that name
// reaching the real one: the type is listed once, and nothing else changes.
TEST_F(RegshellTest, KeyNameHoldingANulIsNotTakenForAnotherType) {
    ASSERT_EQ(Regshell({"set", ".abc=Pagevine.abc"}).exitCode, 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(Store().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const char* sql =
        "INSERT INTO keys (parent, name, fold) SELECT parent, CAST('.abc' AS BLOB) || X'00' || CAST('evil' AS BLOB),"
        " CAST('.ABC' AS BLOB) || X'00' || CAST('EVIL' AS BLOB) FROM keys WHERE name = CAST('.abc' AS BLOB)"
        " AND parent = (SELECT id FROM keys WHERE name = CAST('RegShell' AS BLOB));"
        "INSERT INTO key_values (key, name, fold, type, data) SELECT last_insert_rowid(), name, fold, type, data"
        " FROM key_values WHERE key = (SELECT id FROM keys WHERE name = CAST('.abc' AS BLOB)"
        " AND parent = (SELECT id FROM keys WHERE name = CAST('RegShell' AS BLOB)));";
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    const std::string before = ReadBytes(Store());

    ProcessResult list = Regshell({"list"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out.substr(list.out.find('\n') + 1), ".abc=Pagevine.abc::abc file\n");
    ProcessResult again = Regshell({"set", ".abc=Pagevine.abc"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(ReadBytes(Store()), before);
}

TEST_F(RegshellTest, ViewerFolderThatCouldNotBeReadBackIsRefused) {
    ASSERT_EQ(Regshell({"set", ".abc=Pagevine.abc"}).exitCode, 0);
    const std::string before = Export();
    const struct {
        std::string folder;
        const char* named;
    } cases[] = {
        {"/" + std::string(553, 'f'), "longer than 521 bytes"},    // 554 with its separator
        {"/" + std::string(505, 'f'), "command line made of it"},  // the folder fits, its command does not
        {"/" + std::string(500, 'f') + " x", "command line made of it"},
        {"/a\"b", "double quote"},
    };
    for (const auto& c : cases) {
        ProcessResult run = Regshell({"viewer", c.folder});
        EXPECT_EQ(run.exitCode, 2) << c.folder.size();
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_EQ(Export(), before);
    }
    // The longest folder let through is read back and moved to.
    const std::string longest = "/" + std::string(502, 'f');
    ProcessResult moved = Regshell({"viewer", longest});
    EXPECT_EQ(moved.exitCode, 0) << moved.err;
    EXPECT_EQ(Regshell({"list"}).out, "viewer: " + longest + "/Pagevine.exe\n.abc=Pagevine.abc::abc file\n");
    EXPECT_EQ(Regshell({"viewer"}).out, "folder: " + longest + "/\nviewer: " + longest + "/Pagevine.exe\n");
}

// Overwrites the type byte of the store's page that holds `marker`, so that
// reading that page finds the store damaged.
bool DamagePageHolding(const std::string& store, const std::string& marker) {
    std::string bytes = ReadBytes(store);
    const size_t at = bytes.find(marker);
    if (at == std::string::npos || bytes.size() < 100) return false;
    const size_t pageSize = (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
    const size_t page = at / pageSize;
    if (page == 0) return false;  // the first page holds the schema
    bytes[page * pageSize] = '\x77';
    WriteBytes(store, bytes);
    return true;
}

TEST_F(RegshellTest, DamageFoundAfterTheStartIsAnErrorAndNothingChanges) {
    // Rows of other keys first, so that the bookkeeping's values lie on
    // pages of their own, apart from the keys the start-up check reads.
    std::string filler = "REGEDIT4\n";
    for (int i = 0; i < 200; ++i)
        filler += "\n[HKEY_CURRENT_USER\\Software\\Filler\\K" + std::to_string(i) + "]\n\"V\"=\"" +
                  std::string(60, 'v') + "\"\n";
    WriteBytes(m_dir / "filler.reg", filler);
    ASSERT_EQ(Run("pagevine-reg", {"import", (m_dir / "filler.reg").string()}).exitCode, 0);
    ASSERT_EQ(Regshell({"set", ".abc=Pagevine.abc", ".abd=Pagevine.abd"}).exitCode, 0);
    // Every process has ended: the log is folded into the file.
    fs::remove(Store() + "-wal");
    fs::remove(Store() + "-shm");
    ASSERT_TRUE(DamagePageHolding(Store(), "NEWCREATED"));
    const std::string damaged = ReadBytes(Store());

    for (const std::vector<std::string>& args : {std::vector<std::string>{"list"}, {"set", ".abe=Pagevine.abe"},
                                                 {"add", ".abe=Pagevine.abe"}, {"remove", ".abc"}}) {
        ProcessResult run = Regshell(args);
        EXPECT_EQ(run.exitCode, 1) << args[0] << "\n" << run.err;
        EXPECT_NE(run.err.find("cannot read the registry " + Store() + ": it is not a registry"), std::string::npos)
            << args[0] << "\n" << run.err;
        EXPECT_EQ(run.err.find("half written"), std::string::npos) << args[0] << "\n" << run.err;
        EXPECT_EQ(ReadBytes(Store()), damaged) << args[0];
    }
    EXPECT_EQ(Notifications(), 1);
}

TEST_F(RegshellTest, TwoProcessesChangingTypesAtOnceKeepEveryEntry) {
    // Each loop adds and removes its own type; the other's entry must never
    // be lost or half written on the way, and every command must succeed.
    const std::string regshell = BinPath("pagevine-regshell");
    auto loop = [&](const std::string& type, const std::string& ext) {
        return std::vector<std::string>{
            "/bin/sh", "-c",
            "i=0; while [ $i -lt 25 ]; do i=$((i+1)); \"$0\" add " + type + " || echo \"add $i failed\"; "
            "\"$0\" list | grep -q '^" + ext + "=' || echo \"add $i lost\"; "
            "\"$0\" remove " + ext + " || echo \"remove $i failed\"; done",
            regshell};
    };
    ProcessOptions options;
    options.env = {{"PAGEVINE_REGISTRY", Store()}, {"PAGEVINE_SHELL_NOTIFY_LOG", Log()}};
    options.cwd = m_dir.str();
    // A third type stays all along: its entry must survive every removal.
    ASSERT_EQ(Regshell({"set", ".abf=Pagevine.abf"}).exitCode, 0);
    ProcessResult first, second;
    {
        BackgroundProcess a(loop(".abd=Pagevine.abd", ".abd"), options);
        BackgroundProcess b(loop(".abe=Pagevine.abe:new", ".abe"), options);
        first = a.Wait();
        second = b.Wait();
    }
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(first.out, "") << first.err;
    EXPECT_EQ(second.out, "") << second.err;
    ProcessResult list = Regshell({"list"});
    EXPECT_EQ(list.out, "viewer: Pagevine.exe\n.abf=Pagevine.abf::abf file\n");
    EXPECT_EQ(list.err, "");
    EXPECT_EQ(Regshell({"set"}).exitCode, 0);
    EXPECT_EQ(Export(), Fixture("cli_fresh.export.reg"));
}

TEST_F(RegshellTest, CommandWaitsForTheLockABoundedTimeThenChangesNothing) {
    ASSERT_EQ(Regshell({"set", ".abc=Pagevine.abc"}).exitCode, 0);
    const std::string before = Export();
    // Another command holding the lock, as the kernel sees it: an flock on
    // the file every command made beside the store.
    ProcessOptions options;
    const std::string lockFile = Store() + ".PagevineRegShell-7C2E5A91-3D4B-4F68-A0E1-96B2C85D4F17.lock";
    ASSERT_TRUE(fs::exists(lockFile)) << lockFile;
    BackgroundProcess locker({"/bin/sh", "-c", "exec 9<\"$0\"; flock 9; echo held; exec sleep 30", lockFile},
                             options);
    ASSERT_EQ(locker.ReadOutput(), "held\n");

    m_env = {{"PAGEVINE_REGSHELL_WAIT", "1"}};
    for (const std::vector<std::string>& args : {std::vector<std::string>{"add", ".abe=Pagevine.abe"},
                                                 {"remove", ".abc"}, {"set"}, {"list"}, {"viewer", "/opt/v"}}) {
        ProcessResult run = Regshell(args);
        EXPECT_EQ(run.exitCode, 1) << args[0];
        EXPECT_NE(run.err.find("another pagevine-regshell has been working on the registry " + Store() +
                               " for 1 seconds"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out, "") << args[0];
    }
    m_env.clear();
    locker.Kill(SIGKILL);
    locker.Wait();
    EXPECT_EQ(Export(), before);
    // Given back, the lock is taken at once.
    EXPECT_EQ(Regshell({"add", ".abe=Pagevine.abe"}).exitCode, 0);
}

TEST_F(RegshellTest, LockFileThatIsNotOursIsRefused) {
    ASSERT_EQ(Regshell({"set", ".abc=Pagevine.abc"}).exitCode, 0);
    const std::string lockFile = Store() + ".PagevineRegShell-7C2E5A91-3D4B-4F68-A0E1-96B2C85D4F17.lock";
    const std::string target = (m_dir / "elsewhere").string();
    WriteBytes(target, "not a lock");
    const struct {
        const char* what;
        void (*plant)(const std::string& lock, const std::string& target);
    } cases[] = {
        {"a link", [](const std::string& lock, const std::string& target) { fs::create_symlink(target, lock); }},
        {"a folder", [](const std::string& lock, const std::string&) { fs::create_directory(lock); }},
        {"a second name of another file",
         [](const std::string& lock, const std::string& target) { fs::create_hard_link(target, lock); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(lockFile);
        c.plant(lockFile, target);
        ProcessResult run = Regshell({"add", ".abd=Pagevine.abd"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("cannot take the lock of the registry " + Store() + ": access denied"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(ReadBytes(target), "not a lock");
    }
    fs::remove_all(lockFile);
    EXPECT_EQ(Regshell({"list"}).out, "viewer: Pagevine.exe\n.abc=Pagevine.abc::abc file\n");
    // Where no store is yet, the lock is judged before the store is made:
    // a command that cannot go on makes nothing (before, the store and its
    // log files were made first, and then the lock refused).
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", no store yet");
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(Store() + suffix);
        fs::remove_all(lockFile);
        c.plant(lockFile, target);
        ProcessResult run = Regshell({"viewer", "/opt/Pagevine"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("cannot take the lock of the registry " + Store() + ": access denied: the lock file " +
                               lockFile + " is "),
                  std::string::npos)
            << run.err;
        for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_FALSE(fs::exists(Store() + suffix)) << suffix;
        EXPECT_EQ(ReadBytes(target), "not a lock");
    }
    fs::remove_all(lockFile);
}

// A user who may only read the store can neither hold its lock against those
// who write it (flock needs no more than an open file) nor is kept from
// reading by it; a lock file an older version left open to readers is
// narrowed by its owner's next command.
TEST_F(RegshellTest, ReadersCannotHoldTheLockAndReadWithoutIt) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    const long nobody = 65534;
    ASSERT_EQ(Regshell({"set", ".abc=Pagevine.abc"}).exitCode, 0);
    const std::string lockFile = Store() + ".PagevineRegShell-7C2E5A91-3D4B-4F68-A0E1-96B2C85D4F17.lock";
    ASSERT_TRUE(fs::exists(lockFile));
    ASSERT_EQ(chmod(m_dir.str().c_str(), 0755), 0);
    ASSERT_EQ(chmod(Store().c_str(), 0644), 0);
    for (bool olderLockFile : {false, true}) {
        SCOPED_TRACE(olderLockFile ? "lock file readable by all" : "lock file as made");
        if (olderLockFile) {
            ASSERT_EQ(chmod(lockFile.c_str(), 0644), 0);
            ASSERT_EQ(Regshell({"list"}).exitCode, 0);  // the owner's command narrows it
        }
        ProcessOptions asNobody;
        asNobody.user = nobody;
        // Holds the lock as long as it can: "held" when it got it.
        BackgroundProcess locker({"/bin/sh", "-c",
                                  "cat \"$0\" >/dev/null 2>&1 || { echo refused; exit 0; }; exec 9<\"$0\"; flock 9 && echo held; "
                                  "exec sleep 30",
                                  lockFile},
                                 asNobody);
        const std::string got = locker.ReadOutput();
        EXPECT_EQ(got, "refused\n");
        if (got == "held\n") locker.Kill(SIGKILL);
        locker.Wait();
        m_env = {{"PAGEVINE_REGSHELL_WAIT", "1"}};
        ProcessResult add = Regshell({"add", ".abd=Pagevine.abd"});
        EXPECT_EQ(add.exitCode, 0) << add.err;
        EXPECT_EQ(Regshell({"remove", ".abd"}).exitCode, 0);

        // The reader's own commands read without the lock, even while the
        // owner holds it, and make no lock file of theirs.
        BackgroundProcess owner({"/bin/sh", "-c", "exec 9<\"$0\"; flock 9; echo held; exec sleep 30", lockFile});
        ASSERT_EQ(owner.ReadOutput(), "held\n");
        m_user = nobody;
        ProcessResult list = Regshell({"list"});
        EXPECT_EQ(list.exitCode, 0) << list.err;
        EXPECT_EQ(list.out, "viewer: Pagevine.exe\n.abc=Pagevine.abc::abc file\n");
        ProcessResult write = Regshell({"add", ".abe=Pagevine.abe"});
        EXPECT_EQ(write.exitCode, 1);
        // Naming what is in the way, not only "access denied".
        EXPECT_NE(write.err.find("cannot write the registry " + Store() +
                                 ": access denied: this user may not write to the folder " + m_dir.str() +
                                 " (Permission denied)"),
                  std::string::npos)
            << write.err;
        // The same for a store still to be made there, or in folders still to be made there.
        for (const fs::path& made : {m_dir / "new.sqlite3", m_dir / "a" / "b" / "new.sqlite3"}) {
            SCOPED_TRACE(made.string());
            ProcessOptions options;
            options.env = {{"PAGEVINE_REGISTRY", made.string()}, {"PAGEVINE_SHELL_NOTIFY_LOG", Log()},
                           {"PAGEVINE_REGSHELL_WAIT", "1"}};
            options.user = nobody;
            ProcessResult refused = RunProcess({BinPath("pagevine-regshell"), "add", ".abe=Pagevine.abe"}, options);
            EXPECT_EQ(refused.exitCode, 1);
            EXPECT_NE(refused.err.find("cannot write the registry " + made.string() +
                                       ": access denied: this user may not write to the folder " + m_dir.str() +
                                       " (Permission denied)"),
                      std::string::npos)
                << refused.err;
            EXPECT_FALSE(fs::exists(m_dir / "a"));
            EXPECT_FALSE(fs::exists(m_dir / "new.sqlite3"));
        }
        m_user = -1;
        m_env.clear();
        owner.Kill(SIGKILL);
        owner.Wait();
        EXPECT_EQ(Regshell({"list"}).out, "viewer: Pagevine.exe\n.abc=Pagevine.abc::abc file\n");
    }
}

// Root on a store that another user owns reads it and never writes it, nor
// makes a lock file there; a store open to others is not used at all. Each
// refusal names the file and why.
TEST_F(RegshellTest, StoreOfAnotherUserIsReadNotWrittenAndOneOpenToOthersNotUsed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the store to another user";
    const uid_t nobody = 65534;
    ASSERT_EQ(Regshell({"set", ".abc=Pagevine.abc"}).exitCode, 0);
    for (const auto& entry : fs::directory_iterator(m_dir.path()))
        ASSERT_EQ(lchown(entry.path().c_str(), nobody, nobody), 0) << entry.path();
    const std::string before = Export();

    ProcessResult list = Regshell({"list"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out, "viewer: Pagevine.exe\n.abc=Pagevine.abc::abc file\n");
    ProcessResult add = Regshell({"add", ".abd=Pagevine.abd"});
    EXPECT_EQ(add.exitCode, 1);
    EXPECT_NE(add.err.find("cannot write the registry " + Store() + ": access denied: " + Store() +
                           " belongs to user nobody (uid 65534), not to root"),
              std::string::npos)
        << add.err;
    EXPECT_EQ(Export(), before);
    for (const auto& entry : fs::directory_iterator(m_dir.path())) {
        struct stat info;
        ASSERT_EQ(lstat(entry.path().c_str(), &info), 0);
        if (entry.path().filename() != "notify.log") {
            EXPECT_EQ(info.st_uid, nobody) << entry.path() << " is root's";
        }
    }

    ASSERT_EQ(chmod(Store().c_str(), 0666), 0);
    list = Regshell({"list"});
    EXPECT_EQ(list.exitCode, 1);
    EXPECT_NE(list.err.find("cannot read the registry " + Store() + ": access denied: others can write to " +
                            Store() + " (mode 0666)"),
              std::string::npos)
        << list.err;
    EXPECT_EQ(list.out, "");
}

// Another program in the middle of a change of the store itself (a
// transaction left open, or the whole file held in SQLite's exclusive
// locking mode): every command that writes waits at most the bound
// PAGEVINE_REGSHELL_WAIT names, once in all and not once per try (it
// waited twice the bound when the file was held), says who is in the way
// and changes nothing; a bound that is no number of seconds is refused
// before anything is read, the value shown as the tools show untrusted
// text.
TEST_F(RegshellTest, BusyStoreIsWaitedForWithinTheBoundAndNamed) {
    ASSERT_EQ(Regshell({"set", ".abc=Pagevine.abc"}).exitCode, 0);
    const std::string before = Export();
    WriteBytes(m_dir / "change.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Other]\n");
    const struct {
        const char* program;
        std::vector<std::string> args;
    } commands[] = {
        {"pagevine-regshell", {"add", ".abe=Pagevine.abe"}},
        {"pagevine-regshell", {"remove", ".abc"}},
        {"pagevine-regshell", {"set"}},
        {"pagevine-regshell", {"viewer", "/opt/v"}},
        {"pagevine-reg", {"import", (m_dir / "change.reg").string()}},
    };
    const struct {
        const char* what;
        const char* sql;
        const char* refused;  // before ": another program is changing the registry"
    } holders[] = {
        {"a write transaction", "BEGIN IMMEDIATE", "cannot write the registry "},
        {"the whole file", "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; UPDATE keys SET name = name WHERE id = 1",
         "the registry "},
    };
    for (const auto& holding : holders) {
        sqlite3* holder = nullptr;
        ASSERT_EQ(sqlite3_open(Store().c_str(), &holder), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(holder, holding.sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(holder);
        for (const char* wait : {"1", "0"}) {
            m_env = {{"PAGEVINE_REGSHELL_WAIT", wait}};
            for (const auto& command : commands) {
                SCOPED_TRACE(std::string(holding.what) + ": " + command.program + " " + command.args[0] + ", wait " +
                             wait);
                const auto start = std::chrono::steady_clock::now();
                ProcessResult run = Run(command.program, command.args);
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                EXPECT_EQ(run.exitCode, 1) << run.err;
                EXPECT_NE(run.err.find(holding.refused + Store() + ": another program is changing the registry"),
                          std::string::npos)
                    << run.err;
                EXPECT_EQ(run.out, "");
                // Waited for the bound, once: not for SQLite's own half a minute, nor twice.
                EXPECT_GE(seconds, std::atoi(wait) - 0.2);
                EXPECT_LT(seconds, std::atoi(wait) + 0.8);
            }
        }
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
    }
    const struct {
        const char* given;
        const char* shown;
    } refused[] = {
        {"abc", "abc"}, {"-1", "-1"}, {"3x", "3x"}, {"3601", "3601"}, {" 3", " 3"},
        {"1\nline", "1\\x0Aline"}, {"\x1b[2J5", "\\x1B[2J5"}, {"5\x7f", "5\\x7F"},
        // A C1 control sequence introducer, as UTF-8 and as a lone byte, and a right-to-left override.
        {"5\xc2\x9b" "2J", "5\\xC2\\x9B2J"}, {"5\x9b" "2J", "5\\x9B2J"}, {"5\xe2\x80\xae" "01", "5\\xE2\\x80\\xAE01"},
    };
    for (const auto& wait : refused) {
        m_env = {{"PAGEVINE_REGSHELL_WAIT", wait.given}, {"LC_ALL", "C.UTF-8"}};
        for (const auto& command : commands) {
            SCOPED_TRACE(std::string(command.program) + " " + command.args[0] + ", wait \"" + wait.shown + "\"");
            ProcessResult run = Run(command.program, command.args);
            EXPECT_EQ(run.exitCode, 2) << run.err;
            EXPECT_NE(run.err.find(std::string("PAGEVINE_REGSHELL_WAIT=\"") + wait.shown +
                                   "\" is not a number of seconds from 0 to 3600"),
                      std::string::npos)
                << run.err;
        }
    }
    m_env.clear();
    EXPECT_EQ(Export(), before);
    EXPECT_EQ(Regshell({"add", ".abe=Pagevine.abe"}).exitCode, 0);
}

// Another program replaces the store by a rename while a command waits for
// the write lock: SQLite finds the log files by name, so the command's
// changes to the old file would land in the new one and leave it malformed.
// The command changes nothing, says so and fails; the replacement is whole.
TEST_F(RegshellTest, StoreReplacedWhileACommandWaitsIsLeftWholeAndTheCommandFails) {
    ASSERT_EQ(Regshell({"set", ".abc=Pagevine.abc"}).exitCode, 0);
    WriteBytes(m_dir / "change.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Other]\n\"v\"=\"1\"\n");
    const std::string replacement = (m_dir / "replacement.sqlite3").string();
    const struct {
        const char* program;
        std::vector<std::string> args;
    } commands[] = {
        {"pagevine-reg", {"import", (m_dir / "change.reg").string()}},
        {"pagevine-regshell", {"add", ".abe=Pagevine.abe"}},
        {"pagevine-regshell", {"viewer", "/opt/v"}},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(std::string(command.program) + " " + command.args[0]);
        ProcessOptions made;
        made.env = {{"PAGEVINE_REGISTRY", replacement}, {"PAGEVINE_SHELL_NOTIFY_LOG", Log()}};
        std::vector<std::string> set = {BinPath("pagevine-regshell"), "set", ".xyz=Pagevine.xyz"};
        for (int i = 0; i < 50; ++i) set.push_back(".x" + std::to_string(i) + "=Pagevine.x");
        ASSERT_EQ(RunProcess(set, made).exitCode, 0);
        const std::string expected = RunProcess({BinPath("pagevine-reg"), "export"}, made).out;
        ASSERT_NE(expected.find("Pagevine.xyz"), std::string::npos);

        sqlite3* holder = nullptr;
        ASSERT_EQ(sqlite3_open(Store().c_str(), &holder), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        std::vector<std::string> argv = {BinPath(command.program)};
        argv.insert(argv.end(), command.args.begin(), command.args.end());
        ProcessOptions options;
        options.env = {{"PAGEVINE_REGISTRY", Store()}, {"PAGEVINE_SHELL_NOTIFY_LOG", Log()},
                       {"PAGEVINE_REGSHELL_WAIT", "20"}};
        options.cwd = m_dir.str();
        BackgroundProcess waiting(argv, options);
        usleep(700 * 1000);  // it has opened the store and waits for the lock
        ASSERT_EQ(rename(replacement.c_str(), Store().c_str()), 0);
        EXPECT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(holder);
        ProcessResult run = waiting.Wait();
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(Store() + ": it was replaced by another program while this command was using it; "
                                         "nothing was changed"),
                  std::string::npos)
            << run.err;

        sqlite3* check = nullptr;
        ASSERT_EQ(sqlite3_open_v2(Store().c_str(), &check, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        std::string integrity;
        if (sqlite3_prepare_v2(check, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            integrity = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        sqlite3_close(check);
        EXPECT_EQ(integrity, "ok");
        EXPECT_EQ(Export(), expected);
    }
}

// Another command holds the registrar's lock for most of the bound and
// another program the store itself after that: the command waits for both
// within one bound, measured from when it began to wait, not one bound each.
TEST_F(RegshellTest, LockAndStoreHeldInTurnShareOneBound) {
    ASSERT_EQ(Regshell({"set", ".abc=Pagevine.abc"}).exitCode, 0);
    const std::string before = Export();
    const std::string lockFile = Store() + ".PagevineRegShell-7C2E5A91-3D4B-4F68-A0E1-96B2C85D4F17.lock";
    ASSERT_TRUE(fs::exists(lockFile)) << lockFile;
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(Store().c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(holder);
    m_env = {{"PAGEVINE_REGSHELL_WAIT", "1"}};
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"add", ".abe=Pagevine.abe"}, {"remove", ".abc"}}) {
        SCOPED_TRACE(args[0]);
        BackgroundProcess locker({"/bin/sh", "-c", "exec 9<\"$0\"; flock 9; echo held; exec sleep 0.9", lockFile});
        ASSERT_EQ(locker.ReadOutput(), "held\n");
        const auto start = std::chrono::steady_clock::now();
        ProcessResult run = Regshell(args);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("another program is changing the registry"), std::string::npos) << run.err;
        // One bound of a second in all: each wait in turn a full second would be 1.9.
        EXPECT_GE(seconds, 0.9);
        EXPECT_LT(seconds, 1.6);
        locker.Wait();
    }
    m_env.clear();
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(Export(), before);
}

// A command's change is one transaction of the store: another program
// reading meanwhile sees the registry before it or after it, never half of
// it (and the store syncs once, not once per registry call).
TEST_F(RegshellTest, OtherProgramsSeeAChangeWholeOrNotAtAll) {
    ASSERT_EQ(Regshell({"set"}).exitCode, 0);
    auto countKeys = [&](long long& keys) {
        sqlite3* db = nullptr;
        bool read = false;
        if (sqlite3_open_v2(Store().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 5000);
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT count(*) FROM keys", -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW) {
                keys = sqlite3_column_int64(statement, 0);
                read = true;
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return read;
    };
    long long before = 0;
    ASSERT_TRUE(countKeys(before));
    std::vector<std::string> argv = {BinPath("pagevine-regshell"), "set"};
    for (int i = 0; i < 300; ++i) {
        const std::string ext = ".t" + std::to_string(1000 + i);
        argv.push_back(ext + "=Pagevine" + ext);
    }
    ProcessOptions options;
    options.env = {{"PAGEVINE_REGISTRY", Store()}, {"PAGEVINE_SHELL_NOTIFY_LOG", Log()}};
    BackgroundProcess set(argv, options);
    std::set<long long> seen;
    for (int look = 0; look < 2000; ++look) {
        long long keys = 0;
        if (countKeys(keys)) seen.insert(keys);
        if (kill(set.pid(), 0) != 0) break;
        std::string stat = ReadBytes("/proc/" + std::to_string(set.pid()) + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || stat.substr(close + 2, 1) == "Z") break;
    }
    ProcessResult done = set.Wait();
    ASSERT_EQ(done.exitCode, 0) << done.err;
    long long after = 0;
    ASSERT_TRUE(countKeys(after));
    ASSERT_GT(after, before);
    for (long long keys : seen) EXPECT_TRUE(keys == before || keys == after) << keys << " keys seen midway";
}

// The folder recorded as the viewer's goes into every type's command: it is
// judged as a FOLDER given to `viewer` is, before anything is written.
TEST_F(RegshellTest, RecordedViewerFolderIsCheckedBeforeAnythingIsWritten) {
    const struct {
        const char* what;
        std::string value;  // the InstalledPath line of a .reg file
        std::string named;
    } cases[] = {
        {"relative", "\"InstalledPath\"=\"relative\\\\dir\\\\\"", "\"relative\\dir\\\", is not a full path"},
        {"a variable", "\"InstalledPath\"=\"C:\\\\Apps\\\\%USERPROFILE%\\\\\"",
         "\"C:\\Apps\\%USERPROFILE%\\\", holds a %"},
        {"a quote", "\"InstalledPath\"=\"C:\\\\Program Files\\\\x\\\" C:\\\\Temp\\\\evil.exe \\\"\\\\\"",
         "\"C:\\Program Files\\x\" C:\\Temp\\evil.exe \"\\\", holds a double quote"},
        {"no separator", "\"InstalledPath\"=\"C:\\\\Apps\\\\Pagevine\"",
         "\"C:\\Apps\\Pagevine\", does not end with a backslash"},
        // %ProgramFiles%\Pagevine\ as REG_EXPAND_SZ
        {"expandable", "\"InstalledPath\"=hex(2):25,50,72,6f,67,72,61,6d,46,69,6c,65,73,25,5c,50,76,5c,00",
         "InstalledPath is stored as REG_EXPAND_SZ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(Store());
        WriteBytes(m_dir / "installed.reg",
                   "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Installed]\n" + c.value + "\n");
        ASSERT_EQ(Run("pagevine-reg", {"import", (m_dir / "installed.reg").string()}).exitCode, 0);
        const std::string before = Export();
        for (const std::vector<std::string>& args : {std::vector<std::string>{"add", ".abc=Pagevine.abc"},
                                                     {"set", ".abc=Pagevine.abc"}, {"remove", ".abc"}, {"list"},
                                                     {"viewer"}}) {
            ProcessResult run = Regshell(args);
            EXPECT_EQ(run.exitCode, 1) << args[0] << ": " << run.err;
            EXPECT_NE(run.err.find("the viewer's folder recorded as InstalledPath"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(c.named), std::string::npos) << args[0] << ": " << run.err;
        }
        EXPECT_EQ(Export(), before);
        // Recording a usable folder replaces it.
        ProcessResult moved = Regshell({"viewer", "/opt/Pagevine"});
        EXPECT_EQ(moved.exitCode, 0) << moved.err;
        ProcessResult added = Regshell({"add", ".abc=Pagevine.abc"});
        EXPECT_EQ(added.exitCode, 0) << added.err;
        EXPECT_NE(Export().find("@=\"/opt/Pagevine/Pagevine.exe \\\"%1\\\"\""), std::string::npos) << Export();
    }
}

}  // namespace
