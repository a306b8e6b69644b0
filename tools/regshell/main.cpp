// pagevine-regshell: lists, sets, adds and removes the document types that
// carry the viewer's shell verb "Read with Pagevine".
#include <cstdio>
#include <string>
#include <vector>

#include "common/mb_string.h"
#include "registry/registry_key.h"
#include "resources/string_table.h"
#include "platform/platform.h"
#include "shell_verbs/shell_verb_registrar.h"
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

// The record of `list` with the extension `ext` (any letter case), or null.
const CDocTypeEntry* FindByExt(const CDocTypeList& list, const std::string& ext) {
    for (const CDocTypeEntry& entry : list)
        if (MbEqualNoCaseAcp(entry.m_ext, ext)) return &entry;
    return nullptr;
}

// Reads TYPE arguments; rejects malformed ones and extensions given twice.
bool ParseTypes(const std::vector<std::string>& args, CDocTypeList& types, std::string& problem) {
    for (const std::string& arg : args) {
        CDocTypeEntry type;
        if (!ParseTypeArgument(arg, type, problem)) return false;
        if (FindByExt(types, type.m_ext)) {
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

// Wanted types that carry the verb already under another ProgID stay as they are.
void NoteKeptTypes(const CDocTypeList& current, const CDocTypeList& wanted) {
    for (const CDocTypeEntry& type : wanted) {
        const CDocTypeEntry* found = FindByExt(current, type.m_ext);
        if (found && !MbEqualNoCaseAcp(found->m_progId, type.m_progId))
            Note(type.m_ext + " carries the verb already as " + found->m_progId + "; left as it is");
    }
}

// Reads the registry again: every type of `wanted` must carry the verb and
// every extension of `dropped` must not. 0 when so, 1 otherwise.
int Confirm(const CDocTypeList& wanted, const std::vector<std::string>& dropped) {
    CShellVerbRegistrar check;
    check.Load();
    int result = 0;
    for (const CDocTypeEntry& type : wanted) {
        if (FindByExt(check.GetTypes(), type.m_ext)) continue;
        Note(type.m_ext + ": the verb could not be given to " + type.m_progId);
        result = 1;
    }
    for (const std::string& ext : dropped) {
        if (!FindByExt(check.GetTypes(), ext)) continue;
        Note(ext + ": the verb could not be taken off");
        result = 1;
    }
    return result;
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
// with `write`, written. A registry that cannot be read must not pass for
// one without types.
int CheckRegistry(bool write) {
    char location[MAX_PATH * 4] = {};
    PvRegistryLocation(location, sizeof location);
    HKEY key = nullptr;
    LONG error = RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software", &key);
    if (error == ERROR_SUCCESS) {
        RegCloseKey(key);
        // Opening an existing key for writing creates nothing.
        if (write && (error = RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software", &key)) == ERROR_SUCCESS) RegCloseKey(key);
        if (error == ERROR_SUCCESS) return 0;
        Note(std::string("cannot write the registry ") + location + ": " + Reason(error));
        return 1;
    }
    Note(std::string("cannot read the registry ") + location + ": " + Reason(error));
    return 1;
}

// Names the bookkeeping entries of `ext`s (all entries when empty) that
// Load did not take. 1 when one of `asked` is half written, 0 otherwise.
int NoteEntries(const CShellVerbRegistrar& registrar, const std::vector<std::string>& asked) {
    std::vector<std::string> names = asked;
    if (names.empty()) CRegistryKey(HKEY_LOCAL_MACHINE, LoadText(IDS_REGSHELL_KEY)).EnumSubKeys(names);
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
    std::vector<std::string> dropped;
    for (const CDocTypeEntry& type : registrar.GetTypes())
        if (!FindByExt(wanted, type.m_ext)) dropped.push_back(type.m_ext);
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
    CDocTypeList wanted;
    wanted.AppendCopies(registrar.GetTypes());
    for (const CDocTypeEntry& type : added)
        if (!FindByExt(wanted, type.m_ext)) wanted.AppendCopy(type);
    registrar.Update(wanted);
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
    CDocTypeList wanted;
    for (const CDocTypeEntry& type : registrar.GetTypes()) {
        bool drop = false;
        for (const std::string& ext : exts) drop = drop || MbEqualNoCaseAcp(type.m_ext, ext);
        if (!drop) wanted.AppendCopy(type);
    }
    std::vector<std::string> notCarrying;
    for (const std::string& ext : exts)
        if (!FindByExt(registrar.GetTypes(), ext)) notCarrying.push_back(ext);
    const int halfWritten = notCarrying.empty() ? 0 : NoteEntries(registrar, notCarrying);
    registrar.Update(wanted);
    const int confirmed = Confirm(CDocTypeList(), exts);
    return confirmed ? confirmed : halfWritten;
}

// The folder as InstalledPath must hold it: ending with a separator.
std::string AsFolder(const std::string& path) {
    const size_t last = MbFindLastOf(SystemCodePage(), path, "\\" PV_PATH_SEPARATOR_TEXT);
    return last != std::string::npos && last == path.size() - 1 ? path : path + PV_PATH_SEPARATOR_TEXT;
}

int Viewer(const std::vector<std::string>& args) {
    if (args.size() > 1) return Usage("viewer takes at most one FOLDER");
    if (args.size() == 1 && args[0].empty()) return Usage("the viewer's FOLDER is empty");
    if (int failed = CheckRegistry(!args.empty())) return failed;
    CRegistryKey installed(HKEY_LOCAL_MACHINE, LoadText(IDS_INSTALLED_KEY));
    const std::string valueName = LoadText(IDS_INSTALLED_PATH_VALUE);
    if (args.empty()) {
        std::string folder;
        if (installed.ReadString(valueName, folder)) std::printf("folder: %s\n", folder.c_str());
        else std::printf("folder: (not recorded)\n");
        std::printf("viewer: %s\n", CShellVerbRegistrar().GetViewerCommandPath().c_str());
        return 0;
    }
    // The types that run the viewer now are the registrar's own: they move
    // with it. Types of a viewer elsewhere are not touched.
    CShellVerbRegistrar before;
    before.Load();
    if (!installed.WriteString(valueName, AsFolder(args[0]))) {
        Note("cannot record the viewer's folder");
        return 1;
    }
    CShellVerbRegistrar after;
    after.Load();
    CDocTypeList wanted;
    wanted.AppendCopies(after.GetTypes());
    for (const CDocTypeEntry& type : before.GetTypes())
        if (!FindByExt(wanted, type.m_ext)) wanted.AppendCopy(type);
    after.Update(wanted);
    std::printf("viewer: %s\n", after.GetViewerCommandPath().c_str());
    return Confirm(wanted, {});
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
