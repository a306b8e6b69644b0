// Whether the setup.exe packed can run where the installer program in front
// of the archive runs: a Windows installer starts Windows programs only; a
// Linux one starts ELF programs of its own machine, class and byte order, or
// scripts (#!).
#pragma once

#include <string>
#include <vector>

#include "archive/archive_entry.h"
#include "archive/executable_kind.h"
#include "installer_builder.h"
#include "common/binary_file.h"

// Empty when it can, or when the stub is no program (which is a problem of
// its own); otherwise why not, naming the file as `shown`.
std::string SetupProgramProblem(const CExecutableKind& stub, const CExecutableKind& setup,
                                const std::string& shown);

// Whether the stub is a Windows program, whose installer creates its files
// with the ANSI calls; false also when it cannot be read (the checks then say
// why).
bool IsWindowsStub(const std::string& stub);

// Why the installer just written to `installer` (its streams `entries`, of
// `inputs`) could not start its setup.exe, judged as verify judges it, on
// the bytes packed: an input changed after it was checked is found here,
// before the installer takes the output's name. Empty when it can.
std::string PackedSetupProblem(CBinaryFile& installer, const std::vector<CArchiveEntry>& entries,
                               const std::vector<PackInput>& inputs, const std::string& stubPath, unsigned codePage);
