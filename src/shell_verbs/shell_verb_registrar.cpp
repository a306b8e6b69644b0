#include "shell_verbs/shell_verb_registrar.h"

#include <cstring>

#include "common/mb_string.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "registry/registry_key.h"
#include "resources/string_table.h"
#include "shell_verbs/registrar_names.h"

using namespace registrar_names;

CShellVerbRegistrar::CShellVerbRegistrar() {
    const std::string longPath = GetViewerPath();
    char shortPath[SHORT_PATH_BUFFER];
    DWORD length = GetShortPathNameA(longPath.c_str(), shortPath, SHORT_PATH_BUFFER);
    // A short form too long for the buffer comes back as the size it would
    // need, with nothing written: the long path is kept then, as when there
    // is no short form at all.
    if (length != 0 && length < SHORT_PATH_BUFFER)
        m_viewerPath.assign(shortPath, strnlen(shortPath, sizeof shortPath));
    else
        m_viewerPath = longPath;
}

CShellVerbRegistrar::~CShellVerbRegistrar() = default;

std::string CShellVerbRegistrar::GetViewerPath() {
    const std::string fileName = LoadText(IDS_VIEWER_FILE_NAME);
    std::string folder;
    CRegistryKey installed(HKEY_LOCAL_MACHINE, LoadText(IDS_INSTALLED_KEY));
    if (!installed.ReadString(LoadText(IDS_INSTALLED_PATH_VALUE), folder) || folder.empty())
        return fileName;
    // A folder recorded without its trailing separator is not completed.
    if (MbFindLastOf(SystemCodePage(), folder, VIEWER_PATH_SEPARATORS) != folder.size() - 1) return fileName;
    return folder + fileName;
}
