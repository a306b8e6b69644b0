// What a stored entry name must give for the installer to unpack it. The
// installer, the packer and its verify all ask here, so an archive the packer
// writes is one the installer takes, and verify refuses what it would refuse.
#pragma once

#include <cstddef>
#include <string>

// The program the installer starts from its folder; matched in any letter case.
const char SFX_SETUP_NAME[] = "setup.exe";

// Characters Windows refuses in a file name, besides the backslash that
// separates the parts of a stored name. The rule is the same on every build:
// the archive is unpacked on Windows, and a name the port would take but
// Windows not would pass every test here and fail in the field.
const char SFX_FORBIDDEN_NAME_CHARS[] = "/:*?\"<>|";

// No file system the installer unpacks onto takes a longer file name. The
// installer leaves this to the file system; the packer refuses such names early.
const size_t SFX_MAX_FILE_NAME_BYTES = 255;

// Whether a bare name (the part of a stored name after its last backslash)
// names a plain file inside the extraction folder: not empty, not "." or
// "..", no control character and none of SFX_FORBIDDEN_NAME_CHARS. A ':'
// would name a drive or a stream, a '/' another folder.
bool IsPlainEntryName(const std::string& bareName);

// Whether a bare name is SFX_SETUP_NAME in some letter case.
bool IsSetupName(const std::string& bareName);
