// Loading the list of types that carry the viewer's verb.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reg_scenario.h"
#include "support/registrar_seam.h"
#include "shell_verbs/shell_verb_registrar.h"

namespace {

using reg_scenario::Scenario;

// Flattens the records to text so that a whole list, order included, is compared at once. Load
// leaves the description empty, hence the colon at the end of each expected string.
std::vector<std::string> Describe(const CDocTypeList& list) {
    std::vector<std::string> out;
    for (const CDocTypeEntry& e : list)
        out.push_back(e.m_ext + "=" + e.m_progId + ":" + std::to_string(e.m_newCreated) + ":" + e.m_description);
    return out;
}

class LoadTest : public Scenario {};

// A missing key still counts as loaded, which lets a caller tell "no types" from "not read yet".
TEST_F(LoadTest, WithoutRegShellKeyTheListStaysEmpty) {
    TestableRegistrar registrar;
    EXPECT_FALSE(registrar.IsLoaded());
    registrar.Load();
    EXPECT_TRUE(registrar.IsLoaded());
    EXPECT_TRUE(registrar.GetTypes().IsEmpty());
}

TEST_F(LoadTest, KeepsSoundEntriesSortedAndTouchesNothing) {
    Given({"load_entries.reg"});
    const std::string before = State();
    CShellVerbRegistrar registrar;
    registrar.Load();
    EXPECT_EQ(Describe(registrar.GetTypes()),
              (std::vector<std::string>{".ab=Pagevine.ab:0:", ".abc=Pagevine.abc:1:", ".abd=Pagevine.abd:0:",
                                        ".abh=Pagevine.abh:0:", ".xyz=XYZFILE:0:"}));
    // Entries left out are not repaired or deleted either.
    EXPECT_EQ(State(), before);
}

// Load does not clear the list first, and the copies are sorted in beside their originals. Code
// that needs a fresh view of the registry has to use a new registrar.
TEST_F(LoadTest, SecondLoadAppendsEveryTypeAgain) {
    Given({"verb_abc.reg", "regshell_abc.reg", "verb_abd.reg", "regshell_abd.reg"});
    CShellVerbRegistrar registrar;
    registrar.Load();
    registrar.Load();
    EXPECT_EQ(Describe(registrar.GetTypes()),
              (std::vector<std::string>{".abc=Pagevine.abc:1:", ".abc=Pagevine.abc:1:", ".abd=Pagevine.abd:0:",
                                        ".abd=Pagevine.abd:0:"}));
}

TEST_F(LoadTest, ReadTypeEntryLeavesTheRecordAloneOnFailure) {
    Given({"load_entries.reg"});
    CDocTypeEntry entry(".old", "Old.Prog", "kept", 1);
    const char* failing[] = {".abe", ".abi", ".abj", "abc", ".", ".nothere"};
    for (const char* name : failing) {
        EXPECT_FALSE(TestableRegistrar::ReadTypeEntry(name, entry)) << name;
        EXPECT_EQ(entry.m_ext + entry.m_progId + entry.m_description, ".oldOld.Progkept") << name;
    }
    // The lookup ignores letter case, and the record receives ".abd" rather than the spelling
    // asked for. NewCreated drops from 1 to 0, while the description is left to the caller even on
    // success.
    ASSERT_TRUE(TestableRegistrar::ReadTypeEntry(".ABD", entry));
    EXPECT_EQ(entry.m_ext, ".abd");
    EXPECT_EQ(entry.m_progId, "Pagevine.abd");
    EXPECT_EQ(entry.m_newCreated, 0u);
    EXPECT_EQ(entry.m_description, "kept");
}

// A command counts as the viewer's when it is the viewer's path, then white space, then %1 with or
// without quotes, and nothing but white space after that. So a trailing %* fails, and so does a
// path with "%1" directly attached. The path may stand in one complete pair of quotes; an
// unclosed, inner or doubled quote is refused. Letter case does not matter, but the folder does.
TEST_F(LoadTest, IsVerbPresentChecksCommandEndings) {
    const struct {
        const char* command;
        bool present;
    } cases[] = {
        {"Pagevine.exe \"%1\"", true},
        {"Pagevine.exe %1", true},
        {"pagevine.EXE \"%1\"", true},
        {"  Pagevine.exe  \"%1\"  ", true},
        {"Pagevine.exe \"%1\" %*", false},
        {"Pagevine.exe %*", false},
        {"Pagevine.exe\"%1\"", false},
        {"Pagevine.exe", false},
        {"", false},
        // The path in double quotes, as a path with white space is written.
        {"\"Pagevine.exe\" \"%1\"", true},
        {"\"Pagevine.exe\" %1", true},
        {"\"Pagevine.exe \"%1\"", false},
        {"\"Page\"vine.exe\" \"%1\"", false},
        {"\"\"Pagevine.exe\"\" \"%1\"", false},
        {"Other.exe \"%1\"", false},
        {"NoSuchFolder" PV_PATH_SEPARATOR_TEXT "Pagevine.exe \"%1\"", false},
    };
    for (const auto& c : cases) {
        reg_scenario::ClearScope();
        // The table holds the commands as they are stored, without REGEDIT4 escapes, and they
        // enter the state as the replacement for @CMD@.
        Given({}, "[HKEY_CLASSES_ROOT\\.abc]\n@=\"Pagevine.abc\"\n"
                  "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\ReadWithPagevine\\command]\n@=\"@CMD@\"\n",
              {{"CMD", c.command}});
        TestableRegistrar registrar;
        EXPECT_EQ(registrar.IsVerbPresent(CDocTypeEntry(".abc", "Pagevine.abc")) != FALSE, c.present) << c.command;
    }
}

}  // namespace
