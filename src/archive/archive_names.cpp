#include "archive/archive_names.h"

#include "common/mb_string.h"

bool IsPlainEntryName(const std::string& bareName) {
    if (bareName.empty() || bareName == "." || bareName == "..") return false;
    // Control characters are single bytes in every code page the installer
    // meets, never the trail byte of a double-byte character.
    for (unsigned char c : bareName)
        if (c < 0x20) return false;
    return MbFindFirstOf(SystemCodePage(), bareName, SFX_FORBIDDEN_NAME_CHARS) == std::string::npos;
}

bool IsSetupName(const std::string& bareName) { return MbEqualNoCaseAcp(bareName, SFX_SETUP_NAME); }
