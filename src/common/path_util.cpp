#include "common/path_util.h"

#include "common/mb_string.h"
#include "platform/platform.h"

void AppendPathSeparator(std::string& path) {
    if (path.empty()) return;
    size_t last = MbFindLastAcp(path, PV_PATH_SEPARATOR);
    if (last == std::string::npos || last != path.size() - 1) path += PV_PATH_SEPARATOR;
}

std::string EntryBareName(const std::string& storedName) {
    size_t last = MbFindLastAcp(storedName, '\\');
    return last == std::string::npos ? storedName : storedName.substr(last + 1);
}
