// pagevine-regshell: lists, sets, adds and removes the document types that
// carry the viewer's shell verb "Read with Pagevine". What a change does is
// the registrar's (src/shell_verbs); this file reads arguments, calls, and
// turns results into text and exit codes: 0 done, 1 not done, 2 bad usage.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/program_line.h"
#include "platform/platform.h"
#include "registry/conversion_notes.h"
#include "registry/registry_error_text.h"
#include "registry/registry_key.h"
#include "registry/registry_wait.h"
#include "shell_verbs/name_index.h"
#include "shell_verbs/registrar_lock.h"
#include "shell_verbs/shell_verb_registrar.h"
#include "shell_verbs/verb_changes.h"
#include "shell_verbs/viewer_folder.h"
#include "type_argument.h"

namespace {

const char kProgram[] = "pagevine-regshell";

const char kUsageLines[] =
    "Usage: pagevine-regshell list\n"
    "  or:  pagevine-regshell set [TYPE]...\n"
    "  or:  pagevine-regshell add TYPE...\n"
    "  or:  pagevine-regshell remove EXT...\n"
    "  or:  pagevine-regshell viewer [FOLDER]\n"
    "Gives document types the viewer's shell verb \"Read with Pagevine\" and\n"
    "takes it away again. The viewer is the Pagevine.exe in the folder named by\n"
    "HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Installed, value InstalledPath. A\n"
    "recorded folder that viewer FOLDER would refuse, one without its final\n"
    "separator and one stored as REG_EXPAND_SZ are named, and nothing is\n"
    "written until viewer FOLDER records a usable one.\n";

// Each command's part of the help, also its own --help, laid out as
// help2man reads it.
const char kListHelp[] =
    "  list       prints the viewer's command path on a line \"viewer: PATH\",\n"
    "             then each type that carries the verb now, one per line, as\n"
    "             a TYPE with its description\n";
const char kSetHelp[] =
    "  set        makes TYPE... exactly the types that carry the verb; with\n"
    "             no TYPE the verb is taken off every type\n";
const char kAddHelp[] = "  add        gives the verb to TYPE... as well\n";
const char kRemoveHelp[] = "  remove     takes the verb off the types with the extensions EXT...\n";
const char kViewerHelp[] =
    "  viewer     prints the folder recorded as the viewer's (InstalledPath)\n"
    "             and the viewer's command path; with FOLDER records that\n"
    "             folder (a separator is added at its end when missing: a\n"
    "             backslash for a folder written with backslashes alone, else\n"
    "             this system's) and moves the verb of every type that carries\n"
    "             it to the viewer there. FOLDER must be a full path and may\n"
    "             not hold a double quote, a % or a control character, and the\n"
    "             verb's command line made of it may not exceed 521 bytes (so\n"
    "             FOLDER about 500), else it could not be read back\n";

const char kTypeHelp[] =
    "\n"
    "TYPE is EXT=PROGID[:FLAG[:DESCRIPTION]]:\n"
    "  EXT          the extension with its leading dot, as .abc; no further\n"
    "               dot, no space and none of \\ / : * ? \" < > |\n"
    "  PROGID       the file type the extension maps to, as Pagevine.abc; no\n"
    "               space, backslash or colon\n"
    "  FLAG         \"new\" when the installer created the type (kept as\n"
    "               NewCreated 1), or nothing\n"
    "  DESCRIPTION  the type's display text: the rest of the argument, colons\n"
    "               included. Without one the type's present text is kept, or\n"
    "               \"abc file\" made up when it has none\n"
    "\n"
    "Neither EXT nor PROGID may hold a control character (line break, tab,\n"
    "...). For example: .abc=Pagevine.abc, .abc=Pagevine.abc:new,\n"
    "\".abc=Pagevine.abc::ABC document\" or \".abc=Pagevine.abc:new:ABC document\".\n"
    "\n"
    "A type that carries the verb already is matched by its extension alone\n"
    "(in any letter case) and left as it is, also when another PROGID is\n"
    "given: remove it first to move it. Every argument is checked before\n"
    "anything is written. After a change the registry is read again and every\n"
    "type that did not come out as asked is named, with the system's reason\n"
    "when a write failed. Types sharing a ProgID share its verb: taking one\n"
    "off leaves the verb to the others.\n";

const char kCommonHelp[] =
    "\n"
    "The verb's command runs the viewer's command path followed by \"%1\"; a\n"
    "path holding a space or tab is written in double quotes.\n"
    "\n"
    "Where Windows has no registry of its own, the registry is the database\n"
    "named by PAGEVINE_REGISTRY, else\n"
    "${XDG_STATE_HOME:-~/.local/state}/pagevine/registry.sqlite3. list and\n"
    "viewer without FOLDER only read it and never make it: where there is\n"
    "none yet, the registry is empty. set, add, remove and viewer FOLDER make\n"
    "it, and its folders, when it is missing.\n"
    "\n"
    "One command at a time changes the registry: each holds a lock for its\n"
    "whole run (on Linux a file beside the registry store) and waits for\n"
    "another's up to PAGEVINE_REGSHELL_WAIT seconds (default 30, at most\n"
    "3600), then gives up, changing nothing; so it does for another program\n"
    "changing the registry's store. Where Windows has no registry of its own\n"
    "each change is one transaction: all of it or, killed, none.\n"
    "\n"
    "Bookkeeping entries of types that do not carry the verb (half written,\n"
    "or for a viewer elsewhere) are named on standard error and left as\n"
    "they are. A removal that a killed run left unfinished is finished by the\n"
    "next set, add, remove or viewer FOLDER; a killed viewer FOLDER is\n"
    "completed by running it again.\n";

const char kExitCodes[] =
    "\n"
    "Exit status:\n"
    "  0  success\n"
    "  1  a type could not be changed, the registry could not be read or\n"
    "     written, or the lock not taken\n"
    "  2  bad usage (nothing written)\n";

void PrintUsage() {
    for (const char* part : {kUsageLines, "\n", kHelpCommandsHeading, kListHelp, kSetHelp, kAddHelp, kRemoveHelp, kViewerHelp, kTypeHelp,
                             kCommonHelp, "\n", kHelpOptionsOfProgram, kExitCodes})
        std::fputs(part, stdout);
}

// A command's name, its usage, its part of the help, whether TYPE is among
// its arguments, and how many it takes.
struct CommandForm {
    const char* name;
    const char* usage;
    const char* help;
    bool takesTypes;
    size_t most;
};
const size_t kAny = static_cast<size_t>(-1);
const CommandForm kCommands[] = {
    {"list", "list", kListHelp, false, 0},
    {"set", "set [TYPE]...", kSetHelp, true, kAny},
    {"add", "add TYPE...", kAddHelp, true, kAny},
    {"remove", "remove EXT...", kRemoveHelp, false, kAny},
    {"viewer", "viewer [FOLDER]", kViewerHelp, false, 1},
};

void PrintCommandHelp(const CommandForm& form) {
    std::printf("Usage: pagevine-regshell %s\n", form.usage);
    std::fputs(form.help, stdout);
    if (form.takesTypes) std::fputs(kTypeHelp, stdout);
    std::fputs(kCommonHelp, stdout);
    std::fputs("\n", stdout);
    std::fputs(kHelpOptionOfCommand, stdout);
    std::fputs(kExitCodes, stdout);
}

// Reads a command's options, which are only --help, into its operands. 0 to
// go on; -1 after printing its help (exit code 0); 2 after refusing the line.
int ReadCommandLine(const CommandForm& form, int argc, char** argv, std::vector<std::string>& operands) {
    const std::vector<CommandOption> options = {{"help", 'h', false}};
    CCommandLine line(kProgram, form.name, options);
    for (int found; (found = line.Next(argc, argv)) != CCommandLine::END;) {
        if (found == CCommandLine::REFUSED) return line.Refuse(line.Problem());
        PrintCommandHelp(form);
        return -1;
    }
    const int first = line.Operands();
    if (form.most != kAny && static_cast<size_t>(argc - first) > form.most)
        return line.RefuseExtra(argc, argv, first + static_cast<int>(form.most), form.name);
    operands.assign(argv + first, argv + argc);
    return 0;
}

int Usage(const std::string& problem) {
    std::fprintf(stderr, "pagevine-regshell: %s\n(see pagevine-regshell --help)\n", problem.c_str());
    return 2;
}

void Note(const std::string& text) { std::fprintf(stderr, "pagevine-regshell: %s\n", text.c_str()); }

// Reads TYPE arguments; rejects malformed ones and extensions given twice.
bool ParseTypes(const std::vector<std::string>& args, CDocTypeList& types, std::string& problem) {
    CNameIndex given;
    for (const std::string& arg : args) {
        CDocTypeEntry type;
        if (!ParseTypeArgument(arg, type, problem)) return false;
        if (given.Contains(type.m_ext)) {
            problem = "extension " + type.m_ext + " given twice";
            return false;
        }
        given.Add(type.m_ext);
        types.AppendCopy(type);
    }
    return true;
}

bool ParseExtensions(const std::vector<std::string>& args, std::vector<std::string>& exts,
                     std::string& problem) {
    for (const std::string& arg : args) {
        if (HasControlCharacter(arg)) {
            problem = "extension \"" + ShowName(arg) +
                      "\" holds a control character (a line break, a tab or the like), which a registry export "
                      "cannot carry";
            return false;
        }
        if (!CShellVerbRegistrar::IsValidExtension(arg)) {
            problem = "malformed extension \"" + arg + "\"";
            return false;
        }
        exts.push_back(arg);
    }
    return true;
}

void NoteKeptTypes(const std::vector<TypeHeldElsewhere>& kept) {
    for (const TypeHeldElsewhere& held : kept)
        Note(held.ext + " carries the verb already as " + held.currentProgId + "; left as it is");
}

// Why a registry call failed, in words.
std::string Reason(LONG error) { return RegistryErrorText(error); }

std::string Location() {
    char location[MAX_PATH * 4] = {};
    PvRegistryLocation(location, sizeof location);
    return location;
}

// Tells what opening the registry for writing did to a store of an older
// version, or why it did not convert it.
void NoteConversion(LONG error) {
    const std::vector<std::string> notes = TakeConversionNotes();
    if (notes.empty()) return;
    Note("the registry " + Location() + " was of an older version" +
         (error == ERROR_REGISTRY_CORRUPT ? " and is left as it is:" : "; converting it to this one,"));
    for (const std::string& note : notes) std::fprintf(stderr, "  %s\n", note.c_str());
}

// Nonzero after naming the problem when the registry cannot be read or,
// with `write`, written. A missing registry (Linux: no store yet) is made by
// a command that writes, and is an empty one to a command that only reads,
// as a new Windows' registry holds none of ours.
int CheckRegistry(bool write) {
    LONG readable = ProbeRegistry(FALSE);
    if (!write && readable == ERROR_PATH_NOT_FOUND) return 0;
    if (write && readable == ERROR_PATH_NOT_FOUND) readable = ERROR_SUCCESS;
    const LONG error = readable == ERROR_SUCCESS && write ? ProbeRegistry(TRUE) : readable;
    NoteConversion(error);
    if (error == ERROR_SUCCESS) return 0;
    Note(std::string(readable == ERROR_SUCCESS ? "cannot write the registry " : "cannot read the registry ") +
         Location() + ": " + Reason(error));
    return 1;
}

// 1 after naming the registry and the reason when a read failed for another
// reason than that nothing was there; 0 otherwise.
int CheckReads(LONG error) {
    if (error == ERROR_SUCCESS) return 0;
    Note("cannot read the registry " + Location() + ": " + Reason(error) + "; nothing was changed");
    return 1;
}

// What failed for `ext` in the change, as ": reason", or nothing.
std::string FailureOf(const std::vector<CShellVerbRegistrar::TypeFailure>& failures, const std::string& ext) {
    for (const CShellVerbRegistrar::TypeFailure& failure : failures)
        if (failure.ext == ext) return ": " + Reason(failure.error);
    return std::string();
}

// Names what the registry, read back after a change, still lacks. 0 when
// nothing, 1 otherwise.
int Confirm(const VerbShortfall& shortfall, const std::vector<CShellVerbRegistrar::TypeFailure>& failures) {
    if (shortfall.readError != ERROR_SUCCESS) {
        Note("cannot read the registry " + Location() + " back: " + Reason(shortfall.readError));
        return 1;
    }
    for (const CDocTypeEntry& type : shortfall.notGiven)
        Note(type.m_ext + ": the verb could not be given to " + type.m_progId + FailureOf(failures, type.m_ext));
    for (const std::string& ext : shortfall.notTaken)
        Note(ext + ": the verb could not be taken off" + FailureOf(failures, ext));
    return shortfall.IsEmpty() ? 0 : 1;
}

// How long a command waits for another's lock and for the registry's own;
// read once, before anything else.
DWORD g_waitMs = 0;

// Takes the registry's lock for the command. 0 when taken; 1 after saying
// why when it was not. A command that only reads goes on without the lock
// when it cannot open it (one who may read the store may not be able to
// make the lock file), but not past another command holding it. The lock
// lives beside the store: where there is none yet, a command that writes
// makes it first (a new store is made whole under a name of its own, so
// that touches nobody's).
// The registry's own lock, taken after this one, waits only for what is left
// of the one bound.
int TakeLock(CRegistrarLock& lock, bool write) {
    const CRegistryWaitDeadline deadline(g_waitMs);
    CRegistrarLock::Result result = lock.Take(deadline.Left());
    const bool noStore = lock.Error() == ERROR_FILE_NOT_FOUND || lock.Error() == ERROR_PATH_NOT_FOUND;
    if (result == CRegistrarLock::LOCK_FAILED && write && noStore) {
        if (int failed = CheckRegistry(true)) return failed;
        result = lock.Take(deadline.Left());
    }
    switch (result) {
        case CRegistrarLock::LOCK_TAKEN:
            PvRegistrySetBusyWait(deadline.Left());
            return 0;
        case CRegistrarLock::LOCK_TIMED_OUT:
            Note("another pagevine-regshell has been working on the registry " + Location() + " for " +
                 std::to_string(g_waitMs / 1000) + " seconds and still is; nothing was " +
                 (write ? "changed" : "read") + ", try again when it is done");
            return 1;
        case CRegistrarLock::LOCK_FAILED:
            break;
    }
    if (!write) return 0;
    Note("cannot take the lock of the registry " + Location() + ": " + Reason(static_cast<LONG>(lock.Error())));
    return 1;
}

// Takes the lock and checks the registry for a command that only reads.
int OpenForReading(CRegistrarLock& lock) {
    if (int failed = CheckRegistry(false)) return failed;
    return TakeLock(lock, false);
}

int NothingWritten(LONG error) {
    Note("cannot write the registry " + Location() + ": " + Reason(error) + "; nothing was changed");
    return 1;
}

// Runs `body`, a command that changes the registry, under the lock and, where
// the registry takes one (Linux), as one transaction: a killed command leaves
// nothing of its own, and the store syncs once instead of once per call.
// `body` returns the exit code and clears its argument when it read what it
// could not and wrote nothing; what it leaves in `done` is printed once the
// change is in the registry, never for a change that could not be kept.
template <typename Body>
int RunChange(Body body, const std::string* done = nullptr) {
    // A store that is no registry at all is named before the lock file is
    // made beside it. Reading waits for no writer and converts nothing.
    const LONG readable = ProbeRegistry(FALSE);
    if (readable != ERROR_SUCCESS && readable != ERROR_PATH_NOT_FOUND) return CheckRegistry(false);
    CRegistrarLock lock;
    if (int failed = TakeLock(lock, true)) return failed;
    if (int failed = CheckRegistry(true)) return failed;
    const LONG batch = PvRegistryBeginBatch();
    if (batch != ERROR_SUCCESS && batch != ERROR_NOT_SUPPORTED) return NothingWritten(batch);
    bool keep = true;
    const int result = body(keep);
    const LONG ended = batch == ERROR_SUCCESS ? PvRegistryEndBatch(keep ? TRUE : FALSE) : ERROR_SUCCESS;
    if (ended != ERROR_SUCCESS) return NothingWritten(ended);
    if (done && keep) std::fputs(done->c_str(), stdout);
    return result;
}

// The words that name the recorded folder, shown as recorded.
std::string RecordedFolderName(const RecordedViewer& recorded) {
    std::string name = "the viewer's folder recorded as InstalledPath";
    return recorded.folder.empty() ? name : name + ", \"" + ShowName(recorded.folder) + "\",";
}

// What is wrong with a viewer folder, after the words that name it.
std::string FolderProblemText(ViewerFolderProblem problem) {
    const std::string limit = std::to_string(CRegistryKey::MAX_TEXT_LENGTH);
    switch (problem) {
        case VIEWER_FOLDER_FITS: break;
        case VIEWER_FOLDER_TOO_LONG: return " is longer than " + limit + " bytes: it could not be read back";
        case VIEWER_COMMAND_TOO_LONG:
            return " is too long: the verb's command line made of it would exceed " + limit +
                   " bytes and could not be read back";
        case VIEWER_FOLDER_HAS_QUOTE:
            return " holds a double quote, which would end the quoted path in the verb's command";
        case VIEWER_FOLDER_HAS_CONTROL: return " holds a control character (a line break, a tab or the like)";
        case VIEWER_FOLDER_HAS_PERCENT: return " holds a %, which the shell would replace in the verb's command";
        case VIEWER_FOLDER_NOT_FULL: return " is not a full path (/..., X:\\... or \\\\server\\...)";
        case VIEWER_FOLDER_UNFINISHED: return " does not end with a backslash (or /), and is not completed";
        case VIEWER_FOLDER_EXPANDABLE:
            return " is stored as REG_EXPAND_SZ, whose %...% the shell would expand for each user: the registrar "
                   "takes a plain text (REG_SZ) only";
        case VIEWER_FOLDER_NOT_TEXT: return " is not a text (REG_SZ)";
    }
    return std::string();
}

// 1 after naming it when the folder recorded as the viewer's cannot go into
// the verb's command, or cannot be read; 0 when it can, or none is recorded.
int CheckRecordedViewer(const char* nothingDone) {
    const RecordedViewer recorded = ReadRecordedViewer();
    if (recorded.state == RecordedViewer::UNREADABLE) {
        Note("cannot read the registry " + Location() + ": " + Reason(recorded.error) + "; " + nothingDone);
        return 1;
    }
    if (recorded.state != RecordedViewer::UNUSABLE) return 0;
    Note(RecordedFolderName(recorded) + FolderProblemText(recorded.problem) + "; " + nothingDone +
         " (pagevine-regshell viewer FOLDER records a usable one)");
    return 1;
}

// Names the bookkeeping entries that Load did not take: of the extensions
// a command named (`asked`), or every one. 1 when one asked for is half
// written, 0 otherwise.
int NoteEntries(const std::vector<EntryReport>& entries, bool asked) {
    int result = 0;
    for (const EntryReport& entry : entries) {
        const std::string& name = entry.ext;
        switch (entry.state) {
            case CShellVerbRegistrar::ENTRY_MISSING:
                if (asked) Note(name + " does not carry the verb");
                break;
            case CShellVerbRegistrar::ENTRY_HALF_WRITTEN:
                Note(name + ": its bookkeeping entry is only half written (no ProgID or no NewCreated); "
                            "left as it is, add the type again to complete it");
                result = asked ? 1 : 0;
                break;
            case CShellVerbRegistrar::ENTRY_REMOVING:
                Note(name + ": its removal was left unfinished by an earlier run" +
                     (asked ? "" : "; set, add or remove finishes it"));
                break;
            case CShellVerbRegistrar::ENTRY_WITHOUT_VERB:
                Note(name + (asked ? " does not carry the verb; its bookkeeping entry" : ": bookkeeping entry") +
                     " is left as it is (the verb is gone or runs another viewer)");
                break;
            case CShellVerbRegistrar::ENTRY_CARRIES_VERB:
                break;
        }
    }
    return result;
}

// The type with the description its ProgID shows, which the registrar's
// bookkeeping does not keep.
CDocTypeEntry Described(const CDocTypeEntry& type) {
    CDocTypeEntry described(type);
    std::string text;
    if (CRegistryKey(HKEY_CLASSES_ROOT, type.m_progId).ReadDefault(text)) described.m_description = text;
    return described;
}

int List() {
    CRegistrarLock lock;
    if (int failed = OpenForReading(lock)) return failed;
    if (int failed = CheckRecordedViewer("nothing was read")) return failed;
    CShellVerbRegistrar registrar;
    registrar.Load();
    if (int failed = CheckReads(registrar.GetReadError())) return failed;
    std::printf("viewer: %s\n", registrar.GetViewerCommandPath().c_str());
    for (const CDocTypeEntry& type : registrar.GetTypes())
        std::printf("%s\n", ShowName(FormatTypeArgument(Described(type))).c_str());
    NoteEntries(ReadEntryStates(registrar, {}), false);
    return CheckReads(registrar.GetReadError());
}

int Set(const std::vector<std::string>& args) {
    CDocTypeList wanted;
    std::string problem;
    if (!ParseTypes(args, wanted, problem)) return Usage(problem);
    return RunChange([&](bool& keep) {
        if (int failed = CheckRecordedViewer("nothing was changed")) return failed;
        const VerbChange change = SetTypes(wanted);
        keep = change.readError == ERROR_SUCCESS;
        if (int failed = CheckReads(change.readError)) return failed;
        NoteKeptTypes(change.kept);
        return Confirm(change.shortfall, change.failures);
    });
}

int Add(const std::vector<std::string>& args) {
    CDocTypeList added;
    std::string problem;
    if (args.empty()) return Usage("add needs at least one TYPE");
    if (!ParseTypes(args, added, problem)) return Usage(problem);
    return RunChange([&](bool& keep) {
        if (int failed = CheckRecordedViewer("nothing was changed")) return failed;
        const VerbChange change = AddTypes(added);
        keep = change.readError == ERROR_SUCCESS;
        if (int failed = CheckReads(change.readError)) return failed;
        NoteKeptTypes(change.kept);
        return Confirm(change.shortfall, change.failures);
    });
}

int Remove(const std::vector<std::string>& args) {
    std::vector<std::string> exts;
    std::string problem;
    if (args.empty()) return Usage("remove needs at least one EXT");
    if (!ParseExtensions(args, exts, problem)) return Usage(problem);
    return RunChange([&](bool& keep) {
        if (int failed = CheckRecordedViewer("nothing was changed")) return failed;
        const VerbChange change = RemoveTypes(exts);
        keep = change.readError == ERROR_SUCCESS;
        const int halfWritten = NoteEntries(change.entries, true);
        if (int failed = CheckReads(change.readError)) return failed;
        const int confirmed = Confirm(change.shortfall, change.failures);
        return confirmed ? confirmed : halfWritten;
    });
}

int ShowViewer() {
    CRegistrarLock lock;
    if (int failed = OpenForReading(lock)) return failed;
    const RecordedViewer recorded = ReadRecordedViewer();
    if (int failed = CheckReads(recorded.error)) return failed;
    if (recorded.state == RecordedViewer::NOT_RECORDED) std::printf("folder: (not recorded)\n");
    else std::printf("folder: %s\n", ShowName(recorded.folder).c_str());
    if (recorded.state == RecordedViewer::UNUSABLE) {
        Note(RecordedFolderName(recorded) + FolderProblemText(recorded.problem) +
             "; no type is given the verb until pagevine-regshell viewer FOLDER records a usable one");
        return 1;
    }
    std::printf("viewer: %s\n", CShellVerbRegistrar().GetViewerCommandPath().c_str());
    return 0;
}

int Viewer(const std::vector<std::string>& args) {
    if (args.size() > 1) return Usage("viewer takes at most one FOLDER");
    if (args.size() == 1 && args[0].empty()) return Usage("the viewer's FOLDER is empty");
    if (args.empty()) return ShowViewer();
    // The folder becomes part of the verb's command line: a control
    // character would not survive an export, a % would be replaced by the
    // shell as the document is, and a relative folder would depend on where
    // the shell happens to be.
    const std::string& folder = args[0];
    const ViewerFolderProblem problem = CheckViewerFolder(folder);
    if (problem != VIEWER_FOLDER_FITS) {
        const bool shown = problem == VIEWER_FOLDER_HAS_CONTROL || problem == VIEWER_FOLDER_HAS_PERCENT ||
                           problem == VIEWER_FOLDER_NOT_FULL;
        return Usage("the viewer's FOLDER" + (shown ? " \"" + ShowName(folder) + "\"" : std::string()) +
                     FolderProblemText(problem));
    }
    std::string done;
    return RunChange([&](bool& keep) {
        const RecordedViewer recorded = ReadRecordedViewer();
        if (recorded.state == RecordedViewer::UNUSABLE)
            Note(RecordedFolderName(recorded) + FolderProblemText(recorded.problem) + "; replaced");
        const ViewerMove move = MoveViewer(folder);
        keep = move.error == ERROR_SUCCESS;
        if (move.error != ERROR_SUCCESS) {
            Note("cannot move the viewer to " + folder + ": the registry " + Location() + ": " +
                 Reason(move.error) + "; nothing was changed");
            return 1;
        }
        done = "viewer: " + move.commandPath + "\n";
        return Confirm(move.shortfall, move.failures);
    }, &done);
}

}  // namespace

int main(int argc, char** argv) {
    PvRemoveFilesOnSignals();
    const ProgramLine read = ReadProgramLine(kProgram, argc, argv);
    if (read.what == ProgramLine::REFUSED) return read.exitCode;
    if (read.what == ProgramLine::HELP) {
        PrintUsage();
        return 0;
    }
    if (read.what == ProgramLine::VERSION) {
        PrintVersion(kProgram);
        return 0;
    }
    const std::string command = argv[read.command];
    const CommandForm* form = nullptr;
    for (const CommandForm& each : kCommands)
        if (command == each.name) form = &each;
    if (!form) return Usage("unknown command \"" + ShowName(command) + "\"");
    // The command's own arguments, its name standing first as a program's.
    std::vector<std::string> args;
    if (int done = ReadCommandLine(*form, argc - read.command, argv + read.command, args)) return done < 0 ? 0 : done;
    std::string problem;
    if (!ReadRegistryWait(g_waitMs, problem)) return Usage(problem);
    PvRegistrySetBusyWait(g_waitMs);
    if (command == "list") return List();
    if (command == "set") return Set(args);
    if (command == "add") return Add(args);
    if (command == "remove") return Remove(args);
    return Viewer(args);
}
