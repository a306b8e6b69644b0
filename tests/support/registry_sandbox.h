// A part of the registry of its own for one test, so that every test starts
// from the same state and leaves nothing behind. On the Linux port it is a
// fresh store file (PAGEVINE_REGISTRY names it while the object lives); on
// Windows, a scratch key below HKEY_CURRENT_USER\Software that is deleted
// with everything below it afterwards. The tests see only this interface.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

class TempDir;

class RegistrySandbox {
public:
    RegistrySandbox();
    ~RegistrySandbox();
    RegistrySandbox(const RegistrySandbox&) = delete;
    RegistrySandbox& operator=(const RegistrySandbox&) = delete;

    // An existing key with nothing below it: Root() and the path Base().
    HKEY Root() const { return m_root; }
    const std::string& Base() const { return m_base; }
    // A path below Base().
    std::string Path(const std::string& below) const { return m_base + "\\" + below; }
    // The name of a key directly below Root() that does not exist.
    const std::string& MissingTopLevel() const { return m_missingTopLevel; }

private:
    HKEY m_root = nullptr;
    std::string m_base;
    std::string m_missingTopLevel;
    // What the Linux side makes and restores.
    std::unique_ptr<TempDir> m_folder;
    std::string m_savedStore;
    bool m_hadSavedStore = false;
};
