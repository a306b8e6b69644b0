#include "shell_verbs/doc_type_entry.h"

#include "common/mb_string.h"
#include "platform/registry.h"
#include "resources/string_table.h"

BOOL CDocTypeEntry::GetStem(std::string& stem) const {
    if (m_ext.size() < 2 || m_ext[0] != '.') return FALSE;
    // A second dot or a space would make the stem a different name in the
    // shell; the others cannot stand in a key or file name at all.
    const std::string forbidden = ". " + LoadText(IDS_EXT_FORBIDDEN_CHARS);
    const std::string rest = m_ext.substr(1);
    if (MbFindFirstOf(SystemCodePage(), rest, forbidden) != std::string::npos) return FALSE;
    stem = rest;
    return TRUE;
}

BOOL CDocTypeEntry::IsWellFormed() const { return IsValidExtension(m_ext) && IsValidProgId(m_progId); }

BOOL CDocTypeEntry::IsValidExtension(const std::string& ext) {
    std::string stem;
    return CDocTypeEntry(ext, std::string()).GetStem(stem);
}

BOOL CDocTypeEntry::IsValidProgId(const std::string& progId) {
    if (progId.empty()) return FALSE;
    // A backslash would reach into another key below HKEY_CLASSES_ROOT.
    const std::string forbidden = LoadText(IDS_PROGID_FORBIDDEN_CHARS);
    return MbFindFirstOf(SystemCodePage(), progId, forbidden) == std::string::npos ? TRUE : FALSE;
}

BOOL CDocTypeEntry::LessByExt(const CDocTypeEntry* first, const CDocTypeEntry* second) {
    return MbCompare(SystemCodePage(), first->m_ext, second->m_ext) < 0 ? TRUE : FALSE;
}
