// The installer's road over any file, with setup.exe never started: no crash,
// no sanitizer report, nothing written outside the extraction folder, only
// recorded files inside it, and nothing at all left once the road has returned.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/sfx_road.h"
#include "archive/sfx_archive.h"
#include "extract_folder/extract_folder.h"
#include "fuzz_support.h"

namespace {

// Larger totals are valid, but writing gigabytes per input only slows the
// fuzzer down without reaching new code.
const uint64_t kMaxUnpacked = 64u << 20;

void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "pv-fuzz: %s: %s\n", what, detail.c_str());
    std::abort();
}

// The installer's road with setup.exe never started: while the unpacked
// files are there, only the archive, the two folders and the recorded files
// may exist anywhere below the scratch root.
class CFuzzSteps : public CSfxRoadSteps {
public:
    bool validated = false;
    bool extracted = false;

    BOOL StartSetup(const std::string&, const std::string&) override { return TRUE; }
    void Validated(CSfxArchive&) override { validated = true; }
    void Extracted(const CExtractFolder& folder, BOOL) override {
        extracted = true;
        const std::set<std::string> recorded(folder.GetFiles().begin(), folder.GetFiles().end());
        const std::string prefix = "out/Pagevine10/";
        for (const std::string& name : ListTree(ScratchRoot())) {
            if (name == "in" || name == "in/archive.bin" || name == "out" || name == "out/Pagevine10") continue;
            if (name.compare(0, prefix.size(), prefix) != 0 || !recorded.count(name.substr(prefix.size())))
                Fail("unrecorded file", name);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string inFolder = ScratchRoot() + "/in";
    static const std::string base = ScratchRoot() + "/out";
    static const std::string archivePath = inFolder + "/archive.bin";
    std::filesystem::create_directories(inFolder);
    std::filesystem::create_directories(base);
    if (!WriteFuzzArchive(archivePath, data, size)) return 0;

    std::string errorText;
    {
        CSfxArchive sizing(archivePath, SFX_FORMAT_VERSION);
        if (sizing.Parse(errorText, FALSE) && sizing.GetTotalUncompressedSize() > kMaxUnpacked) return 0;
    }
    errorText.clear();
    CFuzzSteps steps;
    const BOOL ran = RunSfxRoad(archivePath, base, steps, errorText);
    if (!ran && errorText.empty()) Fail("failure without a message", archivePath);
    if (steps.validated && !steps.extracted) Fail("folder not created", errorText);

    const std::vector<std::string> left = ListTree(base);
    if (!left.empty()) Fail("left behind", left.front());
    EmptyFolder(base);
    return 0;
}
