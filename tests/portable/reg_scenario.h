// Registry scenarios for the registrar's tests: a state is written from a
// REGEDIT4 text, the operation runs, and the keys the scenarios use are read
// back into the same text form for comparison. Only Win32 registry calls are
// used, so the same tests run against the real registry of a Windows build.
//
// Every scenario works inside a fixed set of keys (kScenarioScope), cleared
// before and after each test; fixture files may only use keys in it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "registry/reg_file.h"
#include "support/registry_sandbox.h"

namespace reg_scenario {

struct Root {
    const char* name;
    HKEY key;
};

inline const std::vector<Root>& Roots() {
    static const std::vector<Root> roots = {{"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
                                            {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                                            {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}};
    return roots;
}

const char kFileExts[] = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\";

// The keys a scenario may touch: names that a real system is unlikely to
// hold, so that the tests can run against a real registry too.
inline const std::vector<std::string>& Scope() {
    static const std::vector<std::string> scope = [] {
        std::vector<std::string> keys = {"HKEY_LOCAL_MACHINE\\Software\\Pagevine"};
        for (const char* ext : {".ab", ".abc", ".abd", ".abe", ".abf", ".abg", ".abh", ".abi", ".abj", ".abk", ".xyz"}) {
            keys.push_back(std::string("HKEY_CLASSES_ROOT\\") + ext);
            keys.push_back(std::string("HKEY_CLASSES_ROOT\\Pagevine") + ext);
            keys.push_back(std::string(kFileExts) + ext);
        }
        for (const char* progId : {"OtherApp.abc", "OtherApp.abd", "xyzfile",
                                   // where a record with an empty ProgID would write
                                   "DefaultIcon", "shell"})
            keys.push_back(std::string("HKEY_CLASSES_ROOT\\") + progId);
        return keys;
    }();
    return scope;
}

struct Value {
    std::string name;  // empty: the default value
    DWORD type = 0;
    std::string data;  // as stored, terminating zero of a text included
};

struct Key {
    std::string path;  // with its root's name, as in a .reg file
    std::vector<Value> values;
};

inline bool SplitRoot(const std::string& path, HKEY& root, std::string& subKey) {
    for (const Root& r : Roots()) {
        const std::string name = r.name;
        if (path == name || path.compare(0, name.size() + 1, name + "\\") == 0) {
            root = r.key;
            subKey = path.size() > name.size() ? path.substr(name.size() + 1) : std::string();
            return true;
        }
    }
    return false;
}

// --- REGEDIT4 text -------------------------------------------------------

inline std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// Parses REGEDIT4 text with the product's own reader; a failure, or a
// deletion, which a state cannot hold, is reported through gtest.
inline std::vector<Key> Parse(const std::string& text) {
    std::vector<RegFileChange> changes;
    std::string error;
    if (!ParseRegFile(text, changes, error)) {
        ADD_FAILURE() << "not a REGEDIT4 text: " << error;
        return {};
    }
    std::vector<Key> keys;
    for (const RegFileChange& change : changes) {
        switch (change.kind) {
            case RegFileChange::kOpenKey: {
                const std::string root = RegRootName(change.root);
                keys.push_back(Key{change.path.empty() ? root : root + "\\" + change.path, {}});
                break;
            }
            case RegFileChange::kSetValue:
                keys.back().values.push_back(Value{change.name, change.type, change.data});
                break;
            case RegFileChange::kDeleteKey:
            case RegFileChange::kDeleteValue:
                ADD_FAILURE() << "line " << change.line << ": a state holds no deletions";
                break;
        }
    }
    return keys;
}

// Components compared ignoring ASCII letter case, a parent before its children.
inline bool KeyOrder(const Key& a, const Key& b) {
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        for (char& c : s) c = c == '\\' ? '\x01' : c;
        return s;
    };
    return lower(a.path) < lower(b.path);
}

inline std::string HexBytes(const std::string& data) {
    std::string out;
    char byte[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(byte, sizeof byte, i ? ",%02x" : "%02x", static_cast<unsigned char>(data[i]));
        out += byte;
    }
    return out;
}

inline std::string RenderData(const Value& value) {
    const std::string& d = value.data;
    if (value.type == REG_SZ && !d.empty() && d.find('\0') == d.size() - 1)
        return "\"" + Escape(d.substr(0, d.size() - 1)) + "\"";
    if (value.type == REG_DWORD && d.size() == 4) {
        unsigned long number = 0;
        for (int i = 3; i >= 0; --i) number = (number << 8) | static_cast<unsigned char>(d[static_cast<size_t>(i)]);
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08lx", number);
        return text;
    }
    if (value.type == REG_BINARY) return "hex:" + HexBytes(d);
    char type[16];
    std::snprintf(type, sizeof type, "hex(%lx):", static_cast<unsigned long>(value.type));
    return type + HexBytes(d);
}

inline std::string LowerAscii(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// The scope key that `path` lies in (or is), or null.
inline const std::string* ScopeTop(const std::string& path) {
    for (const std::string& top : Scope())
        if (LowerAscii(path.substr(0, top.size())) == LowerAscii(top) &&
            (path.size() == top.size() || path[top.size()] == '\\'))
            return &top;
    return nullptr;
}

// Key names match without regard to case, and a key's parents exist with
// it: spells the scope's keys as the scope does, merges keys named twice
// and adds the parents a text left out, as an export would show them.
inline std::vector<Key> Normalize(const std::vector<Key>& keys) {
    std::vector<Key> out;
    auto find = [&out](const std::string& path) -> Key* {
        for (Key& key : out)
            if (LowerAscii(key.path) == LowerAscii(path)) return &key;
        return nullptr;
    };
    for (Key key : keys) {
        if (const std::string* top = ScopeTop(key.path)) key.path.replace(0, top->size(), *top);
        Key* same = find(key.path);
        if (!same) {
            out.push_back(Key{key.path, {}});
            same = &out.back();
        }
        for (const Value& value : key.values) {
            auto old = std::find_if(same->values.begin(), same->values.end(),
                                    [&value](const Value& v) { return LowerAscii(v.name) == LowerAscii(value.name); });
            if (old != same->values.end()) *old = value;
            else same->values.push_back(value);
        }
    }
    for (size_t i = 0; i < out.size(); ++i) {
        const std::string path = out[i].path;
        const std::string* top = ScopeTop(path);
        for (size_t cut = path.rfind('\\'); top && cut != std::string::npos && cut >= top->size();
             cut = path.rfind('\\', cut - 1)) {
            if (!find(path.substr(0, cut))) out.push_back(Key{path.substr(0, cut), {}});
            if (cut == 0) break;
        }
    }
    return out;
}

// One canonical text: keys in path order, the default value first, then
// the named values by name.
inline std::string Render(const std::vector<Key>& given) {
    std::vector<Key> keys = Normalize(given);
    std::stable_sort(keys.begin(), keys.end(), KeyOrder);
    std::string out = "REGEDIT4\n";
    for (Key& key : keys) {
        std::stable_sort(key.values.begin(), key.values.end(), [](const Value& a, const Value& b) {
            return a.name < b.name;
        });
        out += "\n[" + key.path + "]\n";
        for (const Value& value : key.values)
            out += (value.name.empty() ? std::string("@") : "\"" + Escape(value.name) + "\"") + "=" +
                   RenderData(value) + "\n";
    }
    return out;
}

// --- the registry --------------------------------------------------------

inline void Write(const std::vector<Key>& keys) {
    for (const Key& key : keys) {
        HKEY root = nullptr;
        std::string subKey;
        ASSERT_TRUE(SplitRoot(key.path, root, subKey)) << key.path;
        ASSERT_TRUE(ScopeTop(key.path)) << "outside the scenario keys: " << key.path;
        HKEY handle = nullptr;
        ASSERT_EQ(RegCreateKeyA(root, subKey.c_str(), &handle), ERROR_SUCCESS) << key.path;
        for (const Value& value : key.values)
            EXPECT_EQ(RegSetValueExA(handle, value.name.empty() ? nullptr : value.name.c_str(), 0, value.type,
                                     reinterpret_cast<const BYTE*>(value.data.data()),
                                     static_cast<DWORD>(value.data.size())),
                      ERROR_SUCCESS)
                << key.path << " " << value.name;
        RegCloseKey(handle);
    }
}

inline void ReadTree(HKEY root, const std::string& rootName, const std::string& subKey,
                     std::vector<Key>& out) {
    HKEY handle = nullptr;
    if (RegOpenKeyA(root, subKey.c_str(), &handle) != ERROR_SUCCESS) return;
    Key key{rootName + "\\" + subKey, {}};
    std::vector<char> name(16384), data(65536);
    for (DWORD index = 0;; ++index) {
        DWORD nameSize = static_cast<DWORD>(name.size()), dataSize = static_cast<DWORD>(data.size()), type = 0;
        if (RegEnumValueA(handle, index, name.data(), &nameSize, nullptr, &type,
                          reinterpret_cast<BYTE*>(data.data()), &dataSize) != ERROR_SUCCESS)
            break;
        key.values.push_back(Value{std::string(name.data(), nameSize), type, std::string(data.data(), dataSize)});
    }
    std::vector<std::string> children;
    for (DWORD index = 0;; ++index) {
        char child[261];
        if (RegEnumKeyA(handle, index, child, sizeof child) != ERROR_SUCCESS) break;
        children.push_back(child);
    }
    RegCloseKey(handle);
    out.push_back(key);
    for (const std::string& child : children) ReadTree(root, rootName, subKey + "\\" + child, out);
}

inline std::string ReadScope() {
    std::vector<Key> keys;
    for (const std::string& path : Scope()) {
        HKEY root = nullptr;
        std::string subKey;
        if (SplitRoot(path, root, subKey)) ReadTree(root, path.substr(0, path.find('\\')), subKey, keys);
    }
    return Render(keys);
}

inline void ClearScope() {
    for (const std::string& path : Scope()) {
        HKEY root = nullptr;
        std::string subKey;
        if (SplitRoot(path, root, subKey)) SHDeleteKeyA(root, subKey.c_str());
    }
}

inline std::string FixturePath(const std::string& name) {
    const char* dir = std::getenv("PV_TEST_FIXTURES");
    return std::string(dir && *dir ? dir : PV_SOURCE_DIR "/tests/fixtures") + "/regshell/" + name;
}

inline std::string ReadFixture(const std::string& name) {
    std::ifstream in(FixturePath(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << "no fixture " << FixturePath(name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces every "@NAME@" of `vars` in a fixture text; values are escaped as
// .reg texts need.
inline std::string Substitute(std::string text, const std::vector<std::pair<std::string, std::string>>& vars) {
    for (const auto& var : vars) {
        const std::string mark = "@" + var.first + "@", value = Escape(var.second);
        for (size_t pos = text.find(mark); pos != std::string::npos; pos = text.find(mark, pos + value.size()))
            text.replace(pos, mark.size(), value);
    }
    return text;
}

using Vars = std::vector<std::pair<std::string, std::string>>;

// Clears the scenario keys around each test; keys a Windows registry always
// has exist here too. Where the registry is the port's own store, each test
// gets a fresh one besides.
class Scenario : public ::testing::Test {
protected:
    RegistrySandbox m_sandbox;

    void SetUp() override {
        ClearScope();
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            HKEY handle = nullptr;
            ASSERT_EQ(RegCreateKeyA(root, "Software", &handle), ERROR_SUCCESS);
            RegCloseKey(handle);
        }
    }
    void TearDown() override { ClearScope(); }

    // Writes the state of fixture files, then of extra inline text.
    void Given(std::initializer_list<std::string> fixtures, const std::string& text = "", const Vars& vars = {}) {
        Write(Parse(Gather(fixtures, text, vars)));
    }
    // The canonical text of fixture files and extra inline text together.
    std::string Expected(std::initializer_list<std::string> fixtures, const std::string& text = "",
                         const Vars& vars = {}) {
        return Render(Parse(Gather(fixtures, text, vars)));
    }
    // Fixture files' texts and the inline text joined into one .reg text.
    static std::string Gather(std::initializer_list<std::string> fixtures, const std::string& text, const Vars& vars) {
        std::string all = "REGEDIT4\n";
        for (const std::string& fixture : fixtures) all += StripHeader(ReadFixture(fixture));
        return Substitute(all + StripHeader(text), vars);
    }
    static std::string StripHeader(const std::string& text) {
        size_t pos = text.find("REGEDIT4");
        return "\n" + (pos == std::string::npos ? text : text.substr(pos + 8)) + "\n";
    }
    std::string State() { return ReadScope(); }
};

}  // namespace reg_scenario
