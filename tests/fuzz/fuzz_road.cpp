/*
 * Runs the installer's road once over an archive and gathers what came of it, so that callers can
 * compare runs. RunFuzzRoad hands RunSfxRoad a CFuzzSteps, whose callbacks fill in the same
 * outcome that RunFuzzRoad later returns. The unpacked files have to be checked and summed inside
 * the Extracted callback, because the scratch output must be empty again once the road has
 * returned. A broken promise ends the process through FuzzFail instead of being returned.
 */
#include "fuzz_road.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/sfx_road.h"
#include "archive/sfx_archive.h"
#include "extract_folder/extract_folder.h"
#include "fuzz_support.h"

namespace {

// Larger totals are valid, but writing gigabytes per input only slows the
// fuzzer down without reaching new code.
const uint64_t kMaxUnpacked = 64u << 20;

// The two names are joined as they stand, so `folder` must end in a separator. A file that cannot
// be opened gives size 0 and CRC 0, the same as an empty one.
FuzzRoadOutcome::File Summarise(const std::string& folder, const std::string& name) {
    FuzzRoadOutcome::File file{name, 0, 0};
    std::ifstream in(folder + name, std::ios::binary);
    char buffer[1 << 16];
    uLong crc = crc32(0L, Z_NULL, 0);
    // The last read falls short and fails, yet gcount still holds its bytes: 70000 bytes come as
    // 65536 and then 4464, and the next read gets 0 and ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(in.gcount()));
        file.size += static_cast<uint64_t>(in.gcount());
    }
    file.crc = static_cast<uint32_t>(crc);
    return file;
}

// While the unpacked files are there, only the archive, the two folders and
// the recorded files may exist anywhere below the scratch root.
class CFuzzSteps : public CSfxRoadSteps {
public:
    CFuzzSteps(const std::string& archiveName, FuzzRoadOutcome& outcome)
        : m_archiveName(archiveName), m_outcome(outcome) {}
    bool extracted = false;

    // Answering TRUE lets the road go on as if the program had started; only its name is kept.
    BOOL StartSetup(const std::string&, const std::string& program) override {
        m_outcome.program = program;
        return TRUE;
    }
    void Validated(CSfxArchive&) override { m_outcome.validated = true; }
    void Extracted(const CExtractFolder& folder, BOOL whole) override {
        extracted = true;
        m_outcome.whole = whole != FALSE;
        const std::set<std::string> recorded(folder.GetFiles().begin(), folder.GetFiles().end());
        const std::string prefix = "out/Pagevine10/";
        for (const std::string& name : ListTree(ScratchRoot())) {
            if (name == "in" || name == "in/" + m_archiveName || name == "out" || name == "out/Pagevine10") continue;
            // The prefix test comes first because substr would throw on a name shorter than the
            // prefix. "out/Pagevine10/a.txt" is looked up as "a.txt".
            if (name.compare(0, prefix.size(), prefix) != 0 || !recorded.count(name.substr(prefix.size())))
                FuzzFail("unrecorded file", name);
        }
        // What a failed entry left half written is removed unread; how much
        // of it each inflater wrote before it saw the damage is its own affair.
        for (const std::string& name : folder.GetFiles())
            m_outcome.files.push_back(whole ? Summarise(folder.GetPath(), name) : FuzzRoadOutcome::File{name, 0, 0});
    }

private:
    std::string m_archiveName;
    FuzzRoadOutcome& m_outcome;
};

}  // namespace

std::string FuzzRoadOutcome::Describe() const {
    std::string text = "ran " + std::to_string(ran) + ", validated " + std::to_string(validated) + ", whole " +
                       std::to_string(whole) + ", started '" + program + "', error '" + errorText + "', files:";
    for (const File& file : files)
        text += " " + file.name + "/" + std::to_string(file.size) + "/" + std::to_string(file.crc);
    return text;
}

void FuzzFail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "pv-fuzz: %s: %s\n", what, detail.c_str());
    std::abort();
}

bool FuzzTooLargeToUnpack(const std::string& path) {
    CSfxArchive sizing(path, SFX_FORMAT_VERSION);
    ArchiveFailure failure;
    // An archive that does not parse gives false, so refusals still go down the road. Exactly 64
    // MiB is still unpacked.
    return sizing.Parse(failure, FALSE) && sizing.GetTotalUncompressedSize() > kMaxUnpacked;
}

FuzzRoadOutcome RunFuzzRoad(const std::string& archivePath) {
    static const std::string base = ScratchRoot() + "/out";
    std::filesystem::create_directories(base);
    FuzzRoadOutcome outcome;
    CFuzzSteps steps(std::filesystem::path(archivePath).filename().string(), outcome);
    outcome.ran = RunSfxRoad(archivePath, base, steps, outcome.errorText);
    if (!outcome.ran && outcome.errorText.empty()) FuzzFail("failure without a message", archivePath);
    if (outcome.validated && !steps.extracted) FuzzFail("folder not created", outcome.errorText);
    // Listed before EmptyFolder, which would otherwise hide leftovers.
    const std::vector<std::string> left = ListTree(base);
    if (!left.empty()) FuzzFail("left behind", left.front());
    EmptyFolder(base);
    return outcome;
}
