// pagevine-reg as a user runs it: export, import into an empty store, the
// errors and the exit codes.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "portable/registry_test_support.h"
#include "registry/reg_file.h"
#include "support/test_support.h"

namespace {

struct RunResult {
    int code;
    std::string out;
    std::string err;
};

// Runs pagevine-reg with the arguments (each quoted for the shell) in the
// environment of the test, which names the sandbox's store.
RunResult RunTool(const TempDir& scratch, const std::vector<std::string>& args, const std::string& input = "") {
    std::string command = std::string("'") + PV_BIN_DIR + "/pagevine-reg'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    WriteBytes(scratch / "stdin", input);
    command += " <'" + (scratch / "stdin").string() + "' >'" + (scratch / "stdout").string() + "' 2>'" +
               (scratch / "stderr").string() + "'";
    int status = std::system(command.c_str());
    RunResult result;
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadBytes(scratch / "stdout");
    result.err = ReadBytes(scratch / "stderr");
    return result;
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
    RunResult exported = RunTool(scratch, {"export"});
    ASSERT_EQ(exported.code, 0) << exported.err;
    ASSERT_EQ(exported.out.rfind(REG_FILE_HEADER, 0), 0u);
    EXPECT_NE(exported.out.find("[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\ReadWithPagevine\\command]\n"
                                "@=\"C:\\\\PROGRA~1\\\\Pagevine\\\\Pagevine.exe \\\"%1\\\"\"\n"),
              std::string::npos)
        << exported.out;
    WriteBytes(scratch / "all.reg", exported.out);

    RegistrySandbox copy;
    RunResult imported = RunTool(scratch, {"import", (scratch / "all.reg").string()});
    ASSERT_EQ(imported.code, 0) << imported.err;
    RunResult again = RunTool(scratch, {"export"});
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_TRUE(again.out == exported.out) << "first export:\n" << exported.out << "\nafter import:\n" << again.out;

    RunResult one = RunTool(scratch, {"export", "HKLM\\Software\\Pagevine\\RegShell"});
    ASSERT_EQ(one.code, 0) << one.err;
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
    RunResult before = RunTool(scratch, {"export"});
    ASSERT_EQ(before.code, 0) << before.err;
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
    RunResult result = RunTool(scratch, {"import", (scratch / "bad.reg").string()});
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.err.find("line 9:"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("nothing was imported"), std::string::npos) << result.err;
    EXPECT_TRUE(RunTool(scratch, {"export"}).out == before.out);
}

TEST(RegTool, ImportReadsStandardInput) {
    TempDir scratch;
    RegistrySandbox sandbox;
    Populate();
    RunResult result = RunTool(scratch, {"import", "-"},
                               "REGEDIT4\r\n\r\n[-HKEY_CLASSES_ROOT\\Pagevine.abc]\r\n"
                               "[HKEY_CLASSES_ROOT\\.abc]\r\n@=-\r\n\"Content Type\"=\"text/x-abc\"\r\n");
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Pagevine.abc"));
    EXPECT_EQ(ValueNames(HKEY_CLASSES_ROOT, ".abc"), std::vector<std::string>{"Content Type"});
}

TEST(RegTool, UsageAndFailures) {
    TempDir scratch;
    RegistrySandbox sandbox;
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* said;  // found in the output or the errors
    };
    const Case cases[] = {
        {{"--help"}, 0, "usage: pagevine-reg export [KEY]"},
        {{"-h"}, 0, "Exit codes: 0 success, 1 failure, 2 bad usage."},
        {{}, 2, "no command given"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"export", "HKLM", "HKCU"}, 2, "at most one KEY"},
        {{"export", "HKEY_USERS\\x"}, 2, "is not a key of"},
        {{"import"}, 2, "import takes one FILE"},
        {{"export", "HKLM\\Software\\Missing"}, 1, "no key HKEY_LOCAL_MACHINE\\Software\\Missing"},
        {{"import", (scratch / "absent.reg").string()}, 1, "cannot open"},
    };
    for (const Case& c : cases) {
        RunResult result = RunTool(scratch, c.args);
        std::string shown = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(result.code, c.code) << shown;
        EXPECT_NE((result.out + result.err).find(c.said), std::string::npos) << shown << ": " << result.out << result.err;
    }
}

}  // namespace
