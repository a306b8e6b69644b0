// Stored names in the code page of the Windows an installer is meant for.
//
// The packer's file names are text of its own character set (UTF-8 on most
// Linux systems). A Windows installer creates its files through the ANSI
// calls, which read the stored bytes in the code page of the Windows it runs
// on; bytes of another character set would make other names there. So for a
// Windows installer each name is converted, exactly, before any check judges
// it, and the checks then judge the bytes that will be stored.
#pragma once

#include <string>
#include <vector>

#include "installer_builder.h"

// Converts the stored name of every input from this system's character set
// to `codePage`. With `codePage` 0 (the user named none and this system's own
// is no Windows code page) ASCII names stay as they are and every other name
// is refused. One problem per refused name, naming the input, and one saying
// how to give the code page; empty when every name is ready to be stored.
std::vector<std::string> ConvertStoredNames(std::vector<PackInput>& inputs, unsigned codePage);

// The code pages --code-page is documented with, for messages.
extern const char kCodePageExamples[];
