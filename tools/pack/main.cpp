// pagevine-pack: writes, lists and verifies Pagevine installers.
//
// Errors are the tool's own: its functions answer bool with a sentence in
// `error`, or a list of problems, and main prints them after the tool's name
// and exits 0 done, 1 failed (nothing written), 2 bad usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/sfx_messages.h"
#include "archive/sfx_archive.h"
#include "archive_check.h"
#include "installer_builder.h"
#include "block_deflate.h"
#include "entry_names.h"
#include "parallel.h"
#include "setup_program.h"
#include "stored_names.h"
#include "common/binary_file.h"
#include "common/command_line.h"
#include "common/path_util.h"
#include "common/program_line.h"
#include "platform/platform.h"
#include "platform/safe_files.h"

namespace {

// zlib's quickest level that still compresses.
const int kFastLevel = 1;

const char kProgram[] = "pagevine-pack";

const char kUsageLines[] =
    "Usage: pagevine-pack create [OPTION]... -o OUT FILE...\n"
    "  or:  pagevine-pack list [OPTION]... INSTALLER\n"
    "  or:  pagevine-pack verify [OPTION]... INSTALLER\n"
    "Writes, lists and verifies Pagevine installers.\n";

// Each command's part of the help, also its own --help: a heading, a
// paragraph and the options, laid out as help2man reads them for the man
// page. The create part is a format: what it names depends on the build.
const char kCreateHelp[] =
    "Command create:\n"
    "  writes the installer program followed by an archive of FILEs. One of them\n"
    "  must be setup.exe (any letter case): the installer unpacks everything into\n"
    "  a temporary folder and runs it, so it must be a program for the stub's\n"
    "  system (a Windows program for a Windows stub; an ELF program of the stub's\n"
    "  machine or a #! script for a Linux one). FILEs must be regular files with\n"
    "  distinct names (letter case aside, as Windows folds it) of at most 255\n"
    "  bytes, no backslash, no device name (CON, NUL, COM1... with any extension)\n"
    "  and no dot or space at the end, which Windows would write elsewhere\n"
    "\n"
    "  -o, --output=OUT      the installer to write; written to a new file of\n"
    "                        an unguessable name beside it, readable by you\n"
    "                        alone, and moved into place only when complete. A\n"
    "                        failure, Ctrl+C, kill or hang-up removes that\n"
    "                        file. OUT may not be one of the FILEs or the stub,\n"
    "                        nor a folder\n"
    "      --stub=FILE       the installer program to prepend (default: the\n"
    "                        size-optimised pagevine-sfx-min beside this tool,\n"
    "                        else the pagevine-sfx in %s from this\n"
    "                        tool's folder); any build, e.g. a Windows\n"
    "                        pagevine-sfx.exe: a Windows or Linux program\n"
    "                        carrying no archive, checked before any FILE is\n"
    "                        read. An unsigned one: sign the installer after\n"
    "                        packing\n"
    "      --windows         the stub is the shipped 32-bit Windows installer\n"
    "                        program, %s (not with --stub)\n"
    "      --code-page=N     for a Windows installer (--windows, or a Windows\n"
    "                        --stub): the ANSI code page of the Windows it is\n"
    "                        meant for, e.g. 1252 (Western European), 1250,\n"
    "                        1251, 1253, 1254, 932 (Japanese), 936, 949, 950,\n"
    "                        or 65001 (UTF-8). The installer creates its files\n"
    "                        with the names' bytes in that code page, so each\n"
    "                        name is converted to it from this system's\n"
    "                        character set; a name with a character the code\n"
    "                        page lacks is refused. Without it, names are\n"
    "                        stored as given, in this system's own Windows\n"
    "                        code page; a UTF-8 system has none, so there\n"
    "                        names beyond ASCII are refused. The archive does\n"
    "                        not record the code page: list and verify take it\n"
    "                        too\n"
    "      --best            the default: the smallest streams this build can\n"
    "                        make (this build: %s). An installer is\n"
    "                        packed once and downloaded many times.\n"
    "                        libdeflate's, on the 96 MiB benchmark payload\n"
    "                        (text, program code, random bytes): 4.4 %% smaller\n"
    "                        than --level 6 for 3.7 times its CPU time; 2,000\n"
    "                        small files: 2.2 %%, 2.6 times\n"
    "      --level=N         zlib at level N, 0 (stored) to 9\n"
    "      --fast            zlib level 1, for quick builds while iterating:\n"
    "                        a fourteenth of --best's CPU time, 15 %% larger\n"
    "                        (small files: a fifth, 7 %% larger). Of --best,\n"
    "                        --level and --fast the last one given counts; any\n"
    "                        installer reads what each writes\n"
    "  -j, --jobs=N          compress on N threads (default: as many as this\n"
    "                        machine has cores); large files are cut into 1 MiB\n"
    "                        blocks, so one big file uses every core too. The\n"
    "                        installer written is the same byte for byte\n"
    "                        whatever N is\n"
    "      --keep-paths      store each FILE's path as given (with\n"
    "                        backslashes) instead of its bare file name; the\n"
    "                        installer still unpacks under the bare name\n"
    "  -q, --quiet           no progress line (on a terminal, create shows\n"
    "                        bytes done, rate and time left on standard\n"
    "                        error)\n";

const char kListHelp[] =
    "Command list:\n"
    "  prints the entries in the order the installer unpacks them: sizes, data\n"
    "  offset and stored name (control characters, and bytes that are no text of\n"
    "  this system's character set, as \\xNN)\n"
    "\n"
    "      --code-page=N     names converted from code page N to this system's\n"
    "                        character set (without it: the bytes as stored);\n"
    "                        a name that does not convert shows its bytes\n"
    "                        beyond ASCII as \\xNN\n"
    "      --json            the same as JSON; a name (or path) that is not\n"
    "                        UTF-8 is given with U+FFFD for the bytes that are\n"
    "                        not, and its exact bytes in hex in \"nameHex\"\n"
    "                        (\"pathHex\")\n";

const char kVerifyHelp[] =
    "Command verify:\n"
    "  checks the installer as the installer itself does, then inflates every\n"
    "  entry, stopping one byte past its stored sizes, and checks sizes, stream\n"
    "  layout, names and that the stub is a Windows (PE) or Linux (ELF) program\n"
    "  carrying no archive of its own, and that setup.exe is a program for the\n"
    "  stub's system (a Windows program, or an ELF program of the stub's machine\n"
    "  or a #! script); exit 0 when sound, 1 with every problem listed otherwise.\n"
    "  Says whether a signature follows the archive (checking it is the signing\n"
    "  tool's job)\n"
    "\n"
    "      --code-page=N     judges the names as the Windows of code page N\n"
    "                        would (without it: for any Windows)\n"
    "  -q, --quiet           only the problems: no progress line, no summary\n";

const char kCommandHelpLine[] = "  -h, --help            this text\n";
const char kProgramHelpLines[] =
    "Options:\n"
    "  -h, --help            this text; COMMAND --help prints that command's\n"
    "                        part alone\n"
    "      --version         the version\n";
const char kExitCodes[] =
    "\n"
    "Exit status:\n"
    "  0  success; verify: the installer is sound\n"
    "  1  failure; verify: every problem listed\n"
    "  2  bad usage\n";

// Where --windows finds its stub, relative to this tool's folder; empty in a
// Windows build, whose own installer program is the Windows one.
const char kWindowsStubFromBin[] = PV_WINDOWS_STUB_FROM_BIN;
const char kWindowsStubName[] = "pagevine-sfx-win32.exe";
// How a user without the Windows program gets it: the package, or the build
// of the shipped programs from the sources.
const char kWindowsStubSources[] =
    "a build from the sources makes it with `cmake --preset shipped && cmake --build --preset shipped` "
    "(the pagevine-setup package made from that build carries it), or in the current build once configured "
    "with -DPV_BUILD_WINDOWS_STUB=ON";

std::string WindowsStubHelp() {
    if (kWindowsStubFromBin[0] == '\0') return "this tool's default";
    return std::string(kWindowsStubFromBin) + "/" + kWindowsStubName + "\n                        from this tool's folder";
}

void PrintCreateHelp() {
    std::printf(kCreateHelp, PV_INSTALLED_STUB_DIR, WindowsStubHelp().c_str(), BestCompressorName());
}

void PrintUsage() {
    std::fputs(kUsageLines, stdout);
    std::fputs("\n", stdout);
    PrintCreateHelp();
    std::fputs("\n", stdout);
    std::fputs(kListHelp, stdout);
    std::fputs("\n", stdout);
    std::fputs(kVerifyHelp, stdout);
    std::fputs("\n", stdout);
    std::fputs(kProgramHelpLines, stdout);
    std::fputs(kExitCodes, stdout);
}

// One command's help: its usage line, its part, and --help itself.
void PrintCommandHelp(const char* usage, void (*printPart)()) {
    std::printf("Usage: pagevine-pack %s\n", usage);
    printPart();
    std::fputs(kCommandHelpLine, stdout);
    std::fputs(kExitCodes, stdout);
}

int Usage(const std::string& problem) {
    std::fprintf(stderr, "pagevine-pack: %s\n(see pagevine-pack --help)\n", problem.c_str());
    return 2;
}

bool ParseNumber(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return *text && *end == '\0' && value >= low && value <= high;
}

// The size-optimised program beside this tool in a build tree, or the one
// `cmake --install` puts in place (beside it in the Windows installation);
// the first that exists. Never the build's own pagevine-sfx, which may carry
// debug information. The path beside the tool otherwise, so that the error
// names a place.
std::string DefaultStub() {
    std::string folder = OwnModuleFileName();
    size_t last = folder.find_last_of(PV_PATH_SEPARATOR);
    folder = last == std::string::npos ? std::string() : folder.substr(0, last + 1);
    const std::string built = std::string("pagevine-sfx-min") + PV_PROGRAM_SUFFIX;
    const std::string installed = std::string("pagevine-sfx") + PV_PROGRAM_SUFFIX;
    const std::string candidates[] = {folder + built, folder + PV_INSTALLED_STUB_DIR + PV_PATH_SEPARATOR_TEXT + installed};
    for (const std::string& candidate : candidates) {
        const DWORD attributes = GetFileAttributesA(candidate.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return candidate;
    }
    return candidates[0];
}

// `relative` (parts separated by '/', leading ".." parts taking a part off
// `folder`) from `folder`, which ends with a separator.
std::string FromFolder(std::string folder, const std::string& relative) {
    std::string rest = relative;
    while (rest.compare(0, 3, "../") == 0 && folder.size() > 1) {
        const size_t cut = folder.find_last_of(PV_PATH_SEPARATOR, folder.size() - 2);
        if (cut == std::string::npos) break;
        folder.resize(cut + 1);
        rest.erase(0, 3);
    }
    for (char& c : rest)
        if (c == '/') c = PV_PATH_SEPARATOR;
    return folder + rest;
}

// The shipped Windows installer program, which a Linux installation keeps as
// data for this tool (a build puts it at the same place from its bin folder),
// or, in a Windows build, this tool's own default. Empty with `where` set to
// the place looked at when there is none.
std::string WindowsStub(std::string& where) {
    if (kWindowsStubFromBin[0] == '\0') {
        where = DefaultStub();
        return where;
    }
    std::string folder = OwnModuleFileName();
    const size_t last = folder.find_last_of(PV_PATH_SEPARATOR);
    folder = last == std::string::npos ? std::string() : folder.substr(0, last + 1);
    where = FromFolder(folder, std::string(kWindowsStubFromBin) + "/" + kWindowsStubName);
    const DWORD attributes = GetFileAttributesA(where.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::string();
    return where;
}

// `--code-page N`: 0 with a usage problem set when N is no code page names
// can be converted to here.
unsigned ParseCodePage(const char* text, std::string& problem) {
    long codePage = 0;
    if (!text || !ParseNumber(text, 1, 65535, codePage)) {
        problem = "--code-page needs a code page number, e.g. 1252 or 932";
        return 0;
    }
    if (!PvIsConvertibleCodePage(static_cast<UINT>(codePage))) {
        problem = std::string("--code-page ") + text + ": not a code page names can be converted to here (" +
                  kCodePageExamples + ", 65001 UTF-8)";
        return 0;
    }
    return static_cast<unsigned>(codePage);
}

// The options of create, in the order of the table below.
enum CreateOption {
    kOutput, kStub, kWindows, kCodePage, kBest, kLevel, kFast, kJobs, kKeepPaths, kQuiet, kCreateHelpOption
};
const std::vector<CommandOption> kCreateOptions = {
    {"output", 'o', true}, {"stub", 0, true},  {"windows", 0, false}, {"code-page", 0, true},
    {"best", 0, false},    {"level", 0, true}, {"fast", 0, false},    {"jobs", 'j', true},
    {"keep-paths", 0, false}, {"quiet", 'q', false}, {"help", 'h', false},
};

// What a create command line asks for.
struct CreateRequest {
    PackOptions options;
    bool keepPaths = false;
    bool windows = false;
    bool stubGiven = false;
    unsigned codePage = 0;
    std::vector<std::string> files;
};

// One option of create's line into `request`; 0 to go on, -1 after the
// help, otherwise the exit code.
int TakeCreateOption(int found, const CCommandLine& line, CreateRequest& request) {
    PackOptions& options = request.options;
    const std::string value = line.Value() ? line.Value() : "";
    switch (found) {
        case CCommandLine::REFUSED:
            return line.Refuse(line.Problem());
        case kOutput:
            options.output = value;
            break;
        case kStub:
            options.stub = value;
            request.stubGiven = true;
            break;
        case kWindows:
            request.windows = true;
            break;
        case kCodePage: {
            std::string problem;
            request.codePage = ParseCodePage(line.Value(), problem);
            if (request.codePage == 0) return Usage(problem);
            break;
        }
        case kLevel: {
            long level = 0;
            if (!ParseNumber(value.c_str(), 0, 9, level)) return Usage("--level needs a number from 0 to 9");
            options.best = false;
            options.level = static_cast<int>(level);
            break;
        }
        case kFast:
            options.best = false;
            options.level = kFastLevel;
            break;
        case kBest:
            options.best = true;
            break;
        case kJobs: {
            long jobs = 0;
            if (!ParseNumber(value.c_str(), 1, 256, jobs)) return Usage("--jobs needs a number from 1 to 256");
            options.jobs = static_cast<unsigned>(jobs);
            break;
        }
        case kKeepPaths:
            request.keepPaths = true;
            break;
        case kQuiet:
            options.progress = false;
            break;
        case kCreateHelpOption:
            PrintCommandHelp("create [OPTION]... -o OUT FILE...", PrintCreateHelp);
            return -1;
    }
    return 0;
}

// Create's command line; 0 to go on, -1 after the help, otherwise the exit code.
int ParseCreateLine(int argc, char** argv, CreateRequest& request) {
    request.options.progress = PvStderrIsTerminal();
    request.options.jobs = AvailableJobs();
    CCommandLine line(kProgram, "create", kCreateOptions);
    for (int found; (found = line.Next(argc, argv)) != CCommandLine::END;)
        if (int status = TakeCreateOption(found, line, request)) return status;
    for (int i = line.Operands(); i < argc; ++i) request.files.push_back(argv[i]);
    return 0;
}

// What the line asks for that cannot be packed as asked, before any file is
// read; 0 or the exit code.
int CheckCreateRequest(const CreateRequest& request) {
    const std::string& output = request.options.output;
    if (output.empty()) return Usage("create needs -o OUT");
    // The output is the installer file itself. Named as a folder, it would
    // fail only once every input was compressed.
    const char last = output.back();
    if (last == '/' || last == PV_PATH_SEPARATOR)
        return Usage("the output " + ShowName(output) + " ends with a path separator: name the installer file");
    const DWORD attributes = GetFileAttributesA(output.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Usage("the output " + ShowName(output) + " is a folder: name the installer file");
    if (request.files.empty()) return Usage("no files to pack");
    if (request.windows && request.stubGiven) return Usage("--windows chooses the stub: give it or --stub, not both");
    return 0;
}

// The shipped Windows stub for --windows; 0 or the exit code.
int FindWindowsStub(std::string& stub) {
    std::string where;
    stub = WindowsStub(where);
    if (stub.empty()) {
        const DWORD attributes = GetFileAttributesA(where.c_str());
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        std::fprintf(stderr,
                     "pagevine-pack: --windows: no Windows installer program at %s (%s): %s; --stub FILE takes "
                     "any other, e.g. a pagevine-sfx-min.exe of a Windows build; nothing written\n",
                     ShowName(where).c_str(),
                     folder ? "a folder is there, not the program" : "this installation was made without it",
                     kWindowsStubSources);
        return 1;
    }
    // A Linux program in that place (a build pointed at its own stub)
    // would make a Linux installer of what was asked for Windows.
    if (!IsWindowsStub(stub)) {
        std::fprintf(stderr,
                     "pagevine-pack: --windows: %s is no Windows program (the installation carries the wrong "
                     "file); nothing written\n",
                     ShowName(stub).c_str());
        return 1;
    }
    return 0;
}

// The stub the installer starts with; 0 or the exit code.
int ChooseStub(CreateRequest& request) {
    if (request.windows) return FindWindowsStub(request.options.stub);
    if (!request.stubGiven) request.options.stub = DefaultStub();
    return 0;
}

// Each file with the name it is stored under, converted for the Windows
// code page it is meant for; 0 or the exit code, with what stood in the way
// in `problems`.
int NameInputs(CreateRequest& request, std::vector<PackInput>& inputs, std::vector<std::string>& problems) {
    for (const std::string& file : request.files) inputs.push_back({file, StoredNameFor(file, request.keepPaths)});
    const std::string& stub = request.options.stub;
    if (IsWindowsStub(stub)) {
        // Names in this system's own Windows code page, and names given one
        // explicitly, are stored as before when nobody names another.
        if (request.codePage != 0) {
            problems = ConvertStoredNames(inputs, request.codePage);
            request.options.nameCodePage = request.codePage;
        } else if (PvOwnWindowsCodePage() == 0) {
            problems = ConvertStoredNames(inputs, 0);
        }
    } else if (request.codePage != 0 && GetFileAttributesA(stub.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return Usage("--code-page is for Windows installers: the stub " + ShowName(stub) +
                     " is no Windows program, and its installer stores names as given");
    }
    return 0;
}

// Writes the installer, or lists why it cannot; the exit code.
int Pack(const PackOptions& options, const std::vector<PackInput>& inputs, const std::vector<std::string>& problems) {
    if (!problems.empty()) {
        for (const std::string& problem : problems) std::fprintf(stderr, "pagevine-pack: %s\n", problem.c_str());
        std::fprintf(stderr, "pagevine-pack: nothing written\n");
        return 1;
    }
    std::string error;
    if (!WriteInstaller(options, inputs, error)) {
        std::fprintf(stderr, "pagevine-pack: %s; nothing written\n", error.c_str());
        return 1;
    }
    return 0;
}

int Create(int argc, char** argv) {
    CreateRequest request;
    if (int status = ParseCreateLine(argc, argv, request)) return status < 0 ? 0 : status;
    if (int status = CheckCreateRequest(request)) return status;
    if (int status = ChooseStub(request)) return status;
    std::vector<PackInput> inputs;
    std::vector<std::string> problems;
    if (int status = NameInputs(request, inputs, problems)) return status;
    if (problems.empty()) problems = CheckPackInputs(request.options, inputs, request.keepPaths);
    return Pack(request.options, inputs, problems);
}

bool OpenArchive(CSfxArchive& archive) {
    // The reader would wait forever on a pipe.
    CBinaryFile file;
    if (!file.Open(archive.GetPath(), CBinaryFile::kReadRegular)) {
        std::fprintf(stderr, "pagevine-pack: %s: %s\n", ShowName(archive.GetPath()).c_str(),
                     PvErrorText(GetLastError()).c_str());
        return false;
    }
    file.Close();
    // Names the installer would refuse are shown, and judged by verify.
    archive.AcceptAnyNames();
    // In the installer's own words, which say what it would refuse.
    ArchiveFailure failure;
    if (archive.Parse(failure, FALSE)) return true;
    std::fprintf(stderr, "pagevine-pack: %s: %s\n", ShowName(archive.GetPath()).c_str(),
                 SfxFailureText(failure).c_str());
    return false;
}

// The arguments of list and verify: options, then one installer.
struct ReadArguments {
    bool json = false;
    bool quiet = false;
    unsigned codePage = 0;
    std::vector<std::string> paths;
};

// The options of list and verify; each takes those its table names. The
// parser answers an option's place in its table, so the third place is
// --json for list and --quiet for verify.
enum ReadOption { kReadCodePage, kReadHelp, kReadOwn };
const std::vector<CommandOption> kListOptions = {{"code-page", 0, true}, {"help", 'h', false}, {"json", 0, false}};
const std::vector<CommandOption> kVerifyOptions = {{"code-page", 0, true}, {"help", 'h', false}, {"quiet", 'q', false}};

void PrintListHelp() { std::fputs(kListHelp, stdout); }
void PrintVerifyHelp() { std::fputs(kVerifyHelp, stdout); }

// 0 when parsed, else the exit code, the usage error reported or the help
// printed (-1: done, exit 0).
int ParseReadArguments(int argc, char** argv, bool list, ReadArguments& parsed) {
    const char* command = list ? "list" : "verify";
    CCommandLine line(kProgram, command, list ? kListOptions : kVerifyOptions);
    for (int found; (found = line.Next(argc, argv)) != CCommandLine::END;) {
        switch (found) {
            case CCommandLine::REFUSED:
                return line.Refuse(line.Problem());
            case kReadCodePage: {
                std::string problem;
                parsed.codePage = ParseCodePage(line.Value(), problem);
                if (parsed.codePage == 0) return Usage(problem);
                break;
            }
            case kReadOwn:
                (list ? parsed.json : parsed.quiet) = true;
                break;
            case kReadHelp:
                PrintCommandHelp(list ? "list [OPTION]... INSTALLER" : "verify [OPTION]... INSTALLER",
                                 list ? PrintListHelp : PrintVerifyHelp);
                return -1;
        }
    }
    const int first = line.Operands();
    if (first >= argc) return line.Refuse(std::string(command) + " takes one installer");
    if (argc - first > 1) return line.RefuseExtra(argc, argv, first + 1, command);
    parsed.paths.push_back(argv[first]);
    // The reader takes an empty path for its own program.
    if (parsed.paths[0].empty()) return Usage("the installer's name is empty");
    return 0;
}

// Whether a stored name holds bytes of another character set, which a
// terminal of this one would garble.
bool HasForeignName(const CSfxArchive& archive) {
    for (const auto& entry : archive.GetEntries())
        if (HasForeignBytes(entry->m_name)) return true;
    return false;
}

int List(int argc, char** argv) {
    ReadArguments parsed;
    if (int status = ParseReadArguments(argc, argv, true, parsed)) return status < 0 ? 0 : status;
    CSfxArchive archive(parsed.paths[0], SFX_FORMAT_VERSION);
    if (!OpenArchive(archive)) return 1;
    std::fputs(ListEntries(archive, parsed.json, parsed.codePage).c_str(), stdout);
    if (!parsed.json && parsed.codePage == 0 && HasForeignName(archive))
        std::fprintf(stderr, "pagevine-pack: bytes of names that are no text of this system's character set are "
                             "shown as \\xNN; --code-page N shows the names in the code page they were packed "
                             "for (e.g. 1252)\n");
    return 0;
}

bool HasNameBeyondAscii(const CSfxArchive& archive) {
    for (const auto& entry : archive.GetEntries())
        for (unsigned char c : entry->m_name)
            if (c >= 0x80) return true;
    return false;
}

int Verify(int argc, char** argv) {
    ReadArguments parsed;
    if (int status = ParseReadArguments(argc, argv, false, parsed)) return status < 0 ? 0 : status;
    CSfxArchive archive(parsed.paths[0], SFX_FORMAT_VERSION);
    if (!OpenArchive(archive)) return 1;
    std::vector<std::string> problems =
        VerifyEntries(archive, parsed.codePage, PvStderrIsTerminal() && !parsed.quiet);
    for (const std::string& problem : problems)
        std::fprintf(stderr, "pagevine-pack: %s: %s\n", ShowName(archive.GetPath()).c_str(), problem.c_str());
    if (!problems.empty() && parsed.codePage == 0 && HasNameBeyondAscii(archive))
        std::fprintf(stderr,
                     "pagevine-pack: names beyond ASCII were judged for every code page they may be meant for; "
                     "--code-page N judges them for the one they were packed for\n");
    if (!problems.empty()) return 1;
    if (parsed.quiet) return 0;
    std::printf("%s: sound, %zu entries, %llu bytes unpacked, CRC-32 %08X, %s\n", ShowName(archive.GetPath()).c_str(),
                archive.GetEntries().size(), static_cast<unsigned long long>(archive.GetTotalUncompressedSize()),
                archive.GetFileCrc(), HasSignature(archive) ? "signed" : "not signed");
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
    // The command's own arguments, its name standing first as a program's.
    const int count = argc - read.command;
    char** args = argv + read.command;
    if (command == "help") {
        if (count > 1) return Usage("help takes no further argument: see pagevine-pack COMMAND --help");
        PrintUsage();
        return 0;
    }
    if (command == "create") return Create(count, args);
    if (command == "list") return List(count, args);
    if (command == "verify") return Verify(count, args);
    return Usage("unknown command " + ShowName(command));
}
