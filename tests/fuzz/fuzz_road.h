// The installer's road over a file in a fuzz target, with setup.exe never
// started, and what came of it in a form that two runs can be compared in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

struct FuzzRoadOutcome {
    BOOL ran = FALSE;
    std::string errorText;
    bool validated = false;
    bool whole = false;
    std::string program;  // the name setup.exe was started as; empty when none
    // Every recorded file as unpacked: name, size and CRC-32 of its bytes.
    struct File {
        std::string name;
        uint64_t size;
        uint32_t crc;
        bool operator==(const File& other) const {
            return name == other.name && size == other.size && crc == other.crc;
        }
    };
    std::vector<File> files;

    bool operator==(const FuzzRoadOutcome& other) const {
        return ran == other.ran && errorText == other.errorText && validated == other.validated &&
               whole == other.whole && program == other.program && files == other.files;
    }
    std::string Describe() const;
};

// Ends the process with `what` and `detail` on standard error.
[[noreturn]] void FuzzFail(const char* what, const std::string& detail);

// Whether the archive at `path` parses and would unpack to more than a fuzz
// run should write.
bool FuzzTooLargeToUnpack(const std::string& path);

// The road from `archivePath` (a file directly in ScratchRoot()/in) into
// ScratchRoot()/out. Fails the run when the road breaks a promise: a file
// written anywhere below the scratch root but the recorded files, a failure
// without a message, a validated archive without a folder, anything left
// once the road has returned.
FuzzRoadOutcome RunFuzzRoad(const std::string& archivePath);
