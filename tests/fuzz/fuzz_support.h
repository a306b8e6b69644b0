// Shared by the fuzz targets: a private scratch folder and turning the
// fuzzer's bytes into an archive file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The first input byte is a mode byte. When its lowest bit is set, the last
// four bytes of the file are replaced by the CRC-32 of everything before
// them, so mutations get past the whole-file check and reach the trailer,
// the directory and the streams.
const uint8_t kFuzzFixCrc = 1;

// A folder of its own under TMPDIR (or /tmp), made once per process.
const std::string& ScratchRoot();

// Writes the archive made from the input to `path`; false when it cannot.
bool WriteFuzzArchive(const std::string& path, const uint8_t* data, size_t size);

// Every entry below `folder`, as paths relative to it ("a", "b/c"), sorted.
std::vector<std::string> ListTree(const std::string& folder);

// Removes everything below `folder` (not the folder itself).
void EmptyFolder(const std::string& folder);
