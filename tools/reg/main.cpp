// pagevine-reg: exports registry keys as REGEDIT4 text and imports such
// files, through the same registry calls as the rest of the system. Errors
// are the tool's own: a sentence on standard error and exit 0 done, 1
// failed, 2 bad usage.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/program_line.h"
#include "platform/platform.h"
#include "registry/conversion_notes.h"
#include "registry/reg_file.h"
#include "registry/registry_error_text.h"
#include "registry/registry_wait.h"

namespace {

const char kProgram[] = "pagevine-reg";

const char kUsageLines[] =
    "Usage: pagevine-reg export [KEY]\n"
    "  or:  pagevine-reg import FILE\n"
    "Exports registry keys as REGEDIT4 text and imports such files.\n";

// Each command's part of the help, laid out as help2man reads it.
const char kExportHelp[] =
    "  export     prints KEY and everything below it as a REGEDIT4 file, the\n"
    "             format of Windows' registry editor. KEY is a root name\n"
    "             (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE or\n"
    "             HKCR, HKCU, HKLM) followed by a path, as\n"
    "             \"HKEY_LOCAL_MACHINE\\Software\\Pagevine\". Without KEY: all\n"
    "             three roots. A name that such a file cannot carry (a line\n"
    "             break, a character the locale's character set lacks, beyond\n"
    "             the limits import keeps) is named, and nothing is written\n";

const char kImportHelp[] =
    "  import     applies a REGEDIT4 file (- reads standard input): [KEY]\n"
    "             lines create keys, [-KEY] deletes a key with everything\n"
    "             below it, \"name\"=\"text\", @=\"text\", \"name\"=dword:0000002a,\n"
    "             hex: and hex(N): set values, \"name\"=- deletes one. It also\n"
    "             reads what Windows' registry editor saves: UTF-16 files that\n"
    "             begin \"Windows Registry Editor Version 5.00\", converted to\n"
    "             the locale's character set (a line it cannot hold is\n"
    "             refused). The whole file is checked first: a malformed file,\n"
    "             a name holding a NUL byte, a key name over 255 characters, a\n"
    "             key more than 512 levels below its root or a value name over\n"
    "             16383 characters (Windows' limits, in UTF-16 characters)\n"
    "             changes nothing. The file is then applied as one change:\n"
    "             where Windows has no registry of its own, all of it or\n"
    "             nothing\n";

const char kRegistryHelp[] =
    "\n"
    "Where Windows has no registry of its own, the registry is the database\n"
    "named by PAGEVINE_REGISTRY, else\n"
    "${XDG_STATE_HOME:-~/.local/state}/pagevine/registry.sqlite3. Key and value\n"
    "names are read and written in the locale's character set; data is kept as\n"
    "the bytes it was written as. Exporting needs only read access to it and\n"
    "never makes it: where there is none yet, the registry is empty. Import\n"
    "makes it, and its folders, when it is missing. While another program\n"
    "changes it, import waits up to PAGEVINE_REGSHELL_WAIT seconds (default\n"
    "30, at most 3600), then gives up, changing nothing.\n";

const char kExitCodes[] =
    "\n"
    "Exit status:\n"
    "  0  success\n"
    "  1  failure (an import changed nothing)\n"
    "  2  bad usage\n";

void PrintUsage() {
    std::fputs(kUsageLines, stdout);
    std::fputs("\n", stdout);
    std::fputs(kHelpCommandsHeading, stdout);
    std::fputs(kExportHelp, stdout);
    std::fputs(kImportHelp, stdout);
    std::fputs(kRegistryHelp, stdout);
    std::fputs("\n", stdout);
    std::fputs(kHelpOptionsOfProgram, stdout);
    std::fputs(kExitCodes, stdout);
}

// Reads a command's options, which are only --help, and finds its operands,
// `most` at most, from `first` on. 0 to go on; -1 after printing its help
// (exit code 0); 2 after refusing the line.
int ReadCommandLine(int argc, char** argv, const char* usage, const char* part, int most, int& first) {
    const char* command = argv[0];
    const std::vector<CommandOption> options = {{"help", 'h', false}};
    CCommandLine line(kProgram, command, options);
    for (int found; (found = line.Next(argc, argv)) != CCommandLine::END;) {
        if (found == CCommandLine::REFUSED) return line.Refuse(line.Problem());
        std::printf("Usage: pagevine-reg %s\n", usage);
        std::fputs(part, stdout);
        std::fputs(kRegistryHelp, stdout);
        std::fputs("\n", stdout);
        std::fputs(kHelpOptionOfCommand, stdout);
        std::fputs(kExitCodes, stdout);
        return -1;
    }
    first = line.Operands();
    if (argc - first > most) return line.RefuseExtra(argc, argv, first + most, command);
    return 0;
}

int Usage(const std::string& problem) {
    std::fprintf(stderr, "pagevine-reg: %s\n(see pagevine-reg --help)\n", problem.c_str());
    return 2;
}

int Fail(const std::string& problem) {
    std::fprintf(stderr, "pagevine-reg: %s\n", problem.c_str());
    return 1;
}

std::string Registry() { return RegistryPlace(); }

// Tells what opening the registry for writing did to a store of an older
// version, or why it did not convert it.
void NoteConversion(LONG error) {
    const std::vector<std::string> notes = TakeConversionNotes();
    if (notes.empty()) return;
    std::fprintf(stderr, "pagevine-reg: %s was of an older version%s\n", Registry().c_str(),
                 error == ERROR_REGISTRY_CORRUPT ? " and is left as it is:" : "; converting it to this one,");
    for (const std::string& note : notes) std::fprintf(stderr, "  %s\n", note.c_str());
}

// Reads to the end, or only as far as the bytes show that this is no
// registry file (whose parse then says so): a device such as /dev/zero has
// no end.
bool ReadAll(std::FILE* file, std::string& text) {
    char buffer[65536];
    size_t got;
    bool judging = true;  // until the first line is whole
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, got);
        if (judging) {
            if (RegFileHeaderRuledOut(text)) break;
            judging = text.find('\n') == std::string::npos;
        }
    }
    return !std::ferror(file);
}

int Export(int argc, char** argv) {
    int first = 0;
    if (int done = ReadCommandLine(argc, argv, "export [KEY]", kExportHelp, 1, first)) return done < 0 ? 0 : done;
    argc -= first;
    argv += first;
    // A reader waits for a writer as long as import does, not for ever.
    DWORD waitMs = 0;
    std::string problem;
    if (!ReadRegistryWait(waitMs, problem)) return Usage(problem);
    PvRegistrySetBusyWait(waitMs);
    std::vector<std::pair<HKEY, std::string>> keys;
    if (argc == 1) {
        HKEY root = nullptr;
        std::string path;
        if (!ParseRegKeyName(argv[0], root, path))
            return Usage(std::string("\"") + argv[0] + "\" is not a key of HKEY_CLASSES_ROOT, HKEY_CURRENT_USER "
                         "or HKEY_LOCAL_MACHINE");
        keys.emplace_back(root, path);
    } else {
        keys = {{HKEY_CLASSES_ROOT, ""}, {HKEY_CURRENT_USER, ""}, {HKEY_LOCAL_MACHINE, ""}};
    }
    // One read transaction where the registry has them: an import that
    // deletes keys meanwhile cannot break the export or tear it.
    const bool snapshot = PvRegistryBeginSnapshot() == ERROR_SUCCESS;
    std::string text = REG_FILE_HEADER;
    std::string failure;
    for (const auto& key : keys) {
        std::string problem;
        std::vector<std::string> skipped;
        LONG result = ExportRegKey(key.first, key.second, text, problem, skipped);
        for (const std::string& note : skipped)
            std::fprintf(stderr, "pagevine-reg: left out, as Windows' registry editor leaves it out: %s\n", note.c_str());
        std::string name = std::string(RegRootName(key.first)) + (key.second.empty() ? "" : "\\" + key.second);
        if (result == ERROR_FILE_NOT_FOUND) failure = "no key " + name;
        else if (result == ERROR_INVALID_DATA) failure = "cannot export " + problem + "; nothing was written";
        else if (result != ERROR_SUCCESS)
            failure = "cannot read " + problem + " from " + Registry() + ": " + RegistryErrorText(result) +
                      "; nothing was written";
        if (!failure.empty()) break;
    }
    if (snapshot) PvRegistryEndBatch(FALSE);
    if (!failure.empty()) return Fail(failure);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return Fail("cannot write the output");
    return 0;
}

int Import(int argc, char** argv) {
    int first = 0;
    if (int done = ReadCommandLine(argc, argv, "import FILE", kImportHelp, 1, first)) return done < 0 ? 0 : done;
    argc -= first;
    argv += first;
    if (argc != 1) return Usage("import takes one FILE");
    DWORD waitMs = 0;
    std::string problem;
    if (!ReadRegistryWait(waitMs, problem)) return Usage(problem);
    PvRegistrySetBusyWait(waitMs);
    std::string name = argv[0];
    std::string text;
    if (name == "-") {
        if (!ReadAll(stdin, text)) return Fail("cannot read standard input");
    } else {
        std::FILE* file = std::fopen(name.c_str(), "rb");
        if (!file) return Fail("cannot open " + name + ": " + std::strerror(errno));
        bool read = ReadAll(file, text);
        const int readError = errno;
        std::fclose(file);
        if (!read) return Fail("cannot read " + name + ": " + std::strerror(readError));
    }
    std::vector<RegFileChange> changes;
    std::string error;
    if (!ParseRegFile(text, changes, error)) return Fail(name + ": " + error + "; nothing was imported");
    // A registry that cannot be written at all is named as such, before any
    // line is tried. Where it is missing this makes it (Linux), as the
    // import would.
    HKEY probe = nullptr;
    const LONG writable = RegCreateKeyA(HKEY_CURRENT_USER, "Software", &probe);
    NoteConversion(writable);
    if (writable != ERROR_SUCCESS)
        return Fail("cannot write " + Registry() + ": " + RegistryErrorText(writable) +
                    "; nothing was imported");
    RegCloseKey(probe);
    if (ApplyRegFile(changes, error) != ERROR_SUCCESS) return Fail(name + ": " + error);
    return 0;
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
    // A file or a registry too large for the memory there is: said, not an
    // abort. An import ended here has changed nothing, as a killed one
    // (one transaction), and an export has written nothing yet.
    std::set_new_handler([] {
        std::fputs("pagevine-reg: out of memory; nothing was changed or written\n", stderr);
        std::_Exit(1);
    });
    // The command's own arguments, its name standing first as a program's.
    if (command == "export") return Export(argc - read.command, argv + read.command);
    if (command == "import") return Import(argc - read.command, argv + read.command);
    return Usage("unknown command \"" + command + "\"");
}
