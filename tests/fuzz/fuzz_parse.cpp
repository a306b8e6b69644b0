// The archive reader on any file: it must reject or read it without reading
// outside the file, crashing or tripping a sanitizer, and a parsed directory
// must hold exactly the entry count of the trailer.
#include <cstdio>
#include <cstdlib>

#include "archive/sfx_archive.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = ScratchRoot() + "/parse.bin";
    if (!WriteFuzzArchive(path, data, size)) return 0;
    CSfxArchive archive(path, SFX_FORMAT_VERSION);
    ArchiveFailure failure;
    if (archive.Parse(failure, FALSE)) {
        if (failure.fault != ArchiveFault::kNone || archive.GetEntries().empty()) std::abort();
        uint64_t total = 0;
        for (const auto& entry : archive.GetEntries()) {
            if (entry->m_nameLength > SFX_MAX_NAME_LENGTH || entry->m_name.size() != entry->m_nameLength) std::abort();
            total += entry->m_uncompressedSize;
        }
        if (total != archive.GetTotalUncompressedSize()) std::abort();
        // A forced second parse reads the same directory again, not twice.
        const size_t count = archive.GetEntries().size();
        if (!archive.Parse(failure, TRUE) || archive.GetEntries().size() != count) std::abort();
    } else if (failure.fault == ArchiveFault::kNone) {
        std::abort();
    }
    return 0;
}
