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
    "-h, --help prints this text. Exit codes: 0 success, 1 a type could not be\n"
    "changed, 2 bad usage (nothing written).\n";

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

int List() {
    CShellVerbRegistrar registrar;
    registrar.Load();
    std::printf("viewer: %s\n", registrar.GetViewerCommandPath().c_str());
    for (const CDocTypeEntry& type : registrar.GetTypes()) std::printf("%s\n", FormatTypeArgument(type).c_str());
    return 0;
}

int Set(const std::vector<std::string>& args) {
    CDocTypeList wanted;
    std::string problem;
    if (!ParseTypes(args, wanted, problem)) return Usage(problem);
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
    CShellVerbRegistrar registrar;
    registrar.Load();
    CDocTypeList wanted;
    for (const CDocTypeEntry& type : registrar.GetTypes()) {
        bool drop = false;
        for (const std::string& ext : exts) drop = drop || MbEqualNoCaseAcp(type.m_ext, ext);
        if (!drop) wanted.AppendCopy(type);
    }
    for (const std::string& ext : exts)
        if (!FindByExt(registrar.GetTypes(), ext)) Note(ext + " does not carry the verb");
    registrar.Update(wanted);
    return Confirm(CDocTypeList(), exts);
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
    return Usage("unknown command \"" + command + "\"");
}
