// The Windows sandbox: a scratch key of a unique name below
// HKEY_CURRENT_USER\Software, which any user may write, deleted afterwards
// together with the top-level name a faulty write could have created.
#include "support/registry_sandbox.h"

#include <cstdio>

#include "support/test_support.h"

RegistrySandbox::RegistrySandbox() {
    static unsigned counter = 0;
    char unique[64];
    std::snprintf(unique, sizeof unique, "PagevineTest-%lu-%lu-%u", static_cast<unsigned long>(GetCurrentProcessId()),
                  static_cast<unsigned long>(GetTickCount()), ++counter);
    m_root = HKEY_CURRENT_USER;
    m_base = std::string("Software\\") + unique;
    m_missingTopLevel = std::string(unique) + "-Top";
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(m_root, m_base.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        &disposition) == ERROR_SUCCESS)
        RegCloseKey(key);
}

RegistrySandbox::~RegistrySandbox() {
    SHDeleteKeyA(m_root, m_base.c_str());
    SHDeleteKeyA(m_root, m_missingTopLevel.c_str());
}
