#include "common/path_util.h"

#include "common/mb_string.h"
#include "platform/files.h"
#include "platform/process.h"

#include <vector>

namespace {
// Past any path a system accepts (Windows' long-path limit is 32767).
const size_t kLongestPath = 1 << 16;
}  // namespace

void AppendPathSeparator(std::string& path) {
    if (path.empty()) return;
    size_t last = MbFindLastAcp(path, PV_PATH_SEPARATOR);
    if (last == std::string::npos || last != path.size() - 1) path += PV_PATH_SEPARATOR;
}

std::string OwnModuleFileName() {
    std::vector<char> buffer(MAX_PATH + 1);
    for (;;) {
        DWORD length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::string();
        if (length < buffer.size() - 1) return std::string(buffer.data(), length);
        // Filled to the brim: it may have been cut.
        if (buffer.size() > kLongestPath) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

std::string SystemTempFolder() {
    std::vector<char> buffer(MAX_PATH + 1);
    for (;;) {
        DWORD length = GetTempPathA(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0 || length > kLongestPath) return std::string();
        if (length < buffer.size()) return std::string(buffer.data(), length);
        // Too small: the length asked for counts the terminating zero.
        buffer.resize(length);
    }
}
