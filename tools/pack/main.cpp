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

#include "archive/sfx_archive.h"
#include "archive_check.h"
#include "archive_writer.h"
#include "block_deflate.h"
#include "entry_names.h"
#include "parallel.h"
#include "common/binary_file.h"
#include "common/path_util.h"
#include "platform/platform.h"
#include "platform/safe_files.h"

namespace {

const char kUsage[] =
    "usage: pagevine-pack create -o OUT [options] FILE...\n"
    "       pagevine-pack list [--json] INSTALLER\n"
    "       pagevine-pack verify INSTALLER\n"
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
    "  --level N         zlib compression level 0-9 (default 6)\n"
    "  --best            the smallest streams this build can make, much\n"
    "                    slower; any installer reads them (here: %s)\n"
    "  -j, --jobs N      compress on N threads (default: all cores, here %u);\n"
    "                    large files are cut into 1 MiB blocks, so one big\n"
    "                    file uses every core too. The installer written is\n"
    "                    the same byte for byte whatever N is\n"
    "  --keep-paths      store each FILE's path as given (with backslashes)\n"
    "                    instead of its bare file name; the installer still\n"
    "                    unpacks under the bare name\n"
    "list     prints the entries in the order the installer unpacks them:\n"
    "         sizes, data offset and stored name (control characters as \\xNN)\n"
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
    "\n"
    "-h, --help prints this text, --version the version.\n"
    "Exit codes: 0 success, 1 failure, 2 bad usage.\n";

void PrintUsage() { std::printf(kUsage, PV_INSTALLED_STUB_DIR, BestCompressorName(), AvailableJobs()); }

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

int Create(int argc, char** argv) {
    PackOptions options;
    options.stub = DefaultStub();
    options.progress = PvStderrIsTerminal();
    options.jobs = AvailableJobs();
    bool keepPaths = false;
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
        } else if (arg == "--level") {
            const char* v = value("--level");
            long level = 0;
            if (!v || !ParseNumber(v, 0, 9, level)) return Usage("--level needs a number from 0 to 9");
            options.level = static_cast<int>(level);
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
    std::vector<PackInput> inputs;
    for (const std::string& file : files) inputs.push_back({file, StoredNameFor(file, keepPaths)});
    std::vector<std::string> problems = CheckPackInputs(options, inputs, keepPaths);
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
    std::string errorText;
    if (archive.Parse(errorText, FALSE)) return true;
    std::fprintf(stderr, "pagevine-pack: %s: %s\n", ShowName(archive.GetPath()).c_str(), errorText.c_str());
    return false;
}

int List(int argc, char** argv) {
    bool json = false;
    std::vector<std::string> paths;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--json") json = true;
        else if (!arg.empty() && arg[0] == '-') return Usage("unknown option " + ShowName(arg));
        else paths.push_back(arg);
    }
    if (paths.size() != 1) return Usage("list takes one installer");
    // The reader takes an empty path for its own program.
    if (paths[0].empty()) return Usage("the installer's name is empty");
    const std::string& path = paths[0];
    CSfxArchive archive(path, SFX_FORMAT_VERSION);
    if (!OpenArchive(archive)) return 1;
    std::fputs(ListEntries(archive, json).c_str(), stdout);
    return 0;
}

int Verify(int argc, char** argv) {
    if (argc != 1 || argv[0][0] == '-') return Usage("verify takes one installer");
    if (argv[0][0] == '\0') return Usage("the installer's name is empty");
    CSfxArchive archive(argv[0], SFX_FORMAT_VERSION);
    if (!OpenArchive(archive)) return 1;
    std::vector<std::string> problems = VerifyEntries(archive);
    for (const std::string& problem : problems)
        std::fprintf(stderr, "pagevine-pack: %s: %s\n", ShowName(archive.GetPath()).c_str(), problem.c_str());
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
