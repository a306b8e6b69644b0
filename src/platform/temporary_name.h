// The packer's temporary output name, built from random bytes the system
// supplies: the same on both builds, so a leftover is recognised anywhere.
#pragma once

#include <string>

// ".pagevine-pack-" + the 8 bytes in hex + ".partial".
std::string PvTemporaryName(const unsigned char (&random)[8]);
