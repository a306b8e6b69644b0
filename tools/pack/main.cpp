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
#include "archive_writer.h"
#include "block_deflate.h"
#include "entry_names.h"
#include "parallel.h"
#include "stored_names.h"
#include "common/binary_file.h"
#include "common/path_util.h"
#include "platform/platform.h"
#include "platform/safe_files.h"

namespace {

// zlib's quickest level that still compresses.
const int kFastLevel = 1;

const char kUsage[] =
    "usage: pagevine-pack create -o OUT [options] FILE...\n"
    "       pagevine-pack list [--json] [--code-page N] INSTALLER\n"
    "       pagevine-pack verify [--code-page N] INSTALLER\n"
    "\n"
    "create   writes the installer program followed by an archive of FILEs.\n"
    "         One of them must be setup.exe (any letter case): the installer\n"
    "         unpacks everything into a temporary folder and runs it. FILEs\n"
    "         must be regular files with distinct names (letter case aside,\n"
    "         as Windows folds it) of at most 255 bytes, no backslash, no\n"
    "         device name (CON, NUL, COM1... with any extension) and no dot\n"
    "         or space at the end, which Windows would write elsewhere\n"
    "  -o, --output OUT  the installer to write; written to a new file of an\n"
    "                    unguessable name beside it, readable by you alone,\n"
    "                    and moved into place only when complete. A failure,\n"
    "                    Ctrl+C, kill or hang-up removes that file. OUT may\n"
    "                    not be one of the FILEs or the stub, nor a folder\n"
    "  --stub FILE       the installer program to prepend (default: the\n"
    "                    size-optimised pagevine-sfx-min beside this tool,\n"
    "                    else the pagevine-sfx in %s from this\n"
    "                    tool's folder); any build,\n"
    "                    e.g. a Windows pagevine-sfx.exe: a Windows or Linux\n"
    "                    program carrying no archive, checked before any FILE\n"
    "                    is read. An unsigned one: sign the installer after\n"
    "                    packing\n"
    "  --windows         the stub is the shipped 32-bit Windows installer\n"
    "                    program, %s\n"
    "                    (not with --stub)\n"
    "  --code-page N     for a Windows installer (--windows, or a Windows\n"
    "                    --stub): the ANSI code page of the Windows it is\n"
    "                    meant for, e.g. 1252 (Western European), 1250, 1251,\n"
    "                    1253, 1254, 932 (Japanese), 936, 949, 950, or 65001\n"
    "                    (UTF-8). The installer creates its files with the\n"
    "                    names' bytes in that code page, so each name is\n"
    "                    converted to it from this system's character set;\n"
    "                    a name with a character the code page lacks is\n"
    "                    refused. Without it, names are stored as given%s\n"
    "                    The archive does not record the code page: list and\n"
    "                    verify take it too\n"
    "  --best            the default: the smallest streams this build can\n"
    "                    make (here: %s). An installer is packed\n"
    "                    once and downloaded many times. libdeflate's, on\n"
    "                    the 96 MiB benchmark payload (text, program code,\n"
    "                    random bytes): 4.4 %% smaller than --level 6 for 3.7\n"
    "                    times its CPU time; 2,000 small files: 2.2 %%, 2.6\n"
    "                    times\n"
    "  --level N         zlib at level N, 0 (stored) to 9\n"
    "  --fast            zlib level 1, for quick builds while iterating:\n"
    "                    a fourteenth of --best's CPU time, 15 %% larger\n"
    "                    (small files: a fifth, 7 %% larger). Of --best,\n"
    "                    --level and --fast the last one given counts; any\n"
    "                    installer reads what each writes\n"
    "  -j, --jobs N      compress on N threads (default: all cores, here %u);\n"
    "                    large files are cut into 1 MiB blocks, so one big\n"
    "                    file uses every core too. The installer written is\n"
    "                    the same byte for byte whatever N is\n"
    "  --keep-paths      store each FILE's path as given (with backslashes)\n"
    "                    instead of its bare file name; the installer still\n"
    "                    unpacks under the bare name\n"
    "list     prints the entries in the order the installer unpacks them:\n"
    "         sizes, data offset and stored name (control characters as \\xNN)\n"
    "  --code-page N     names converted from code page N to this system's\n"
    "                    character set (without it: the bytes as stored); a\n"
    "                    name that does not convert shows its bytes beyond\n"
    "                    ASCII as \\xNN\n"
    "  --json            the same as JSON; a name (or path) that is not UTF-8\n"
    "                    is given with U+FFFD for the bytes that are not, and\n"
    "                    its exact bytes in hex in \"nameHex\" (\"pathHex\")\n"
    "verify   checks the installer as the installer itself does, then\n"
    "         inflates every entry, stopping one byte past its stored sizes,\n"
    "         and checks sizes, stream layout, names and that the stub is a\n"
    "         Windows (PE) or Linux (ELF) program carrying no archive of its\n"
    "         own; exit 0 when sound, 1 with every problem listed otherwise.\n"
    "         Says whether a signature follows the archive (checking it is\n"
    "         the signing tool's job)\n"
    "  --code-page N     judges the names as the Windows of code page N\n"
    "                    would (without it: for any Windows)\n"
    "\n"
    "-h, --help prints this text, --version the version.\n"
    "Exit codes: 0 success, 1 failure, 2 bad usage.\n";

// Where --windows finds its stub, relative to this tool's folder; empty in a
// Windows build, whose own installer program is the Windows one.
const char kWindowsStubFromBin[] = PV_WINDOWS_STUB_FROM_BIN;
const char kWindowsStubName[] = "pagevine-sfx-win32.exe";
// How a user without the Windows program gets it: the package, or the build
// of the shipped programs from the sources.
const char kWindowsStubSources[] =
    "the pagevine-setup package carries it, and a build from the sources makes it with "
    "`cmake --preset shipped && cmake --build --preset shipped`, or in the current build once configured "
    "with -DPV_BUILD_WINDOWS_STUB=ON";

std::string WindowsStubHelp() {
    if (kWindowsStubFromBin[0] == '\0') return "this tool's default";
    return std::string(kWindowsStubFromBin) + "/" + kWindowsStubName + "\n                    from this tool's folder";
}

// The default for names without --code-page, in words.
std::string DefaultCodePageHelp() {
    const unsigned own = PvOwnWindowsCodePage();
    if (own == 0)
        return ";\n                    for a Windows installer here (a UTF-8 system),\n"
               "                    names beyond ASCII are refused.";
    return ",\n                    in this system's code page (" + std::to_string(own) + ").";
}

void PrintUsage() {
    std::printf(kUsage, PV_INSTALLED_STUB_DIR, WindowsStubHelp().c_str(), DefaultCodePageHelp().c_str(),
                BestCompressorName(), AvailableJobs());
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

// Whether the stub is a Windows program, whose installer creates its files
// with the ANSI calls; false also when it cannot be read (the checks then say
// why).
bool IsWindowsStub(const std::string& stub) {
    CBinaryFile file;
    unsigned char start[2];
    return file.Open(stub, CBinaryFile::kReadRegular) && file.ReadExact(start, sizeof start) &&
           start[0] == 'M' && start[1] == 'Z';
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

int Create(int argc, char** argv) {
    PackOptions options;
    options.progress = PvStderrIsTerminal();
    options.jobs = AvailableJobs();
    bool keepPaths = false;
    bool windows = false, stubGiven = false;
    unsigned codePage = 0;
    std::vector<std::string> files;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)name;
            return argv[++i];
        };
        if (arg == "-o" || arg == "--output") {
            const char* v = value("-o");
            if (!v) return Usage(arg + " needs a file name");
            options.output = v;
        } else if (arg == "--stub") {
            const char* v = value("--stub");
            if (!v) return Usage("--stub needs a file name");
            options.stub = v;
            stubGiven = true;
        } else if (arg == "--windows") {
            windows = true;
        } else if (arg == "--code-page") {
            std::string problem;
            codePage = ParseCodePage(value("--code-page"), problem);
            if (codePage == 0) return Usage(problem);
        } else if (arg == "--level") {
            const char* v = value("--level");
            long level = 0;
            if (!v || !ParseNumber(v, 0, 9, level)) return Usage("--level needs a number from 0 to 9");
            options.best = false;
            options.level = static_cast<int>(level);
        } else if (arg == "--fast") {
            options.best = false;
            options.level = kFastLevel;
        } else if (arg == "--best") {
            options.best = true;
        } else if (arg == "-j" || arg == "--jobs") {
            const char* v = value("-j");
            long jobs = 0;
            if (!v || !ParseNumber(v, 1, 256, jobs)) return Usage(arg + " needs a number from 1 to 256");
            options.jobs = static_cast<unsigned>(jobs);
        } else if (arg.size() > 2 && arg.compare(0, 2, "-j") == 0) {
            long jobs = 0;
            if (!ParseNumber(arg.c_str() + 2, 1, 256, jobs)) return Usage("-j needs a number from 1 to 256");
            options.jobs = static_cast<unsigned>(jobs);
        } else if (arg == "--keep-paths") {
            keepPaths = true;
        } else if (arg == "--") {
            for (++i; i < argc; ++i) files.push_back(argv[i]);
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage("unknown option " + ShowName(arg));
        } else {
            files.push_back(arg);
        }
    }
    if (options.output.empty()) return Usage("create needs -o OUT");
    // The output is the installer file itself. Named as a folder, it would
    // fail only once every input was compressed.
    const char last = options.output.back();
    if (last == '/' || last == PV_PATH_SEPARATOR)
        return Usage("the output " + ShowName(options.output) + " ends with a path separator: name the installer file");
    const DWORD attributes = GetFileAttributesA(options.output.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Usage("the output " + ShowName(options.output) + " is a folder: name the installer file");
    if (files.empty()) return Usage("no files to pack");
    if (windows && stubGiven) return Usage("--windows chooses the stub: give it or --stub, not both");
    if (windows) {
        std::string where;
        options.stub = WindowsStub(where);
        if (options.stub.empty()) {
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
        if (!IsWindowsStub(options.stub)) {
            std::fprintf(stderr,
                         "pagevine-pack: --windows: %s is no Windows program (the installation carries the wrong "
                         "file); nothing written\n",
                         ShowName(options.stub).c_str());
            return 1;
        }
    } else if (!stubGiven) {
        options.stub = DefaultStub();
    }
    std::vector<PackInput> inputs;
    for (const std::string& file : files) inputs.push_back({file, StoredNameFor(file, keepPaths)});
    std::vector<std::string> problems;
    if (IsWindowsStub(options.stub)) {
        // Names in this system's own Windows code page, and names given one
        // explicitly, are stored as before when nobody names another.
        if (codePage != 0) {
            problems = ConvertStoredNames(inputs, codePage);
            options.nameCodePage = codePage;
        } else if (PvOwnWindowsCodePage() == 0) {
            problems = ConvertStoredNames(inputs, 0);
        }
    } else if (codePage != 0 && GetFileAttributesA(options.stub.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return Usage("--code-page is for Windows installers: the stub " + ShowName(options.stub) +
                     " is no Windows program, and its installer stores names as given");
    }
    if (problems.empty()) problems = CheckPackInputs(options, inputs, keepPaths);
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
    unsigned codePage = 0;
    std::vector<std::string> paths;
};

// 0 when parsed, else the exit code of the usage error already reported.
int ParseReadArguments(int argc, char** argv, bool takesJson, const char* command, ReadArguments& parsed) {
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (takesJson && arg == "--json") {
            parsed.json = true;
        } else if (arg == "--code-page") {
            std::string problem;
            parsed.codePage = ParseCodePage(i + 1 < argc ? argv[++i] : nullptr, problem);
            if (parsed.codePage == 0) return Usage(problem);
        } else if (!arg.empty() && arg[0] == '-') {
            return takesJson ? Usage("unknown option " + ShowName(arg)) : Usage(std::string(command) + " takes one installer");
        } else {
            parsed.paths.push_back(arg);
        }
    }
    if (parsed.paths.size() != 1) return Usage(std::string(command) + " takes one installer");
    // The reader takes an empty path for its own program.
    if (parsed.paths[0].empty()) return Usage("the installer's name is empty");
    return 0;
}

int List(int argc, char** argv) {
    ReadArguments parsed;
    if (int status = ParseReadArguments(argc, argv, true, "list", parsed)) return status;
    CSfxArchive archive(parsed.paths[0], SFX_FORMAT_VERSION);
    if (!OpenArchive(archive)) return 1;
    std::fputs(ListEntries(archive, parsed.json, parsed.codePage).c_str(), stdout);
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
    if (int status = ParseReadArguments(argc, argv, false, "verify", parsed)) return status;
    CSfxArchive archive(parsed.paths[0], SFX_FORMAT_VERSION);
    if (!OpenArchive(archive)) return 1;
    std::vector<std::string> problems = VerifyEntries(archive, parsed.codePage);
    for (const std::string& problem : problems)
        std::fprintf(stderr, "pagevine-pack: %s: %s\n", ShowName(archive.GetPath()).c_str(), problem.c_str());
    if (!problems.empty() && parsed.codePage == 0 && HasNameBeyondAscii(archive))
        std::fprintf(stderr,
                     "pagevine-pack: names beyond ASCII were judged for every code page they may be meant for; "
                     "--code-page N judges them for the one they were packed for\n");
    if (!problems.empty()) return 1;
    std::printf("%s: sound, %zu entries, %llu bytes unpacked, CRC-32 %08X, %s\n", ShowName(archive.GetPath()).c_str(),
                archive.GetEntries().size(), static_cast<unsigned long long>(archive.GetTotalUncompressedSize()),
                archive.GetFileCrc(), HasSignature(archive) ? "signed" : "not signed");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage("no command given");
    std::string command = argv[1];
    if (command == "-h" || command == "--help" || command == "help") {
        PrintUsage();
        return 0;
    }
    if (command == "--version") {
        std::printf("pagevine-pack %s\n", PV_PROJECT_VERSION);
        return 0;
    }
    // After "--" a -h is a file name.
    for (int i = 2; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            PrintUsage();
            return 0;
        }
    if (command == "create") return Create(argc - 2, argv + 2);
    if (command == "list") return List(argc - 2, argv + 2);
    if (command == "verify") return Verify(argc - 2, argv + 2);
    return Usage("unknown command " + ShowName(command));
}
