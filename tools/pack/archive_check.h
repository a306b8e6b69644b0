// Listing an installer's entries and checking it the way the installer does,
// and more strictly.
#pragma once

#include <string>
#include <vector>

#include "archive/executable_kind.h"
#include "archive/sfx_archive.h"
#include "common/binary_file.h"

// Entry list as text (one line an entry) or as JSON. Names are shown as
// stored, or, when `codePage` is not 0, converted from that code page (the
// archive does not say which one its names are in).
std::string ListEntries(const CSfxArchive& archive, bool json, unsigned codePage = 0);

// Every way the parsed archive breaks the format's rules: each stream must
// inflate to its stated size and end exactly at its compressed size, the
// streams must be contiguous up to the directory, and the names must be
// ones the installer can unpack and run: on the Windows of `codePage` when it
// is not 0, else on any Windows of PackerCodePages(). `showProgress`: how far
// the inflation has come, on standard error.
std::vector<std::string> VerifyEntries(CSfxArchive& archive, unsigned codePage = 0, bool showProgress = false);

// Why the first `size` bytes of `file`, `what` in messages, cannot be the
// stub program: neither a Windows (PE) nor a Linux (ELF) program, or an
// installer already. Create asks this of the stub file, verify of the bytes
// in front of the first stream; `kind` is what they are.
void CheckStubProgram(CBinaryFile& file, uint64_t size, const std::string& what, std::vector<std::string>& problems,
                      CExecutableKind& kind);

// Whether a signature was appended to the installer after packing (whether
// it is valid is for the signing tool to check).
bool HasSignature(CSfxArchive& archive);
