// Where the registrar finds the viewer, and Load recognising it by its long path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "reg_scenario.h"
#include "shell_verbs/shell_verb_registrar.h"
#include "shell_verbs/viewer_folder.h"
#include "support/test_support.h"

namespace {

using reg_scenario::Scenario;

// A scratch folder whose name is longer than an 8.3 name, so that a system
// with short names gives it a different short form.
class ViewerFolder {
public:
    // m_path is built from m_scratch, so m_scratch has to stay declared before it. Only the folder
    // is created here; the viewer file appears when a test calls CreateViewer.
    ViewerFolder() : m_path(m_scratch.path() / "pagevine viewer folder") { fs::create_directories(m_path); }
    // The trailing separator belongs to the recorded value, because the file name is appended to
    // it directly.
    std::string Folder() const { return m_path.string() + PV_PATH_SEPARATOR_TEXT; }
    std::string Viewer() const { return Folder() + "Pagevine.exe"; }
    // The content is irrelevant, the file only has to exist. The temporary stream is closed at the
    // end of the statement, so the file is complete on return.
    void CreateViewer() const { std::ofstream(m_path / "Pagevine.exe") << "viewer"; }
    // GetShortPathNameA answers 0 on failure, for example when the file does not exist, and the
    // needed size when the buffer is too small. Both cases give an empty string here, so call
    // CreateViewer first.
    std::string ShortViewer() const {
        char buffer[MAX_PATH + 1] = {};
        DWORD length = GetShortPathNameA(Viewer().c_str(), buffer, sizeof buffer);
        return length && length < sizeof buffer ? std::string(buffer) : std::string();
    }

private:
    TempDir m_scratch;
    fs::path m_path;
};

const char kInstalled[] = "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Installed]\n\"InstalledPath\"=\"@DIR@\"\n";

class ViewerPathTest : public Scenario {};

TEST_F(ViewerPathTest, InstalledFolderHoldingTheViewerGivesItsShortPath) {
    ViewerFolder folder;
    folder.CreateViewer();
    Given({}, kInstalled, {{"DIR", folder.Folder()}});
    // Guards the comparison below: an empty expected path would mean that the system call failed,
    // which says nothing about the registrar.
    ASSERT_FALSE(folder.ShortViewer().empty());
    EXPECT_EQ(CShellVerbRegistrar().GetViewerCommandPath(), folder.ShortViewer());
}

TEST_F(ViewerPathTest, UnusableInstalledPathGivesTheBareFileName) {
    ViewerFolder folder;
    folder.CreateViewer();
    std::string withoutSeparator = folder.Folder();
    // Takes off the final separator, giving the same existing folder in a form the registrar does
    // not accept.
    withoutSeparator.pop_back();
    const std::string cases[] = {
        "",  // no Installed key at all
        "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Installed]\n",
        "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Installed]\n\"InstalledPath\"=\"\"\n",
        "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Installed]\n\"InstalledPath\"=\"@DIR@\"\n",
        "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Installed]\n\"InstalledPath\"=dword:00000001\n",
        // A REG_EXPAND_SZ is not read: only a plain text is.
        "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Installed]\n\"InstalledPath\"=hex(2):41,00\n",
        "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Installed]\n@=\"@FOLDER@\"\n",
    };
    for (const std::string& text : cases) {
        reg_scenario::ClearScope();
        // Each case gets both substitutions, though only some texts use them. @FOLDER@ is the
        // well-formed folder, but it stands in the key's default value and not in InstalledPath,
        // so it must not be picked up.
        Given({}, text, {{"DIR", withoutSeparator}, {"FOLDER", folder.Folder()}});
        EXPECT_EQ(CShellVerbRegistrar().GetViewerCommandPath(), "Pagevine.exe") << text;
    }
}

TEST_F(ViewerPathTest, WindowsFolderEndingWithABackslashIsCompleted) {
    // No such folder here: the long path stays as built, on every build.
    const char kFolder[] = "C:\\No Such Folder\\Pagevine Viewer\\";
    Given({}, kInstalled, {{"DIR", kFolder}});
    // With no such file there is no short form to ask for, so the expected value is plain
    // concatenation of folder and file name.
    EXPECT_EQ(CShellVerbRegistrar().GetViewerCommandPath(), std::string(kFolder) + "Pagevine.exe");
}

TEST_F(ViewerPathTest, FolderWithoutTheViewerGivesTheLongPathAsBuilt) {
    ViewerFolder folder;
    // CreateViewer is left out on purpose: the folder exists but the file does not, so no short
    // path can be had and the long one is the answer.
    Given({}, kInstalled, {{"DIR", folder.Folder()}});
    EXPECT_EQ(CShellVerbRegistrar().GetViewerCommandPath(), folder.Viewer());
}

TEST_F(ViewerPathTest, ChangesAfterConstructionAreNotSeen) {
    ViewerFolder folder;
    Given({}, kInstalled, {{"DIR", folder.Folder()}});
    CShellVerbRegistrar registrar;
    // Emptying the registry after construction shows that the path was read by the constructor. A
    // registrar has to be built anew to notice a changed InstalledPath.
    reg_scenario::ClearScope();
    EXPECT_EQ(registrar.GetViewerCommandPath(), folder.Viewer());
}

TEST_F(ViewerPathTest, LoadRecognisesTheViewerByItsLongPath) {
    ViewerFolder folder;
    folder.CreateViewer();
    // The command is registered with the long path, while the registrar itself may hold the short
    // one for the same existing file. A plain text comparison of the two would miss the type.
    Given({"regshell_abc.reg"},
          "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Installed]\n\"InstalledPath\"=\"@DIR@\"\n"
          "[HKEY_CLASSES_ROOT\\.abc]\n@=\"Pagevine.abc\"\n"
          "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\ReadWithPagevine\\command]\n@=\"@VIEWER@ \\\"%1\\\"\"\n",
          {{"DIR", folder.Folder()}, {"VIEWER", folder.Viewer()}});
    CShellVerbRegistrar registrar;
    registrar.Load();
    ASSERT_EQ(registrar.GetTypes().GetCount(), 1u);
    EXPECT_EQ(registrar.GetTypes().begin()->m_ext, ".abc");
}

// The recorded folder goes into every type's command: it is judged by the
// rules of a folder given to `viewer FOLDER`, and one that breaks them is
// written into no command (the types that run the bare name are still
// found, to be moved or taken off).
TEST_F(ViewerPathTest, RecordedFolderIsJudgedAsAGivenOneAndAnUnusableOneGoesIntoNoCommand) {
    const std::string key = "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Installed]\n";
    // The last two cases differ only in length. 3 + 530 + 1 = 534 characters are already too many
    // to read; 3 + 510 + 1 = 514 can be read, but the command built from them is too long.
    const struct {
        const char* what;
        std::string value;  // the value's line, "@DIR@" the text
        std::string text;
        RecordedViewer::State state;
        // Also VIEWER_FOLDER_FITS when nothing is recorded: a missing value is not a problem, and
        // the bare file name is then used and may be written.
        ViewerFolderProblem problem;
    } cases[] = {
        {"a full folder", "\"InstalledPath\"=\"@DIR@\"\n", "C:\\Apps\\Pagevine\\", RecordedViewer::USABLE,
         VIEWER_FOLDER_FITS},
        {"nothing recorded", "", "", RecordedViewer::NOT_RECORDED, VIEWER_FOLDER_FITS},
        {"relative", "\"InstalledPath\"=\"@DIR@\"\n", "relative\\dir\\", RecordedViewer::UNUSABLE,
         VIEWER_FOLDER_NOT_FULL},
        {"a variable", "\"InstalledPath\"=\"@DIR@\"\n", "C:\\Apps\\%USERPROFILE%\\", RecordedViewer::UNUSABLE,
         VIEWER_FOLDER_HAS_PERCENT},
        {"a quote", "\"InstalledPath\"=\"@DIR@\"\n", "C:\\Program Files\\x\" C:\\Temp\\evil.exe \"\\",
         RecordedViewer::UNUSABLE, VIEWER_FOLDER_HAS_QUOTE},
        {"a line break", "\"InstalledPath\"=hex(1):43,3a,5c,0a,5c,00\n", "", RecordedViewer::UNUSABLE,
         VIEWER_FOLDER_HAS_CONTROL},
        {"no separator at the end", "\"InstalledPath\"=\"@DIR@\"\n", "C:\\Apps\\Pagevine", RecordedViewer::UNUSABLE,
         VIEWER_FOLDER_UNFINISHED},
        // %ProgramFiles%\Pagevine\ as REG_EXPAND_SZ
        {"an expandable text", "\"InstalledPath\"=hex(2):25,50,72,6f,67,72,61,6d,46,69,6c,65,73,25,5c,00\n", "",
         RecordedViewer::UNUSABLE, VIEWER_FOLDER_EXPANDABLE},
        {"a number", "\"InstalledPath\"=dword:00000001\n", "", RecordedViewer::UNUSABLE, VIEWER_FOLDER_NOT_TEXT},
        {"too long to read", "\"InstalledPath\"=\"@DIR@\"\n", "C:\\" + std::string(530, 'f') + "\\",
         RecordedViewer::UNUSABLE, VIEWER_FOLDER_TOO_LONG},
        {"a command too long", "\"InstalledPath\"=\"@DIR@\"\n", "C:\\" + std::string(510, 'f') + "\\",
         RecordedViewer::UNUSABLE, VIEWER_COMMAND_TOO_LONG},
    };
    // One new type is enough, since the question is only whether its command gets written.
    CDocTypeList wanted;
    wanted.AppendCopy(CDocTypeEntry(".abc", "Pagevine.abc"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reg_scenario::ClearScope();
        Given({}, key + c.value, {{"DIR", c.text}});
        const RecordedViewer recorded = ReadRecordedViewer();
        EXPECT_EQ(recorded.state, c.state);
        EXPECT_EQ(recorded.problem, c.problem);
        if (c.state == RecordedViewer::UNUSABLE) {
            EXPECT_EQ(CShellVerbRegistrar().GetViewerCommandPath(), "Pagevine.exe");
        }
        // Taken after Given, so the recorded folder under test is not mistaken for a change made
        // by Update.
        const std::string before = reg_scenario::ReadScope();
        CShellVerbRegistrar registrar;
        // The scope holds no types at this point, so Load finds none and .abc counts as an
        // addition in each case.
        registrar.Load();
        registrar.Update(wanted);
        // The registrar falls back to the bare name when asked for its path, but Update must not
        // write that name for an unusable folder. It reports one failure for the one wanted type
        // instead.
        if (c.state == RecordedViewer::UNUSABLE) {
            EXPECT_EQ(reg_scenario::ReadScope(), before) << "written into the classes";
            EXPECT_EQ(registrar.GetFailures().size(), 1u);
        } else {
            // Only the presence of the command key is checked, because its text differs between
            // the recorded folder and the bare name.
            EXPECT_NE(reg_scenario::ReadScope().find("[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\ReadWithPagevine\\command]"),
                      std::string::npos);
        }
    }
}

}  // namespace
