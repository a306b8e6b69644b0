// The Linux sandbox: a store file of its own in a fresh folder. A fresh store
// holds only HKEY_LOCAL_MACHINE\Software and HKEY_CURRENT_USER\Software, so
// the test runs under HKEY_LOCAL_MACHINE\Software itself. The store is made
// at once, as Windows' registry is always there: reads never make it, and
// the key wrapper never makes a key directly below a root.
#include "support/registry_sandbox.h"

#include <stdlib.h>

#include "platform/platform.h"
#include "support/test_support.h"

RegistrySandbox::RegistrySandbox() : m_folder(new TempDir()) {
    const char* previous = getenv("PAGEVINE_REGISTRY");
    m_hadSavedStore = previous != nullptr;
    if (previous) m_savedStore = previous;
    setenv("PAGEVINE_REGISTRY", (m_folder->path() / "registry.sqlite3").c_str(), 1);
    m_root = HKEY_LOCAL_MACHINE;
    m_base = "Software";
    m_missingTopLevel = "PagevineSandboxTop";
    HKEY key = nullptr;
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software", &key) == ERROR_SUCCESS) RegCloseKey(key);
}

RegistrySandbox::~RegistrySandbox() {
    if (m_hadSavedStore) setenv("PAGEVINE_REGISTRY", m_savedStore.c_str(), 1);
    else unsetenv("PAGEVINE_REGISTRY");
}
