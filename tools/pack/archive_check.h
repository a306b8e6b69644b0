// Listing an installer's entries and checking it the way the installer does,
// and more strictly.
#pragma once

#include <string>
#include <vector>

#include "archive/sfx_archive.h"

// Entry list as text (one line an entry) or as JSON.
std::string ListEntries(const CSfxArchive& archive, bool json);

// Every way the parsed archive breaks the format's rules: each stream must
// inflate to its stated size and end exactly at its compressed size, the
// streams must be contiguous up to the directory, and the names must be
// ones the installer can unpack and run.
std::vector<std::string> VerifyEntries(const CSfxArchive& archive);

// Whether a signature was appended to the installer after packing (whether
// it is valid is for the signing tool to check).
bool HasSignature(const CSfxArchive& archive);
