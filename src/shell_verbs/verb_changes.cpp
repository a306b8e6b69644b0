#include "shell_verbs/verb_changes.h"

#include <utility>

#include "common/mb_string.h"
#include "platform/registry.h"
#include "registry/registry_key.h"
#include "resources/string_table.h"
#include "shell_verbs/registrar_names.h"
#include "shell_verbs/shell_verb_registrar.h"

const CDocTypeEntry* FindTypeByExt(const CDocTypeList& list, const std::string& ext) {
    for (const CDocTypeEntry& entry : list)
        if (MbEqualNoCaseAcp(entry.m_ext, ext)) return &entry;
    return nullptr;
}

CDocTypeList WithTypesAdded(const CDocTypeList& current, const CDocTypeList& added) {
    CDocTypeList wanted;
    wanted.AppendCopies(current);
    for (const CDocTypeEntry& type : added)
        if (!FindTypeByExt(wanted, type.m_ext)) wanted.AppendCopy(type);
    return wanted;
}

CDocTypeList WithoutExtensions(const CDocTypeList& current, const std::vector<std::string>& exts) {
    CDocTypeList wanted;
    for (const CDocTypeEntry& type : current) {
        bool drop = false;
        for (const std::string& ext : exts) drop = drop || MbEqualNoCaseAcp(type.m_ext, ext);
        if (!drop) wanted.AppendCopy(type);
    }
    return wanted;
}

std::vector<std::string> DroppedExtensions(const CDocTypeList& current, const CDocTypeList& wanted) {
    std::vector<std::string> dropped;
    for (const CDocTypeEntry& type : current)
        if (!FindTypeByExt(wanted, type.m_ext)) dropped.push_back(type.m_ext);
    return dropped;
}

std::vector<TypeHeldElsewhere> FindTypesHeldElsewhere(const CDocTypeList& current, const CDocTypeList& wanted) {
    std::vector<TypeHeldElsewhere> held;
    for (const CDocTypeEntry& type : wanted) {
        const CDocTypeEntry* found = FindTypeByExt(current, type.m_ext);
        if (found && !MbEqualNoCaseAcp(found->m_progId, type.m_progId)) held.push_back({type.m_ext, found->m_progId});
    }
    return held;
}

VerbShortfall CheckVerbs(const CDocTypeList& wanted, const std::vector<std::string>& dropped) {
    CShellVerbRegistrar check;
    check.Load();
    VerbShortfall shortfall;
    for (const CDocTypeEntry& type : wanted)
        if (!FindTypeByExt(check.GetTypes(), type.m_ext)) shortfall.notGiven.AppendCopy(type);
    for (const std::string& ext : dropped)
        if (FindTypeByExt(check.GetTypes(), ext)) shortfall.notTaken.push_back(ext);
    return shortfall;
}

std::vector<std::string> BookkeepingEntryNames() {
    std::vector<std::string> names;
    CRegistryKey(HKEY_LOCAL_MACHINE, LoadText(IDS_REGSHELL_KEY)).EnumSubKeys(names);
    return names;
}

LONG ProbeRegistry(BOOL write) {
    // The first level of the registrar's own key ("Software"), which every
    // registry has.
    const std::string regShell = LoadText(IDS_REGSHELL_KEY);
    const std::string top = regShell.substr(0, MbFindFirstOf(SystemCodePage(), regShell, "\\"));
    HKEY key = nullptr;
    LONG error = RegOpenKeyA(HKEY_LOCAL_MACHINE, top.c_str(), &key);
    if (error != ERROR_SUCCESS) return error;
    RegCloseKey(key);
    if (!write) return ERROR_SUCCESS;
    if ((error = RegCreateKeyA(HKEY_LOCAL_MACHINE, top.c_str(), &key)) == ERROR_SUCCESS) RegCloseKey(key);
    return error;
}

BOOL ReadViewerFolder(std::string& folder) {
    return CRegistryKey(HKEY_LOCAL_MACHINE, LoadText(IDS_INSTALLED_KEY)).ReadString(LoadText(IDS_INSTALLED_PATH_VALUE),
                                                                                    folder);
}

namespace {

// The folder as the viewer's path must be recorded: ending with a separator.
std::string AsFolder(const std::string& path) {
    const size_t last = MbFindLastOf(SystemCodePage(), path, registrar_names::VIEWER_PATH_SEPARATORS);
    return last != std::string::npos && last == path.size() - 1 ? path : path + PV_PATH_SEPARATOR_TEXT;
}

}  // namespace

BOOL MoveViewer(const std::string& folder, CDocTypeList& moved, std::string& commandPath) {
    // The types that run the viewer now are the registrar's own: they move
    // with it. A registrar sees the viewer of its construction only, hence two.
    CShellVerbRegistrar before;
    before.Load();
    if (!CRegistryKey(HKEY_LOCAL_MACHINE, LoadText(IDS_INSTALLED_KEY))
             .WriteString(LoadText(IDS_INSTALLED_PATH_VALUE), AsFolder(folder)))
        return FALSE;
    CShellVerbRegistrar after;
    after.Load();
    CDocTypeList wanted = WithTypesAdded(after.GetTypes(), before.GetTypes());
    after.Update(wanted);
    moved = std::move(wanted);
    commandPath = after.GetViewerCommandPath();
    return TRUE;
}
