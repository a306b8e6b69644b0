// The installer's road over any file, with setup.exe never started: no crash,
// no sanitizer report, nothing written outside the extraction folder, only
// recorded files inside it, and nothing at all left once the road has returned.
// Every input is unpacked with zlib, the inflater of the Windows programs,
// and again with the system's faster inflater where the machine has one: the
// two must come to the same result, file for file.
#include <filesystem>

#include "fuzz_inflaters.h"
#include "fuzz_road.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string archivePath = ScratchRoot() + "/in/archive.bin";
    std::filesystem::create_directories(ScratchRoot() + "/in");
    if (!WriteFuzzArchive(archivePath, data, size) || FuzzTooLargeToUnpack(archivePath)) return 0;

    FuzzUseSystemInflater(false);
    const FuzzRoadOutcome zlib = RunFuzzRoad(archivePath);
    if (!FuzzHasSystemInflater()) return 0;
    FuzzUseSystemInflater(true);
    const FuzzRoadOutcome fast = RunFuzzRoad(archivePath);
    FuzzUseSystemInflater(false);
    if (!(fast == zlib)) FuzzFail("the inflaters disagree", "zlib: " + zlib.Describe() + "; system: " + fast.Describe());
    return 0;
}
