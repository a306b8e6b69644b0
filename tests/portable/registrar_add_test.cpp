// Adding the viewer's verb to one type, and its bookkeeping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reg_scenario.h"
#include "support/registrar_seam.h"
#include "shell_verbs/shell_verb_registrar.h"

namespace {

using reg_scenario::Scenario;

// Records the keys AddVerb writes and can make the write of one of them fail.
class RecordingRegistrar : public TestableRegistrar {
public:
    // The key is recorded before the failure is decided, so a refused write also shows up in
    // m_writes, as its last entry if the caller stops there. A refused write never reaches the
    // registry. The check for an empty m_failOn keeps the default meaning "refuse nothing", even
    // for a write to an empty key name.
    BOOL SetClassesValue(const std::string& subKey, const std::string& data, const char* valueName) override {
        m_writes.push_back(subKey);
        if (!m_failOn.empty() && subKey == m_failOn) return FALSE;
        return CShellVerbRegistrar::SetClassesValue(subKey, data, valueName);
    }
    std::vector<std::string> m_writes;
    std::string m_failOn;
};

const CDocTypeEntry kAbc(".abc", "Pagevine.abc");

class AddVerbTest : public Scenario {};

TEST_F(AddVerbTest, NewProgIdGetsTheWholeTree) {
    TestableRegistrar registrar;
    EXPECT_TRUE(registrar.AddVerb(kAbc));
    EXPECT_EQ(State(), Expected({"verb_abc.reg"}));
}

// The second run meets its own icon, description and extension mapping and has to end in the same
// state, so AddVerb can be repeated on a type that already has the verb.
TEST_F(AddVerbTest, RunningTwiceLeavesWhatRunningOnceLeaves) {
    TestableRegistrar registrar;
    EXPECT_TRUE(registrar.AddVerb(kAbc));
    EXPECT_TRUE(registrar.AddVerb(kAbc));
    EXPECT_EQ(State(), Expected({"verb_abc.reg"}));
}

// Each row's after text is laid over verb_abc.reg: a value it names takes the place of the
// fixture's, and an empty text means the result equals the fixture. In the first row the existing
// empty description therefore wins over the "abc file" that a new ProgID would get, while in the
// third the record's "New text" wins over "Old".
TEST_F(AddVerbTest, DescriptionAndIconRules) {
    const struct {
        const char* name;
        const char* before;       // state besides nothing
        const char* description;  // of the record (the icon cases name one: a
                                  // DefaultIcon key makes its ProgID key exist)
        const char* after;        // differences from verb_abc.reg
    } cases[] = {
        {"an existing empty description stays empty",
         "[HKEY_CLASSES_ROOT\\Pagevine.abc]\n@=\"\"\n", "", "[HKEY_CLASSES_ROOT\\Pagevine.abc]\n@=\"\"\n"},
        {"an existing description is kept when the record has none",
         "[HKEY_CLASSES_ROOT\\Pagevine.abc]\n@=\"ABC Document\"\n", "",
         "[HKEY_CLASSES_ROOT\\Pagevine.abc]\n@=\"ABC Document\"\n"},
        {"the record's description replaces an existing one",
         "[HKEY_CLASSES_ROOT\\Pagevine.abc]\n@=\"Old\"\n", "New text",
         "[HKEY_CLASSES_ROOT\\Pagevine.abc]\n@=\"New text\"\n"},
        {"an existing ProgID key without default value reads as an empty description",
         "[HKEY_CLASSES_ROOT\\Pagevine.abc]\n\"Other\"=\"x\"\n", "",
         "[HKEY_CLASSES_ROOT\\Pagevine.abc]\n@=\"\"\n\"Other\"=\"x\"\n"},
        {"another program's icon stays",
         "[HKEY_CLASSES_ROOT\\Pagevine.abc\\DefaultIcon]\n@=\"C:\\\\Tools\\\\other.exe,2\"\n", "abc file",
         "[HKEY_CLASSES_ROOT\\Pagevine.abc\\DefaultIcon]\n@=\"C:\\\\Tools\\\\other.exe,2\"\n"},
        {"an icon naming the viewer in another letter case is replaced",
         "[HKEY_CLASSES_ROOT\\Pagevine.abc\\DefaultIcon]\n@=\"C:\\\\OLD\\\\PAGEVINE.EXE,0\"\n", "abc file", ""},
        {"an empty icon is filled in", "[HKEY_CLASSES_ROOT\\Pagevine.abc\\DefaultIcon]\n@=\"\"\n", "abc file", ""},
        {"an icon key without default value is filled in",
         "[HKEY_CLASSES_ROOT\\Pagevine.abc\\DefaultIcon]\n\"x\"=\"y\"\n", "abc file",
         "[HKEY_CLASSES_ROOT\\Pagevine.abc\\DefaultIcon]\n\"x\"=\"y\"\n"},
        {"the default verb and other verbs stay",
         "[HKEY_CLASSES_ROOT\\Pagevine.abc]\n@=\"abc file\"\n[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell]\n@=\"open\"\n"
         "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\open\\command]\n@=\"other.exe %1\"\n",
         "",
         "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell]\n@=\"open\"\n"
         "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\open\\command]\n@=\"other.exe %1\"\n"},
        {"an extension mapped to another ProgID is remapped",
         "[HKEY_CLASSES_ROOT\\.abc]\n@=\"OtherApp.abc\"\n\"Content Type\"=\"text/abc\"\n"
         "[HKEY_CLASSES_ROOT\\.abc\\ShellNew]\n\"NullFile\"=\"\"\n",
         "",
         "[HKEY_CLASSES_ROOT\\.abc]\n\"Content Type\"=\"text/abc\"\n[HKEY_CLASSES_ROOT\\.abc\\ShellNew]\n"
         "\"NullFile\"=\"\"\n"},
        {"an extension mapped in another letter case is rewritten",
         "[HKEY_CLASSES_ROOT\\.abc]\n@=\"PAGEVINE.ABC\"\n", "", ""},
    };
    for (const auto& c : cases) {
        // Without this the keys left by one row would be part of the next row's starting state.
        reg_scenario::ClearScope();
        Given({}, c.before);
        TestableRegistrar registrar;
        CDocTypeEntry type = kAbc;
        type.m_description = c.description;
        EXPECT_TRUE(registrar.AddVerb(type)) << c.name;
        EXPECT_EQ(State(), Expected({"verb_abc.reg"}, c.after)) << c.name;
    }
}

// The 600 characters stand for a mapping too long to be read back and compared. AddVerb must treat
// it as a mapping to something else and replace it, not give up, so the end state is that of a
// fresh type.
TEST_F(AddVerbTest, OverlongExtensionValueIsRewritten) {
    Given({}, "[HKEY_CLASSES_ROOT\\.abc]\n@=\"@LONG@\"\n", {{"LONG", std::string(600, 'x')}});
    TestableRegistrar registrar;
    EXPECT_TRUE(registrar.AddVerb(kAbc));
    EXPECT_EQ(State(), Expected({"verb_abc.reg"}));
}

TEST_F(AddVerbTest, ExtensionHoldingTheProgIdExactlyIsNotWritten) {
    Given({}, "[HKEY_CLASSES_ROOT\\.abc]\n@=\"Pagevine.abc\"\n");
    RecordingRegistrar registrar;
    EXPECT_TRUE(registrar.AddVerb(kAbc));
    // The extension key is missing from this list because its value already equals the ProgID
    // letter for letter; a value that differs in case alone is rewritten, as the table above
    // shows. The order matters too: the command key, by which IsVerbPresent recognises the verb,
    // is written last within the ProgID's tree.
    EXPECT_EQ(registrar.m_writes,
              (std::vector<std::string>{"Pagevine.abc", "Pagevine.abc\\DefaultIcon", "Pagevine.abc\\shell\\ReadWithPagevine",
                                        "Pagevine.abc\\shell\\ReadWithPagevine\\ddeexec",
                                        "Pagevine.abc\\shell\\ReadWithPagevine\\command"}));
    EXPECT_EQ(State(), Expected({"verb_abc.reg"}));
}

// The refused write is the last one of the ProgID's tree. Nothing already written is rolled back,
// and the expected state has no .abc key, which shows that the extension is mapped only after the
// command was stored. A failed run thus leaves the extension not pointing at a ProgID whose verb
// has no command.
TEST_F(AddVerbTest, FailingWriteStopsAndKeepsWhatWasWritten) {
    RecordingRegistrar registrar;
    registrar.m_failOn = "Pagevine.abc\\shell\\ReadWithPagevine\\command";
    EXPECT_FALSE(registrar.AddVerb(kAbc));
    EXPECT_EQ(registrar.m_writes.back(), registrar.m_failOn);
    EXPECT_EQ(State(), Expected({}, "[HKEY_CLASSES_ROOT\\Pagevine.abc]\n@=\"abc file\"\n"
                                    "[HKEY_CLASSES_ROOT\\Pagevine.abc\\DefaultIcon]\n@=\"Pagevine.exe,1\"\n"
                                    "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\ReadWithPagevine]\n"
                                    "@=\"Read with Pagevine\"\n"
                                    "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\ReadWithPagevine\\ddeexec]\n"
                                    "@=\"[open(\\\"%1\\\")]\"\n"));
}

// AddVerb refuses a record with an empty part, an extension without its dot, white space in either
// part or a backslash in the ProgID. The checks have to come before the first write: an empty name
// would address the root key itself, and "xyzfile\shell" would reach into the other program's
// tree, which is loaded here so that such a write would show. RememberType has to ignore the same
// records.
TEST_F(AddVerbTest, MalformedRecordsWriteNothing) {
    const CDocTypeEntry records[] = {
        CDocTypeEntry(".abc", ""),         CDocTypeEntry("", "Pagevine.abc"),
        CDocTypeEntry("abc", "Pagevine.abc"), CDocTypeEntry(".abc", "xyzfile\\shell"),
        CDocTypeEntry(".abc", "Pagevine abc"), CDocTypeEntry(".a b", "Pagevine.abc"),
    };
    Given({"other_program_xyz.reg"});
    const std::string before = State();
    for (const CDocTypeEntry& type : records) {
        RecordingRegistrar registrar;
        EXPECT_FALSE(registrar.AddVerb(type)) << type.m_ext << "=" << type.m_progId;
        EXPECT_TRUE(registrar.m_writes.empty()) << type.m_ext << "=" << type.m_progId;
        TestableRegistrar::RememberType(type);
        EXPECT_EQ(State(), before) << type.m_ext << "=" << type.m_progId;
    }
    // HKEY_CLASSES_ROOT's own default value was not set either.
    char text[16] = "untouched";
    LONG size = sizeof text;
    // The call can succeed with an empty text for a key that has no default value, so both a
    // failed read and an empty result count as not set.
    if (RegQueryValueA(HKEY_CLASSES_ROOT, nullptr, text, &size) == ERROR_SUCCESS) {
        EXPECT_STREQ(text, "");
    }
}

// FillDescription takes the default value of an existing ProgID key even when it is empty. Without
// that key it builds the text from the extension: ".Abe" gives "Abe file", with its letter case
// kept. An extension that is malformed contributes an empty stem, which leaves " file" with its
// leading space.
TEST_F(AddVerbTest, FillDescriptionUsesTheProgIdKeyOrTheStem) {
    Given({}, "[HKEY_CLASSES_ROOT\\Pagevine.abc]\n@=\"\"\n[HKEY_CLASSES_ROOT\\Pagevine.abd]\n@=\"ABD Document\"\n");
    const struct {
        const char* ext;
        const char* progId;
        const char* description;
    } cases[] = {
        {".abc", "Pagevine.abc", ""},         {".abd", "Pagevine.abd", "ABD Document"},
        {".Abe", "Pagevine.abe", "Abe file"}, {"abe", "Pagevine.abe", " file"},
        {".", "Pagevine.abe", " file"},       {".a b", "Pagevine.abe", " file"},
    };
    for (const auto& c : cases) {
        // The record starts with "old" so that a row expecting an empty text proves the
        // description was overwritten and not just left unset.
        CDocTypeEntry type(c.ext, c.progId, "old");
        TestableRegistrar::FillDescription(type);
        EXPECT_EQ(type.m_description, c.description) << c.ext;
    }
}

// Naming a value must leave the key's default value unset, and the missing keys on the way to
// shell are created by the same call.
TEST_F(AddVerbTest, SetClassesValueWithANameStoresTheText) {
    EXPECT_TRUE(TestableRegistrar().SetClassesValue("Pagevine.abc\\shell", "text", "Name"));
    EXPECT_EQ(State(), Expected({}, "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell]\n\"Name\"=\"text\"\n"));
}

class RememberTypeTest : public Scenario {};

// The second call changes both the ProgID and NewCreated, the latter from 1 to 0. Its expected
// state starts from nothing, so any leftover of the first entry would show as a difference.
TEST_F(RememberTypeTest, CreatesTheMissingKeysAndOverwrites) {
    TestableRegistrar::RememberType(CDocTypeEntry(".abc", "Pagevine.abc", "", 1));
    EXPECT_EQ(State(), Expected({"regshell_abc.reg"}));
    TestableRegistrar::RememberType(CDocTypeEntry(".abc", "OtherApp.abc", "", 0));
    EXPECT_EQ(State(), Expected({}, "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\RegShell\\.abc]\n"
                                    "@=\"OtherApp.abc\"\n\"NewCreated\"=dword:00000000\n"));
}

}  // namespace
