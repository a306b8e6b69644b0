// The REGEDIT4 reader on any text, in UTF-8 and in Shift-JIS (the first
// byte picks): it must parse or refuse without crashing or tripping a
// sanitizer; a refusal names a line of the file and yields no change, and
// every parsed change names a key that parses again to itself.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/text.h"
#include "registry/reg_file.h"
#include "registry/reg_names.h"

namespace {

void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "pv-fuzz: %s: %s\n", what, detail.c_str());
    std::abort();
}

size_t LineCount(const std::string& text) {
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned codePage = data[0] & 1 ? 932 : 65001;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<RegFileChange> changes(1);
    std::string error;
    if (!ParseRegFile(codePage, text, changes, error)) {
        if (!changes.empty()) Fail("changes after a refusal", error);
        int line = 0;
        if (std::sscanf(error.c_str(), "line %d: ", &line) != 1 || line < 1 ||
            static_cast<size_t>(line) > LineCount(text))
            Fail("a refusal without its line", error);
        return 0;
    }
    if (!error.empty()) Fail("an error after success", error);
    for (const RegFileChange& change : changes) {
        const char* root = RegRootName(change.root);
        if (!root) Fail("a change without a root", change.path);
        if (change.line < 2 || static_cast<size_t>(change.line) > LineCount(text)) Fail("a change off the file", change.path);
        std::string name = change.path.empty() ? root : std::string(root) + "\\" + change.path;
        HKEY again = nullptr;
        std::string path;
        if (!ParseRegKeyName(codePage, name, again, path) || again != change.root || path != change.path)
            Fail("a key name that does not parse to itself", name);
        if (change.kind == RegFileChange::kDeleteKey && change.path.empty()) Fail("a root deleted", name);
        // hex(N): gives any type any bytes, so the data itself has no rule to check.
        if (PvUtf16Length(codePage, change.name) > REG_MAX_VALUE_NAME_CHARS)
            Fail("a value name too long", change.name.substr(0, 40));
        if (change.name.find('\0') != std::string::npos || change.path.find('\0') != std::string::npos)
            Fail("a name holding a NUL", name);
    }
    return 0;
}
