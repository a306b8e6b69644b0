#include "registry/registry_key.h"

#include <cstring>

#include "common/mb_string.h"
#include "platform/registry.h"

namespace {

// A text of up to 521 characters with its terminating zero.
const DWORD REGISTRY_TEXT_BUFFER = CRegistryKey::MAX_TEXT_LENGTH + 1;
// A key or value name of up to 260 characters with its terminating zero.
const DWORD REGISTRY_NAME_BUFFER = 261;
const DWORD REGISTRY_DWORD_SIZE = 4;

// Closes the key an operation opened when the operation ends, on every path.
class CKeyCloser {
public:
    explicit CKeyCloser(HKEY key) : m_key(key) {}
    ~CKeyCloser() { RegCloseKey(m_key); }
    CKeyCloser(const CKeyCloser&) = delete;
    CKeyCloser& operator=(const CKeyCloser&) = delete;

private:
    HKEY m_key;
};

// The text in a buffer up to its first zero byte, never past `size`.
std::string TextIn(const char* buffer, size_t size) {
    const void* zero = std::memchr(buffer, '\0', size);
    return std::string(buffer, zero ? static_cast<const char*>(zero) - buffer : size);
}

// Whether the name a call wrote into a buffer filled beforehand with a byte
// other than NUL holds a NUL before its terminating one.
bool HoldsNul(const char* buffer, size_t size) {
    const char* first = static_cast<const char*>(std::memchr(buffer, '\0', size));
    for (const char* last = buffer + size; first && last-- > first;)
        if (*last == '\0') return last != first;
    return false;
}

}  // namespace

BOOL CRegistryKey::ReadDword(const std::string& name, DWORD& value) const {
    HKEY key = nullptr;
    if (Note(RegOpenKeyA(m_root, m_subKey.c_str(), &key)) != ERROR_SUCCESS) return FALSE;
    BYTE buffer[REGISTRY_DWORD_SIZE] = {};
    DWORD size = sizeof buffer;
    DWORD type = REG_NONE;
    LONG result;
    {
        CKeyCloser closer(key);
        result = Note(RegQueryValueExA(key, name.c_str(), nullptr, &type, buffer, &size));
    }
    // A shorter REG_DWORD would leave bytes of the buffer unwritten.
    if (result != ERROR_SUCCESS || type != REG_DWORD || size != REGISTRY_DWORD_SIZE) return FALSE;
    value = static_cast<DWORD>(buffer[0]) | static_cast<DWORD>(buffer[1]) << 8 |
            static_cast<DWORD>(buffer[2]) << 16 | static_cast<DWORD>(buffer[3]) << 24;
    return TRUE;
}

BOOL CRegistryKey::ReadDefault(std::string& text, DWORD maxLength) const {
    HKEY key = nullptr;
    if (Note(RegOpenKeyA(m_root, m_subKey.c_str(), &key)) != ERROR_SUCCESS) return FALSE;
    // Cleared, so that a value stored without its terminating zero ends at
    // the bytes the call wrote.
    std::vector<char> buffer(maxLength + 1, '\0');
    LONG size = static_cast<LONG>(buffer.size());
    LONG result;
    {
        CKeyCloser closer(key);
        result = Note(RegQueryValueA(key, nullptr, buffer.data(), &size));
    }
    if (result != ERROR_SUCCESS) return FALSE;
    text = TextIn(buffer.data(), buffer.size());
    return TRUE;
}

BOOL CRegistryKey::ReadString(const std::string& name, std::string& text, DWORD* storedType) const {
    HKEY key = nullptr;
    if (Note(RegOpenKeyA(m_root, m_subKey.c_str(), &key)) != ERROR_SUCCESS) return FALSE;
    char buffer[REGISTRY_TEXT_BUFFER] = {};
    DWORD size = REGISTRY_TEXT_BUFFER;
    DWORD type = REG_NONE;
    LONG result;
    {
        CKeyCloser closer(key);
        result = Note(RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size));
    }
    if (result == ERROR_SUCCESS && storedType) *storedType = type;
    if (result != ERROR_SUCCESS || type != REG_SZ) return FALSE;
    text = TextIn(buffer, size);
    return TRUE;
}

BOOL CRegistryKey::EnumSubKeys(std::vector<std::string>& names) const {
    names.clear();
    HKEY key = nullptr;
    if (Note(RegOpenKeyA(m_root, m_subKey.c_str(), &key)) != ERROR_SUCCESS) return FALSE;
    CKeyCloser closer(key);
    for (DWORD index = 0;; ++index) {
        char name[REGISTRY_NAME_BUFFER];
        // RegEnumKeyA gives no length: with no NUL in the buffer beforehand,
        // the name ends at the last NUL it wrote.
        std::memset(name, '\\', sizeof name);
        LONG result = RegEnumKeyA(key, index, name, REGISTRY_NAME_BUFFER);
        // A name that does not fit must not hide the subkeys after it.
        if (result == ERROR_MORE_DATA) continue;
        if (result != ERROR_SUCCESS) {
            Note(result == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : result);
            break;
        }
        // Nor may a name holding a NUL stand for the key its first part
        // names, which every call by that name would reach: passed over.
        if (HoldsNul(name, sizeof name)) continue;
        names.push_back(name);
    }
    return TRUE;
}

BOOL CRegistryKey::HasNoSubKeys() const {
    HKEY key = nullptr;
    if (Note(RegOpenKeyA(m_root, m_subKey.c_str(), &key)) != ERROR_SUCCESS) return TRUE;
    char name[REGISTRY_NAME_BUFFER];
    LONG result;
    {
        CKeyCloser closer(key);
        result = RegEnumKeyA(key, 0, name, REGISTRY_NAME_BUFFER);
    }
    Note(result == ERROR_NO_MORE_ITEMS || result == ERROR_MORE_DATA ? ERROR_SUCCESS : result);
    // ERROR_MORE_DATA: there is a subkey, only its name is too long for the buffer.
    return result != ERROR_SUCCESS && result != ERROR_MORE_DATA;
}

BOOL CRegistryKey::HasNoValues() const {
    HKEY key = nullptr;
    if (Note(RegOpenKeyA(m_root, m_subKey.c_str(), &key)) != ERROR_SUCCESS) return TRUE;
    char name[REGISTRY_NAME_BUFFER];
    DWORD nameSize = REGISTRY_NAME_BUFFER;
    LONG result;
    {
        CKeyCloser closer(key);
        result = RegEnumValueA(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
    }
    Note(result == ERROR_NO_MORE_ITEMS || result == ERROR_MORE_DATA ? ERROR_SUCCESS : result);
    return result != ERROR_SUCCESS && result != ERROR_MORE_DATA;
}

BOOL CRegistryKey::Exists() const {
    HKEY key = nullptr;
    if (Note(RegOpenKeyA(m_root, m_subKey.c_str(), &key)) != ERROR_SUCCESS) return FALSE;
    RegCloseKey(key);
    return TRUE;
}

BOOL CRegistryKey::CanWrite() const {
    HKEY key = nullptr;
    if (Note(RegCreateKeyA(m_root, m_subKey.c_str(), &key)) != ERROR_SUCCESS) return FALSE;
    RegCloseKey(key);
    return TRUE;
}

BOOL CRegistryKey::WriteDefault(const std::string& text) const {
    return WriteValue(nullptr, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                      static_cast<DWORD>(text.size() + 1));
}

BOOL CRegistryKey::WriteString(const std::string& name, const std::string& text) const {
    return WriteValue(name.c_str(), REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                      static_cast<DWORD>(text.size() + 1));
}

BOOL CRegistryKey::WriteDword(const std::string& name, DWORD value) const {
    BYTE bytes[REGISTRY_DWORD_SIZE] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                                       static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
    return WriteValue(name.c_str(), REG_DWORD, bytes, REGISTRY_DWORD_SIZE);
}

BOOL CRegistryKey::CreateWithDefault(const std::string& text) const {
    // RegSetValueA creates the key and takes the text up to its zero byte.
    return Note(RegSetValueA(m_root, m_subKey.c_str(), REG_SZ, text.c_str(),
                             static_cast<DWORD>(std::strlen(text.c_str())))) == ERROR_SUCCESS;
}

BOOL CRegistryKey::CreateWithString(const std::string& name, const std::string& text) const {
    HKEY key = nullptr;
    if (Note(RegCreateKeyA(m_root, m_subKey.c_str(), &key)) != ERROR_SUCCESS) return FALSE;
    const LONG set = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                    static_cast<DWORD>(std::strlen(text.c_str()) + 1));
    // A write the closing call reports as failed has not been made.
    const LONG closed = RegCloseKey(key);
    return Note(set != ERROR_SUCCESS ? set : closed) == ERROR_SUCCESS;
}

BOOL CRegistryKey::WriteValue(const char* name, DWORD type, const BYTE* data, DWORD size) const {
    HKEY key = nullptr;
    if (RegOpenKeyA(m_root, m_subKey.c_str(), &key) != ERROR_SUCCESS &&
        Note(CreateKeyPath(m_subKey, key)) != ERROR_SUCCESS)
        return FALSE;
    CKeyCloser closer(key);
    return Note(RegSetValueExA(key, name, 0, type, data, size)) == ERROR_SUCCESS;
}

void CRegistryKey::DeleteValue(const std::string& name) const {
    HKEY key = nullptr;
    if (RegOpenKeyA(m_root, m_subKey.c_str(), &key) != ERROR_SUCCESS) return;
    CKeyCloser closer(key);
    RegDeleteValueA(key, name.c_str());
}

void CRegistryKey::DeleteSubKeyTree(const std::string& name) const {
    // SHDeleteKeyA with an empty name would empty this key itself.
    if (name.empty()) return;
    HKEY key = nullptr;
    if (RegOpenKeyA(m_root, m_subKey.c_str(), &key) != ERROR_SUCCESS) return;
    CKeyCloser closer(key);
    SHDeleteKeyA(key, name.c_str());
}

LONG CRegistryKey::DeleteTree() const {
    // SHDeleteKeyA with an empty path would empty the root itself.
    if (m_subKey.empty()) return Note(ERROR_INVALID_PARAMETER);
    return Note(static_cast<LONG>(SHDeleteKeyA(m_root, m_subKey.c_str())));
}

LONG CRegistryKey::Delete() const {
    if (m_subKey.empty()) return Note(ERROR_INVALID_PARAMETER);
    return Note(RegDeleteKeyA(m_root, m_subKey.c_str()));
}

void CRegistryKey::DeleteEmptyChain() const {
    std::string current = m_subKey;
    while (!current.empty()) {
        HKEY key = nullptr;
        if (RegOpenKeyA(m_root, current.c_str(), &key) != ERROR_SUCCESS) return;
        char name[REGISTRY_NAME_BUFFER];
        const BOOL hasSubKey = RegEnumKeyA(key, 0, name, sizeof name) == ERROR_SUCCESS;
        RegCloseKey(key);
        if (hasSubKey) return;
        // Refused, as Delete is, when a subkey came in since the count.
        RegDeleteKeyA(m_root, current.c_str());
        const size_t cut = MbFindLastAcp(current, '\\');
        if (cut == std::string::npos) return;
        current.resize(cut);
    }
}

LONG CRegistryKey::CreateKeyPath(const std::string& path, HKEY& key) const {
    LONG opened = RegOpenKeyA(m_root, path.c_str(), &key);
    if (opened == ERROR_SUCCESS) return ERROR_SUCCESS;
    size_t slash = MbFindLastAcp(path, '\\');
    // A level directly below the root is never created; a leading backslash
    // must not make the root itself the parent either.
    if (slash == std::string::npos || slash == 0) return opened;
    HKEY parent = nullptr;
    LONG result = CreateKeyPath(path.substr(0, slash), parent);
    if (result != ERROR_SUCCESS) return result;
    CKeyCloser closer(parent);
    DWORD disposition = 0;
    return RegCreateKeyExA(parent, path.substr(slash + 1).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, &key, &disposition);
}
