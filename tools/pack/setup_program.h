// Whether the setup.exe packed can run where the installer program in front
// of the archive runs: a Windows installer starts Windows programs only; a
// Linux one starts ELF programs of its own machine, class and byte order, or
// scripts (#!).
#pragma once

#include <string>

#include "archive/executable_kind.h"

// Empty when it can, or when the stub is no program (which is a problem of
// its own); otherwise why not, naming the file as `shown`.
std::string SetupProgramProblem(const CExecutableKind& stub, const CExecutableKind& setup,
                                const std::string& shown);

// Whether the stub is a Windows program, whose installer creates its files
// with the ANSI calls; false also when it cannot be read (the checks then say
// why).
bool IsWindowsStub(const std::string& stub);
