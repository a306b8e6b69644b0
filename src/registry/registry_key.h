// One registry key, named by a predefined root and a path below it. No key
// stays open: every operation opens the key, works and closes it again.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

class CRegistryKey {
public:
    // The longest text the reads take, in characters (bytes).
    static const DWORD MAX_TEXT_LENGTH = 521;

    CRegistryKey(HKEY root, const std::string& subKey) : m_root(root), m_subKey(subKey) {}

    // TRUE with `value` set when the value exists and is a REG_DWORD of four bytes.
    BOOL ReadDword(const std::string& name, DWORD& value) const;
    // TRUE with `text` set when the default value can be read (empty when
    // unset): at most `maxLength` characters, cut at its first zero byte (a
    // default value stored as binary has none of its own).
    BOOL ReadDefault(std::string& text, DWORD maxLength = MAX_TEXT_LENGTH) const;
    // TRUE with `text` set when the value is a REG_SZ of at most 521
    // characters. `type`, when given, is set to the value's type whenever
    // it could be read, of whatever type.
    BOOL ReadString(const std::string& name, std::string& text, DWORD* type = nullptr) const;
    // FALSE (and `names` empty) when the key cannot be opened. A name too long
    // for the 261-byte buffer is passed over.
    BOOL EnumSubKeys(std::vector<std::string>& names) const;
    // A subkey or value whose name is too long for the buffer still counts.
    BOOL HasNoSubKeys() const;
    BOOL HasNoValues() const;
    // Whether the key can be opened; LastResult says why not.
    BOOL Exists() const;
    // Whether the key can be opened for writing; a missing key, at any level,
    // is created by the attempt.
    BOOL CanWrite() const;

    // The writes create the key, and missing levels above it, first; never a
    // level directly below the root.
    BOOL WriteDefault(const std::string& text) const;
    BOOL WriteString(const std::string& name, const std::string& text) const;
    BOOL WriteDword(const std::string& name, DWORD value) const;
    // The same for the keys that live directly below their root, as the
    // classes do: the key is created at any level, and any level missing
    // above it too. LastResult gives the registry's answer.
    BOOL CreateWithDefault(const std::string& text) const;
    BOOL CreateWithString(const std::string& name, const std::string& text) const;

    // The registry's answer to the last call of the last operation:
    // ERROR_SUCCESS, ERROR_FILE_NOT_FOUND for a missing key or value,
    // ERROR_MORE_DATA for one too long for the buffer, or the error of a
    // registry that could not be read (for EnumSubKeys: the one that ended
    // the enumeration early). A value of the wrong type answers
    // ERROR_SUCCESS here, though the read answers FALSE.
    LONG LastResult() const { return m_lastResult; }

    void DeleteValue(const std::string& name) const;
    // Deletes a subkey one level below this key, with everything under it.
    // An empty name names no subkey and deletes nothing.
    void DeleteSubKeyTree(const std::string& name) const;
    // Deletes this key with everything under it; ERROR_SUCCESS or why not.
    LONG DeleteTree() const;
    // Deletes this key alone. The registry refuses a key that has a subkey
    // at the moment it deletes, so nothing another process put below it
    // meanwhile is lost. ERROR_SUCCESS or why not.
    LONG Delete() const;
    // Deletes this key and then its parents, each while it has no subkey;
    // stops at the first that has one or cannot be opened. The root stays.
    void DeleteEmptyChain() const;

private:
    // Opens the key, creating it when missing, and sets one value.
    BOOL WriteValue(const char* name, DWORD type, const BYTE* data, DWORD size) const;
    // Opens `path`, creating missing levels top down; a Win32 error code.
    LONG CreateKeyPath(const std::string& path, HKEY& key) const;

    // Records `result` as the last answer and passes it on.
    LONG Note(LONG result) const { return m_lastResult = result; }

    HKEY m_root;
    std::string m_subKey;
    mutable LONG m_lastResult = ERROR_SUCCESS;
};
