// Small helpers of the registry tests: raw values set and keys looked at
// through the Win32 calls, below a sandbox.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/registry_sandbox.h"

// Creates the key (and missing levels) and sets one value of any type to
// the bytes given; a null name sets the default value.
inline LONG SetRawValue(HKEY root, const std::string& path, const char* name, DWORD type, const std::string& bytes) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    LONG result = RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                  &key, &disposition);
    if (result != ERROR_SUCCESS) return result;
    result = RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                            static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
    return result;
}

inline LONG MakeKey(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    LONG result = RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                  &key, &disposition);
    if (result == ERROR_SUCCESS) RegCloseKey(key);
    return result;
}

inline bool KeyExists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyA(root, path.c_str(), &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Type and bytes of a value; false when it cannot be read.
inline bool ReadRawValue(HKEY root, const std::string& path, const char* name, DWORD& type, std::string& bytes) {
    HKEY key = nullptr;
    if (RegOpenKeyA(root, path.c_str(), &key) != ERROR_SUCCESS) return false;
    DWORD size = 0;
    LONG result = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    std::vector<BYTE> buffer(size + 1);
    if (result == ERROR_SUCCESS) result = RegQueryValueExA(key, name, nullptr, &type, buffer.data(), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) return false;
    bytes.assign(reinterpret_cast<const char*>(buffer.data()), size);
    return true;
}

// The names RegEnumKeyA gives, in its order.
inline std::vector<std::string> SubKeyNames(HKEY root, const std::string& path) {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyA(root, path.c_str(), &key) != ERROR_SUCCESS) return names;
    char name[1024];
    for (DWORD index = 0; RegEnumKeyA(key, index, name, sizeof name) == ERROR_SUCCESS; ++index) names.push_back(name);
    RegCloseKey(key);
    return names;
}

inline std::vector<std::string> ValueNames(HKEY root, const std::string& path) {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyA(root, path.c_str(), &key) != ERROR_SUCCESS) return names;
    for (DWORD index = 0;; ++index) {
        char name[1024];
        DWORD size = sizeof name;
        if (RegEnumValueA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.push_back(std::string(name, size));
    }
    RegCloseKey(key);
    return names;
}

// A text with its terminating zero, as a REG_SZ stores it.
inline std::string Sz(const std::string& text) { return std::string(text.c_str(), text.size() + 1); }

inline std::string Dword(DWORD value) {
    return std::string{static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 24)};
}
