// Taking the viewer's verb off one type, and forgetting the type.
#include <gtest/gtest.h>

#include <string>

#include "reg_scenario.h"
#include "support/registrar_seam.h"
#include "shell_verbs/shell_verb_registrar.h"

namespace {

using reg_scenario::Scenario;

// A macro rather than a constant, because the rows below join it to neighbouring string literals,
// which the compiler does only for literals.
#define OVERRIDE                                                                      \
    "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.abc]\n" \
    "\"Application\"=\"other.exe\"\n"

// other_program_xyz.reg without its icon.
const char kXyzWithoutIcon[] =
    "[HKEY_CLASSES_ROOT\\.xyz]\n@=\"xyzfile\"\n[HKEY_CLASSES_ROOT\\xyzfile]\n@=\"XYZ Document\"\n"
    "[HKEY_CLASSES_ROOT\\xyzfile\\shell]\n@=\"open\"\n"
    "[HKEY_CLASSES_ROOT\\xyzfile\\shell\\open\\command]\n@=\"C:\\\\Tools\\\\xyzedit.exe \\\"%1\\\"\"\n";

class RemoveVerbTest : public Scenario {};

// Removal works from the inside out. The viewer's verb goes first, then an empty icon or one of
// the viewer's, then shell and the ProgID key if nothing of others needs them. The extension key
// goes last, and only while it maps exactly to the record's ProgID, has no subkey and the ProgID
// is of the viewer's own naming. A program chosen by the user keeps the ProgID and extension keys,
// but not the verb.
TEST_F(RemoveVerbTest, Cases) {
    const struct {
        const char* name;
        const char* fixture;  // a fixture file, or ""
        const char* extra;    // more state
        CDocTypeEntry type;
        // A null pointer means the state of other_program_xyz.reg unchanged; any other text is
        // everything that may be left.
        const char* after;
    } cases[] = {
        {"our own type goes entirely, extension key included", "verb_abc.reg", "", {".abc", "Pagevine.abc"}, ""},
        {"other verbs keep the shell and ProgID keys", "verb_abc.reg",
         "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell]\n@=\"open\"\n"
         "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\open\\command]\n@=\"other.exe %1\"\n",
         {".abc", "Pagevine.abc"},
         "[HKEY_CLASSES_ROOT\\.abc]\n@=\"Pagevine.abc\"\n[HKEY_CLASSES_ROOT\\Pagevine.abc]\n@=\"abc file\"\n"
         "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell]\n@=\"open\"\n"
         "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\open\\command]\n@=\"other.exe %1\"\n"},
        {"another program's icon keeps the ProgID and extension keys", "verb_abc.reg",
         "[HKEY_CLASSES_ROOT\\Pagevine.abc\\DefaultIcon]\n@=\"C:\\\\Tools\\\\other.exe,2\"\n", {".abc", "Pagevine.abc"},
         "[HKEY_CLASSES_ROOT\\.abc]\n@=\"Pagevine.abc\"\n[HKEY_CLASSES_ROOT\\Pagevine.abc]\n@=\"abc file\"\n"
         "[HKEY_CLASSES_ROOT\\Pagevine.abc\\DefaultIcon]\n@=\"C:\\\\Tools\\\\other.exe,2\"\n"},
        {"an empty icon goes", "verb_abc.reg", "[HKEY_CLASSES_ROOT\\Pagevine.abc\\DefaultIcon]\n@=\"\"\n",
         {".abc", "Pagevine.abc"}, ""},
        {"a program the user chose keeps the ProgID and extension keys; shell goes with its value", "verb_abc.reg",
         OVERRIDE "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell]\n@=\"ReadWithPagevine\"\n",
         {".abc", "Pagevine.abc"},
         "[HKEY_CLASSES_ROOT\\.abc]\n@=\"Pagevine.abc\"\n[HKEY_CLASSES_ROOT\\Pagevine.abc]\n@=\"abc file\"\n" OVERRIDE},
        {"with a program chosen the verb key stays while it has a subkey", "verb_abc.reg",
         OVERRIDE "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\ReadWithPagevine\\other]\n", {".abc", "Pagevine.abc"},
         "[HKEY_CLASSES_ROOT\\.abc]\n@=\"Pagevine.abc\"\n[HKEY_CLASSES_ROOT\\Pagevine.abc]\n@=\"abc file\"\n"
         "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\ReadWithPagevine]\n@=\"Read with Pagevine\"\n"
         "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\ReadWithPagevine\\other]\n" OVERRIDE},
        {"a program the user chose and another program's verb: only the viewer's verb goes", "verb_abc.reg",
         OVERRIDE "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\open\\command]\n@=\"other.exe %1\"\n",
         {".abc", "Pagevine.abc"},
         "[HKEY_CLASSES_ROOT\\.abc]\n@=\"Pagevine.abc\"\n[HKEY_CLASSES_ROOT\\Pagevine.abc]\n@=\"abc file\"\n"
         "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\open\\command]\n@=\"other.exe %1\"\n" OVERRIDE},
        {"an empty Application value is no choice", "verb_abc.reg",
         "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.abc]\n"
         "\"Application\"=\"\"\n",
         {".abc", "Pagevine.abc"},
         "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.abc]\n"
         "\"Application\"=\"\"\n"},
        {"an extension key with a subkey stays", "verb_abc.reg", "[HKEY_CLASSES_ROOT\\.abc\\ShellNew]\n",
         {".abc", "Pagevine.abc"}, "[HKEY_CLASSES_ROOT\\.abc]\n@=\"Pagevine.abc\"\n[HKEY_CLASSES_ROOT\\.abc\\ShellNew]\n"},
        {"an extension mapped in other letters than the record's ProgID stays", "verb_abc.reg",
         "[HKEY_CLASSES_ROOT\\.abc]\n@=\"PAGEVINE.ABC\"\n", {".abc", "Pagevine.abc"},
         "[HKEY_CLASSES_ROOT\\.abc]\n@=\"PAGEVINE.ABC\"\n"},
        {"an extension with an empty value is no ProgID of ours and stays", "", "[HKEY_CLASSES_ROOT\\.abc]\n@=\"\"\n",
         {".abc", "Pagevine.abc"}, "[HKEY_CLASSES_ROOT\\.abc]\n@=\"\"\n"},
        {"an extension of another program's naming stays", "",
         "[HKEY_CLASSES_ROOT\\.abc]\n@=\"OtherApp.abc\"\n", {".abc", "OtherApp.abc"},
         "[HKEY_CLASSES_ROOT\\.abc]\n@=\"OtherApp.abc\"\n"},
        {"another program's type keeps all but the verb", "other_program_xyz.reg",
         "[HKEY_CLASSES_ROOT\\xyzfile\\shell\\ReadWithPagevine]\n@=\"Read with Pagevine\"\n"
         "[HKEY_CLASSES_ROOT\\xyzfile\\shell\\ReadWithPagevine\\command]\n@=\"Pagevine.exe \\\"%1\\\"\"\n",
         {".xyz", "xyzfile"}, nullptr},
        {"a type that never had the verb is left alone", "other_program_xyz.reg", "", {".xyz", "xyzfile"}, nullptr},
    };
    for (const auto& c : cases) {
        reg_scenario::ClearScope();
        if (*c.fixture) Given({c.fixture}, c.extra);
        else Given({}, c.extra);
        const std::string expected = c.after ? Expected({}, c.after) : Expected({"other_program_xyz.reg"});
        // Success is expected in every row, including the one where the type never had the verb:
        // having nothing to remove is no error.
        EXPECT_TRUE(TestableRegistrar().RemoveVerb(c.type)) << c.name;
        EXPECT_EQ(State(), expected) << c.name;
    }
}

// The value is too long to be read back, so it cannot be compared with the record's ProgID. Unlike
// a readable mapping to something else, which keeps the key, this one does not hold the key back,
// and everything of the type goes.
TEST_F(RemoveVerbTest, ExtensionWhoseValueCannotBeReadGoesWhenWithoutSubkeys) {
    Given({"verb_abc.reg"}, "[HKEY_CLASSES_ROOT\\.abc]\n@=\"@LONG@\"\n", {{"LONG", std::string(600, 'x')}});
    EXPECT_TRUE(TestableRegistrar().RemoveVerb(CDocTypeEntry(".abc", "Pagevine.abc")));
    EXPECT_EQ(State(), Expected({}, ""));
}

TEST_F(RemoveVerbTest, ExtensionValueStoredAsBinaryIsReadUpToItsBytes) {
    // No terminating zero is stored: nothing past the value's bytes may
    // decide whether the extension key goes.
    const struct {
        const char* value;
        const char* after;
    } cases[] = {
        {"hex:50,61,67,65,76,69,6e,65,2e,61,62,63", ""},  // "Pagevine.abc"
        {"hex:50,61,67,65,76,69,6e,65,2e,61,62", "[HKEY_CLASSES_ROOT\\.abc]\n@=hex:50,61,67,65,76,69,6e,65,2e,61,62\n"},
    };
    for (const auto& c : cases) {
        reg_scenario::ClearScope();
        // The second value is the first without its last byte. It has 11 bytes against the 12 of
        // the ProgID, so it must count as a different mapping and keep the extension key. A reader
        // relying on a terminating zero could pick up a stray byte behind the value and decide
        // otherwise.
        Given({"verb_abc.reg"}, std::string("[HKEY_CLASSES_ROOT\\.abc]\n@=") + c.value + "\n");
        EXPECT_TRUE(TestableRegistrar().RemoveVerb(CDocTypeEntry(".abc", "Pagevine.abc")));
        EXPECT_EQ(State(), Expected({}, c.after)) << c.value;
    }
}

// The icon is judged even when there is no verb to remove. The third text names the viewer in
// another folder and in capitals and still counts as the viewer's. The open verb keeps the ProgID,
// so the rest of the other program's type has to survive.
TEST_F(RemoveVerbTest, TypeWithoutVerbLosesOnlyAnEmptyOrViewerIcon) {
    for (const char* icon : {"", "Pagevine.exe,1", "C:\\\\OLD\\\\PAGEVINE.EXE,0"}) {
        reg_scenario::ClearScope();
        // The added value takes the place of the icon that the fixture brings along. The icon text
        // is inserted into REGEDIT4 as it stands, which is why its backslashes are still doubled
        // after the C++ escapes are resolved.
        Given({"other_program_xyz.reg"}, std::string("[HKEY_CLASSES_ROOT\\xyzfile\\DefaultIcon]\n@=\"") + icon + "\"\n");
        EXPECT_TRUE(TestableRegistrar().RemoveVerb(CDocTypeEntry(".xyz", "xyzfile")));
        EXPECT_EQ(State(), Expected({}, kXyzWithoutIcon)) << icon;
    }
}

// RemoveVerb reports success for these records, where AddVerb reports failure, but neither may
// touch a key. The bookkeeping entries are part of the state because ForgetType builds its key
// name from the extension: an empty one would name RegShell itself, and deleting that would lose
// all remembered types.
TEST_F(RemoveVerbTest, MalformedRecordsDeleteNothing) {
    Given({"verb_abc.reg", "regshell_abc.reg", "regshell_abd.reg", "other_program_xyz.reg"});
    const std::string before = State();
    const CDocTypeEntry records[] = {
        CDocTypeEntry(".abc", ""),          CDocTypeEntry("", "Pagevine.abc"),
        CDocTypeEntry("", ""),              CDocTypeEntry(".abc", "xyzfile\\shell"),
        CDocTypeEntry("abc", "Pagevine.abc"),
    };
    for (const CDocTypeEntry& type : records) {
        EXPECT_TRUE(TestableRegistrar().RemoveVerb(type)) << type.m_ext << "=" << type.m_progId;
        TestableRegistrar::ForgetType(type);
        EXPECT_EQ(State(), before) << type.m_ext << "=" << type.m_progId;
    }
}

class ForgetTypeTest : public Scenario {};

// The extension alone selects the entry, in any letter case; the ProgID in the record plays no
// part. RegShell stays because .abd is still under it.
TEST_F(ForgetTypeTest, OneOfSeveralLeavesTheOthers) {
    Given({"regshell_abc.reg", "regshell_abd.reg"});
    TestableRegistrar::ForgetType(CDocTypeEntry(".ABC", "whatever"));
    EXPECT_EQ(State(), Expected({"regshell_abd.reg"}));
}

// Subkeys decide whether a parent key may go, values do not: Note and Version disappear together
// with RegShell and Pagevine once .abc was the last subkey. The entry itself is deleted with
// whatever lies below it, here Sub.
TEST_F(ForgetTypeTest, LastTypeTakesRegShellAndEmptyParentsWithTheirValues) {
    Given({"regshell_abc.reg"}, "[HKEY_LOCAL_MACHINE\\Software\\Pagevine]\n\"Version\"=\"1.0\"\n"
                                "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\RegShell]\n\"Note\"=\"x\"\n"
                                "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\RegShell\\.abc\\Sub]\n\"y\"=\"z\"\n");
    TestableRegistrar::ForgetType(CDocTypeEntry(".abc", "Pagevine.abc"));
    EXPECT_EQ(State(), Expected({}, ""));
    // HKEY_LOCAL_MACHINE\Software itself stays: the next type can be remembered.
    TestableRegistrar::RememberType(CDocTypeEntry(".abc", "Pagevine.abc", "", 1));
    EXPECT_EQ(State(), Expected({"regshell_abc.reg"}));
}

// The upward clean-up stops at the first key that still has a subkey. RegShell is empty and goes,
// but Installed keeps the Pagevine key and has to keep its own value.
TEST_F(ForgetTypeTest, LastTypeLeavesThePagevineKeyWhileItHasOtherSubkeys) {
    Given({"regshell_abc.reg"}, "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Installed]\n\"InstalledPath\"=\"x\"\n");
    TestableRegistrar::ForgetType(CDocTypeEntry(".abc", "Pagevine.abc"));
    EXPECT_EQ(State(), Expected({}, "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Installed]\n\"InstalledPath\"=\"x\"\n"));
}

}  // namespace
