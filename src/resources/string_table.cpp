#include "resources/string_table.h"

#include <cstdio>
#include <vector>

#include "platform/platform.h"

std::string LoadText(unsigned id) {
    // 1024 bytes hold the longest entry several times over.
    char buffer[1024];
    int length = LoadStringA(GetModuleHandleA(nullptr), id, buffer, sizeof buffer);
    if (length <= 0) return std::string();
    return std::string(buffer, static_cast<size_t>(length));
}

std::string FormatText(unsigned id, const std::string& argument) {
    const std::string format = LoadText(id);
    // The formats are the program's own, each with at most one %s.
    int needed = std::snprintf(nullptr, 0, format.c_str(), argument.c_str());
    if (needed < 0) return format;
    std::vector<char> out(static_cast<size_t>(needed) + 1);
    std::snprintf(out.data(), out.size(), format.c_str(), argument.c_str());
    return std::string(out.data(), static_cast<size_t>(needed));
}
