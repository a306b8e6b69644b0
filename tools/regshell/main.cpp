// pagevine-regshell: lists, sets, adds and removes the document types that
// carry the viewer's shell verb "Read with Pagevine". What a change does is
// the registrar's (src/shell_verbs); this file reads arguments, calls, and
// turns results into text and exit codes: 0 done, 1 not done, 2 bad usage.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "shell_verbs/shell_verb_registrar.h"
#include "shell_verbs/verb_changes.h"
#include "type_argument.h"

namespace {

const char kUsage[] =
    "usage: pagevine-regshell list\n"
    "       pagevine-regshell set [TYPE...]\n"
    "       pagevine-regshell add TYPE...\n"
    "       pagevine-regshell remove EXT...\n"
    "       pagevine-regshell viewer [FOLDER]\n"
    "\n"
    "Gives document types the viewer's shell verb \"Read with Pagevine\" and\n"
    "takes it away again. The viewer is the Pagevine.exe in the folder named by\n"
    "HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Installed, value InstalledPath.\n"
    "\n"
    "list     prints the viewer's command path on a line \"viewer: PATH\", then\n"
    "         each type that carries the verb now, one per line, as a TYPE\n"
    "set      makes TYPE... exactly the types that carry the verb; with no\n"
    "         TYPE the verb is taken off every type\n"
    "add      gives the verb to TYPE... as well\n"
    "remove   takes the verb off the types with the extensions EXT...\n"
    "viewer   prints the folder recorded as the viewer's (InstalledPath) and\n"
    "         the viewer's command path; with FOLDER records that folder\n"
    "         (a separator is added at its end when missing) and moves the\n"
    "         verb of every type that carries it to the viewer there\n"
    "\n"
    "TYPE is EXT=PROGID[:FLAG[:DESCRIPTION]]\n"
    "  EXT          the extension with its leading dot, as .abc; no further\n"
    "               dot, no space and none of \\ / : * ? \" < > |\n"
    "  PROGID       the file type the extension maps to, as Pagevine.abc; no\n"
    "               space, backslash or colon\n"
    "  FLAG         \"new\" when the installer created the type (kept as\n"
    "               NewCreated 1), or nothing\n"
    "  DESCRIPTION  the type's display text: the rest of the argument, colons\n"
    "               included. Without one the type's present text is kept, or\n"
    "               \"abc file\" made up when it has none\n"
    "  e.g. .abc=Pagevine.abc   .abc=Pagevine.abc:new\n"
    "       \".abc=Pagevine.abc::ABC document\"   \".abc=Pagevine.abc:new:ABC document\"\n"
    "\n"
    "A type that carries the verb already is matched by its extension alone\n"
    "(in any letter case) and left as it is, also when another PROGID is\n"
    "given: remove it first to move it. Every argument is checked before\n"
    "anything is written. After a change the registry is read again and every\n"
    "type that did not come out as asked is named.\n"
    "\n"
    "Bookkeeping entries of types that do not carry the verb (half written,\n"
    "or for a viewer elsewhere) are named on standard error and left as\n"
    "they are. A removal that a killed run left unfinished is finished by the\n"
    "next set, add, remove or viewer FOLDER.\n"
    "\n"
    "-h, --help prints this text. Exit codes: 0 success, 1 a type could not be\n"
    "changed or the registry could not be read or written, 2 bad usage\n"
    "(nothing written).\n";

int Usage(const std::string& problem) {
    std::fprintf(stderr, "pagevine-regshell: %s\n(see pagevine-regshell --help)\n", problem.c_str());
    return 2;
}

void Note(const std::string& text) { std::fprintf(stderr, "pagevine-regshell: %s\n", text.c_str()); }

// Reads TYPE arguments; rejects malformed ones and extensions given twice.
bool ParseTypes(const std::vector<std::string>& args, CDocTypeList& types, std::string& problem) {
    for (const std::string& arg : args) {
        CDocTypeEntry type;
        if (!ParseTypeArgument(arg, type, problem)) return false;
        if (FindTypeByExt(types, type.m_ext)) {
            problem = "extension " + type.m_ext + " given twice";
            return false;
        }
        types.AppendCopy(type);
    }
    return true;
}

bool ParseExtensions(const std::vector<std::string>& args, std::vector<std::string>& exts,
                     std::string& problem) {
    for (const std::string& arg : args) {
        if (!CShellVerbRegistrar::IsValidExtension(arg)) {
            problem = "malformed extension \"" + arg + "\"";
            return false;
        }
        exts.push_back(arg);
    }
    return true;
}

void NoteKeptTypes(const CDocTypeList& current, const CDocTypeList& wanted) {
    for (const TypeHeldElsewhere& held : FindTypesHeldElsewhere(current, wanted))
        Note(held.ext + " carries the verb already as " + held.currentProgId + "; left as it is");
}

// Reads the registry again: every type of `wanted` must carry the verb and
// every extension of `dropped` must not. 0 when so, 1 otherwise.
int Confirm(const CDocTypeList& wanted, const std::vector<std::string>& dropped) {
    const VerbShortfall shortfall = CheckVerbs(wanted, dropped);
    for (const CDocTypeEntry& type : shortfall.notGiven)
        Note(type.m_ext + ": the verb could not be given to " + type.m_progId);
    for (const std::string& ext : shortfall.notTaken) Note(ext + ": the verb could not be taken off");
    return shortfall.IsEmpty() ? 0 : 1;
}

// Why a registry call failed, in words.
std::string Reason(LONG error) {
    switch (error) {
        case ERROR_ACCESS_DENIED: return "access denied";
        case ERROR_CANTOPEN: return "it cannot be opened (a folder, or below a file?)";
        case ERROR_BADDB: return "it is not a registry (another program's file, or damaged)";
        case ERROR_DISK_FULL: return "the disk is full";
        case ERROR_NOT_ENOUGH_MEMORY: return "out of memory";
        case ERROR_REGISTRY_IO_FAILED: return "input/output error, or locked by another program";
        default: return "error " + std::to_string(error);
    }
}

// Nonzero after naming the problem when the registry cannot be read or,
// with `write`, written.
int CheckRegistry(bool write) {
    const LONG readable = ProbeRegistry(FALSE);
    const LONG error = readable == ERROR_SUCCESS && write ? ProbeRegistry(TRUE) : readable;
    if (error == ERROR_SUCCESS) return 0;
    char location[MAX_PATH * 4] = {};
    PvRegistryLocation(location, sizeof location);
    Note(std::string(readable == ERROR_SUCCESS ? "cannot write the registry " : "cannot read the registry ") +
         location + ": " + Reason(error));
    return 1;
}

// Names the bookkeeping entries of `ext`s (all entries when empty) that
// Load did not take. 1 when one of `asked` is half written, 0 otherwise.
int NoteEntries(const CShellVerbRegistrar& registrar, const std::vector<std::string>& asked) {
    const std::vector<std::string> names = asked.empty() ? BookkeepingEntryNames() : asked;
    int result = 0;
    for (const std::string& name : names) {
        switch (registrar.GetEntryState(name)) {
            case CShellVerbRegistrar::ENTRY_MISSING:
                if (!asked.empty()) Note(name + " does not carry the verb");
                break;
            case CShellVerbRegistrar::ENTRY_HALF_WRITTEN:
                Note(name + ": its bookkeeping entry is only half written (no ProgID or no NewCreated); "
                            "left as it is, add the type again to complete it");
                result = asked.empty() ? 0 : 1;
                break;
            case CShellVerbRegistrar::ENTRY_REMOVING:
                Note(name + ": its removal was left unfinished by an earlier run" +
                     (asked.empty() ? "; set, add or remove finishes it" : ""));
                break;
            case CShellVerbRegistrar::ENTRY_WITHOUT_VERB:
                Note(name + (asked.empty() ? ": bookkeeping entry" : " does not carry the verb; its bookkeeping entry") +
                     " is left as it is (the verb is gone or runs another viewer)");
                break;
            case CShellVerbRegistrar::ENTRY_CARRIES_VERB:
                break;
        }
    }
    return result;
}

int List() {
    if (int failed = CheckRegistry(false)) return failed;
    CShellVerbRegistrar registrar;
    registrar.Load();
    std::printf("viewer: %s\n", registrar.GetViewerCommandPath().c_str());
    for (const CDocTypeEntry& type : registrar.GetTypes()) std::printf("%s\n", FormatTypeArgument(type).c_str());
    NoteEntries(registrar, {});
    return 0;
}

int Set(const std::vector<std::string>& args) {
    CDocTypeList wanted;
    std::string problem;
    if (!ParseTypes(args, wanted, problem)) return Usage(problem);
    if (int failed = CheckRegistry(true)) return failed;
    CShellVerbRegistrar registrar;
    registrar.Load();
    NoteKeptTypes(registrar.GetTypes(), wanted);
    const std::vector<std::string> dropped = DroppedExtensions(registrar.GetTypes(), wanted);
    registrar.Update(wanted);
    return Confirm(wanted, dropped);
}

int Add(const std::vector<std::string>& args) {
    CDocTypeList added;
    std::string problem;
    if (args.empty()) return Usage("add needs at least one TYPE");
    if (!ParseTypes(args, added, problem)) return Usage(problem);
    if (int failed = CheckRegistry(true)) return failed;
    CShellVerbRegistrar registrar;
    registrar.Load();
    NoteKeptTypes(registrar.GetTypes(), added);
    registrar.Update(WithTypesAdded(registrar.GetTypes(), added));
    return Confirm(added, {});
}

int Remove(const std::vector<std::string>& args) {
    std::vector<std::string> exts;
    std::string problem;
    if (args.empty()) return Usage("remove needs at least one EXT");
    if (!ParseExtensions(args, exts, problem)) return Usage(problem);
    if (int failed = CheckRegistry(true)) return failed;
    CShellVerbRegistrar registrar;
    registrar.Load();
    std::vector<std::string> notCarrying;
    for (const std::string& ext : exts)
        if (!FindTypeByExt(registrar.GetTypes(), ext)) notCarrying.push_back(ext);
    const int halfWritten = notCarrying.empty() ? 0 : NoteEntries(registrar, notCarrying);
    registrar.Update(WithoutExtensions(registrar.GetTypes(), exts));
    const int confirmed = Confirm(CDocTypeList(), exts);
    return confirmed ? confirmed : halfWritten;
}

int Viewer(const std::vector<std::string>& args) {
    if (args.size() > 1) return Usage("viewer takes at most one FOLDER");
    if (args.size() == 1 && args[0].empty()) return Usage("the viewer's FOLDER is empty");
    if (int failed = CheckRegistry(!args.empty())) return failed;
    if (args.empty()) {
        std::string folder;
        if (ReadViewerFolder(folder)) std::printf("folder: %s\n", folder.c_str());
        else std::printf("folder: (not recorded)\n");
        std::printf("viewer: %s\n", CShellVerbRegistrar().GetViewerCommandPath().c_str());
        return 0;
    }
    CDocTypeList moved;
    std::string commandPath;
    if (!MoveViewer(args[0], moved, commandPath)) {
        Note("cannot record the viewer's folder");
        return 1;
    }
    std::printf("viewer: %s\n", commandPath.c_str());
    return Confirm(moved, {});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage("a command is needed");
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "-h" || command == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "list") return args.empty() ? List() : Usage("list takes no arguments");
    if (command == "set") return Set(args);
    if (command == "add") return Add(args);
    if (command == "remove") return Remove(args);
    if (command == "viewer") return Viewer(args);
    return Usage("unknown command \"" + command + "\"");
}
