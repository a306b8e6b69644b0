#include "resources/string_table.h"

#include <cstdio>
#include <vector>

#include "platform/process.h"
#include "platform/shell_ui.h"

namespace {

#ifdef _WIN32
// The table is a resource of every program (pagevine.rc).
void EnsureStringTable() {}

// The C library's own formatter, not the one libstdc++ selects for C++
// programs on Windows (mingw's, which brings about 27 KB of floating-point
// printing into the installer). For these formats, each a %s at most, both
// write the same. With no buffer, the length the text needs.
int FormatWith(char* out, size_t size, const char* format, const char* argument) {
    if (out == nullptr) return _scprintf(format, argument);
    return _snprintf(out, size, format, argument);
}
#else
const PvStringEntry kStrings[] = {
#define PV_STRING(number, name, text) {number, text},
#include "resources/strings.def"
#undef PV_STRING
};

// Programs here carry no resources: the platform's LoadStringA reads this
// table, handed over once before the first load.
void EnsureStringTable() {
    static const bool handedOver = (PvSetStringTable(kStrings, sizeof kStrings / sizeof kStrings[0]), true);
    (void)handedOver;
}

int FormatWith(char* out, size_t size, const char* format, const char* argument) {
    return std::snprintf(out, size, format, argument);
}
#endif

}  // namespace

std::string LoadText(unsigned id) {
    EnsureStringTable();
    // 1024 bytes hold the longest entry several times over.
    char buffer[1024];
    int length = LoadStringA(GetModuleHandleA(nullptr), id, buffer, sizeof buffer);
    if (length <= 0) return std::string();
    return std::string(buffer, static_cast<size_t>(length));
}

std::string FormatText(unsigned id, const std::string& argument) {
    const std::string format = LoadText(id);
    // The formats are the program's own, each with at most one %s.
    int needed = FormatWith(nullptr, 0, format.c_str(), argument.c_str());
    if (needed < 0) return format;
    std::vector<char> out(static_cast<size_t>(needed) + 1);
    FormatWith(out.data(), out.size(), format.c_str(), argument.c_str());
    return std::string(out.data(), static_cast<size_t>(needed));
}
