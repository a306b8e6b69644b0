#include "common/mb_string.h"
#include "platform/registry.h"
#include "registry/registry_key.h"
#include "resources/string_table.h"
#include "shell_verbs/registrar_names.h"
#include "shell_verbs/shell_verb_registrar.h"

using namespace registrar_names;

BOOL CShellVerbRegistrar::AddVerb(const CDocTypeEntry& type) {
    // An empty ProgID would address HKEY_CLASSES_ROOT itself, a backslash in
    // it or an odd extension other keys: such a record touches nothing.
    m_lastWriteError = ERROR_SUCCESS;
    if (!type.IsWellFormed()) return FALSE;
    if (!m_viewerUsable) {
        m_lastWriteError = ERROR_INVALID_DATA;
        return FALSE;
    }
    const std::string& progId = type.m_progId;

    std::string description = type.m_description;
    if (description.empty()) {
        CDocTypeEntry filled(type);
        FillDescription(filled);
        description = filled.m_description;
    }
    if (!SetClassesValue(progId, description)) return FALSE;

    // Another program's icon stays; a missing or empty one, or the viewer's
    // from an earlier install, is set to the current viewer.
    std::string icon;
    BOOL keepsIcon = CRegistryKey(HKEY_CLASSES_ROOT, IconPath(progId)).ReadDefault(icon) &&
                     !icon.empty() && !RefersToViewer(icon);
    if (!keepsIcon && !SetClassesValue(IconPath(progId), m_viewerPath + ICON_INDEX_SUFFIX)) return FALSE;

    if (!SetClassesValue(VerbPath(progId), VERB_TEXT)) return FALSE;
    if (!SetClassesValue(VerbSubPath(progId, DDEEXEC_KEY), DDE_COMMAND)) return FALSE;
    if (!SetClassesValue(VerbSubPath(progId, COMMAND_KEY), CommandLineFor(m_viewerPath))) return FALSE;

    if (type.m_ext.empty()) return TRUE;
    std::string mapped;
    if (CRegistryKey(HKEY_CLASSES_ROOT, type.m_ext).ReadDefault(mapped, EXT_VALUE_LENGTH) && !mapped.empty() &&
        MbEqual(mapped, progId))
        return TRUE;
    return SetClassesValue(type.m_ext, progId);
}

LONG CShellVerbRegistrar::RememberType(const CDocTypeEntry& type) {
    // An empty or odd extension would name RegShell itself or another key.
    if (!type.IsWellFormed()) return ERROR_INVALID_PARAMETER;
    CRegistryKey entry(HKEY_LOCAL_MACHINE, LoadText(IDS_REGSHELL_KEY) + "\\" + type.m_ext);
    const LONG progId = entry.WriteDefault(type.m_progId) ? ERROR_SUCCESS : entry.LastResult();
    const LONG flag = entry.WriteDword(LoadText(IDS_NEW_CREATED_VALUE), type.m_newCreated) ? ERROR_SUCCESS : entry.LastResult();
    return progId != ERROR_SUCCESS ? progId : flag;
}

BOOL CShellVerbRegistrar::SetClassesValue(const std::string& subKey, const std::string& data,
                                          const char* valueName) {
    // The classes live directly below their root, where CRegistryKey's
    // plain writes create nothing.
    const CRegistryKey key(HKEY_CLASSES_ROOT, subKey);
    const BOOL written = valueName == nullptr ? key.CreateWithDefault(data) : key.CreateWithString(valueName, data);
    m_lastWriteError = key.LastResult();
    return written;
}

void CShellVerbRegistrar::FillDescription(CDocTypeEntry& type) {
    std::string text;
    if (CRegistryKey(HKEY_CLASSES_ROOT, type.m_progId).ReadDefault(text)) {
        type.m_description = text;
        return;
    }
    std::string stem;
    type.GetStem(stem);
    type.m_description = stem + DESCRIPTION_SUFFIX;
}

BOOL CShellVerbRegistrar::RefersToViewer(const std::string& text) {
    if (text.empty()) return FALSE;
    const unsigned codePage = SystemCodePage();
    const size_t separator = MbFindLastOf(codePage, text, VIEWER_PATH_SEPARATORS);
    const std::string lastPart = separator == std::string::npos ? text : text.substr(separator + 1);
    const std::string fileName = MbToLower(codePage, LoadText(IDS_VIEWER_FILE_NAME));
    return MbFind(codePage, MbToLower(codePage, lastPart), fileName) != std::string::npos ? TRUE : FALSE;
}
