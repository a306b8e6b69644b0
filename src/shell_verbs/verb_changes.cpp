#include "shell_verbs/verb_changes.h"

#include <utility>

#include "common/mb_string.h"
#include "platform/registry.h"
#include "registry/registry_key.h"
#include "resources/string_table.h"
#include "shell_verbs/name_index.h"
#include "shell_verbs/registrar_names.h"
#include "shell_verbs/shell_verb_registrar.h"

CDocTypeList WithTypesAdded(const CDocTypeList& current, const CDocTypeList& added) {
    CDocTypeList wanted;
    wanted.AppendCopies(current);
    CNameIndex held = CNameIndex::ByExt(current);
    for (const CDocTypeEntry& type : added)
        if (!held.Contains(type.m_ext)) {
            wanted.AppendCopy(type);
            held.Add(type.m_ext);
        }
    return wanted;
}

CDocTypeList WithoutExtensions(const CDocTypeList& current, const std::vector<std::string>& exts) {
    CNameIndex dropped;
    for (const std::string& ext : exts) dropped.Add(ext);
    CDocTypeList wanted;
    for (const CDocTypeEntry& type : current)
        if (!dropped.Contains(type.m_ext)) wanted.AppendCopy(type);
    return wanted;
}

std::vector<TypeHeldElsewhere> FindTypesHeldElsewhere(const CDocTypeList& current, const CDocTypeList& wanted) {
    const CNameIndex byExt = CNameIndex::ByExt(current);
    std::vector<TypeHeldElsewhere> held;
    for (const CDocTypeEntry& type : wanted) {
        const CDocTypeEntry* found = byExt.Find(type.m_ext);
        if (found && !MbEqualNoCaseAcp(found->m_progId, type.m_progId)) held.push_back({type.m_ext, found->m_progId});
    }
    return held;
}

namespace {

// Whether the ProgID's verb still has its command key.
bool HasVerbCommand(const std::string& progId, LONG& readError) {
    std::string command;
    const CRegistryKey key(HKEY_CLASSES_ROOT, registrar_names::VerbSubPath(progId, registrar_names::COMMAND_KEY));
    const BOOL read = key.ReadDefault(command);
    if (readError == ERROR_SUCCESS && CShellVerbRegistrar::IsReadFailure(key.LastResult())) readError = key.LastResult();
    return read || key.LastResult() == ERROR_MORE_DATA;
}

}  // namespace

VerbShortfall CheckVerbs(const CDocTypeList& wanted, const CDocTypeList& dropped) {
    CShellVerbRegistrar check;
    check.Load();
    const CNameIndex given = CNameIndex::ByExt(check.GetTypes());
    const CNameIndex keptProgIds = CNameIndex::ByProgId(check.GetTypes());
    VerbShortfall shortfall;
    for (const CDocTypeEntry& type : wanted)
        if (!given.Contains(type.m_ext)) shortfall.notGiven.AppendCopy(type);
    for (const CDocTypeEntry& type : dropped) {
        // A marked entry is a removal that did not finish, whatever Load
        // makes of it: what counts is what the classes still hold.
        const bool shared = keptProgIds.Contains(type.m_progId);
        if (given.Contains(type.m_ext) || check.HasEntry(type.m_ext) ||
            (!shared && HasVerbCommand(type.m_progId, shortfall.readError)))
            shortfall.notTaken.push_back(type.m_ext);
    }
    if (shortfall.readError == ERROR_SUCCESS) shortfall.readError = check.GetReadError();
    return shortfall;
}

std::vector<std::string> BookkeepingEntryNames() {
    std::vector<std::string> names;
    CRegistryKey(HKEY_LOCAL_MACHINE, LoadText(IDS_REGSHELL_KEY)).EnumSubKeys(names);
    return names;
}

std::vector<EntryReport> ReadEntryStates(const CShellVerbRegistrar& registrar, const std::vector<std::string>& names) {
    std::vector<EntryReport> reports;
    for (const std::string& name : names.empty() ? BookkeepingEntryNames() : names)
        reports.push_back({name, registrar.GetEntryState(name)});
    return reports;
}

namespace {

// The types that run the viewer of `registrar` (Load done), or FALSE with
// the error when the registry could not be read.
BOOL LoadOrFail(CShellVerbRegistrar& registrar, LONG& error) {
    registrar.Load();
    error = registrar.GetReadError();
    return error == ERROR_SUCCESS;
}

// Updates to `wanted` and reads back: every type of `given` must carry the
// verb, every type the Update dropped must be gone.
void UpdateAndCheck(CShellVerbRegistrar& registrar, const CDocTypeList& wanted, const CDocTypeList& given,
                    VerbChange& change) {
    registrar.Update(wanted);
    change.failures = registrar.GetFailures();
    change.shortfall = CheckVerbs(given, registrar.GetDroppedTypes());
}

}  // namespace

VerbChange SetTypes(const CDocTypeList& wanted) {
    VerbChange change;
    CShellVerbRegistrar registrar;
    if (!LoadOrFail(registrar, change.readError)) return change;
    change.kept = FindTypesHeldElsewhere(registrar.GetTypes(), wanted);
    UpdateAndCheck(registrar, wanted, wanted, change);
    return change;
}

VerbChange AddTypes(const CDocTypeList& added) {
    VerbChange change;
    CShellVerbRegistrar registrar;
    if (!LoadOrFail(registrar, change.readError)) return change;
    change.kept = FindTypesHeldElsewhere(registrar.GetTypes(), added);
    UpdateAndCheck(registrar, WithTypesAdded(registrar.GetTypes(), added), added, change);
    return change;
}

VerbChange RemoveTypes(const std::vector<std::string>& exts) {
    VerbChange change;
    CShellVerbRegistrar registrar;
    if (!LoadOrFail(registrar, change.readError)) return change;
    const CNameIndex carrying = CNameIndex::ByExt(registrar.GetTypes());
    std::vector<std::string> notCarrying;
    for (const std::string& ext : exts)
        if (!carrying.Contains(ext)) notCarrying.push_back(ext);
    if (!notCarrying.empty()) change.entries = ReadEntryStates(registrar, notCarrying);
    // Reading the entries may meet a registry that cannot be read.
    if ((change.readError = registrar.GetReadError()) != ERROR_SUCCESS) return change;
    UpdateAndCheck(registrar, WithoutExtensions(registrar.GetTypes(), exts), CDocTypeList(), change);
    return change;
}

LONG ProbeRegistry(BOOL write) {
    // The first level of the registrar's own key ("Software"), which every
    // registry has.
    const std::string regShell = LoadText(IDS_REGSHELL_KEY);
    const std::string top = regShell.substr(0, MbFindFirstOf(SystemCodePage(), regShell, "\\"));
    // A write creates the store where none is yet; a read never does.
    const CRegistryKey key(HKEY_LOCAL_MACHINE, top);
    if (write) {
        key.CanWrite();
        return key.LastResult();
    }
    return key.Exists() ? ERROR_SUCCESS : key.LastResult();
}

ViewerMove MoveViewer(const std::string& folder) {
    using registrar_names::MOVING_FROM_VALUE;
    ViewerMove move;
    LONG& error = move.error;
    const CRegistryKey regShell(HKEY_LOCAL_MACHINE, LoadText(IDS_REGSHELL_KEY));
    // A move a killed run began: the types still running the viewer it
    // moved from are as much the registrar's own as those of the viewer now.
    std::string movingFrom;
    const BOOL resuming = regShell.ReadString(MOVING_FROM_VALUE, movingFrom) && !movingFrom.empty();
    if (CShellVerbRegistrar::IsReadFailure(regShell.LastResult())) {
        error = regShell.LastResult();
        return move;
    }
    // A registrar sees the viewer of its construction only, hence several.
    CShellVerbRegistrar current;
    if (!LoadOrFail(current, error)) return move;
    CDocTypeList before;
    before.AppendCopies(current.GetTypes());
    if (resuming) {
        CShellVerbRegistrar earlier(movingFrom);
        if (!LoadOrFail(earlier, error)) return move;
        before = WithTypesAdded(before, earlier.GetTypes());
    } else if (!before.IsEmpty() && !regShell.WriteString(MOVING_FROM_VALUE, current.GetViewerCommandPath())) {
        error = regShell.LastResult();
        return move;
    }
    const CRegistryKey installed(HKEY_LOCAL_MACHINE, LoadText(IDS_INSTALLED_KEY));
    if (!installed.WriteString(LoadText(IDS_INSTALLED_PATH_VALUE), ViewerFolderAsRecorded(folder))) {
        error = installed.LastResult();
        return move;
    }
    CShellVerbRegistrar after;
    if (!LoadOrFail(after, error)) return move;
    CDocTypeList wanted = WithTypesAdded(after.GetTypes(), before);
    after.Update(wanted);
    move.failures = after.GetFailures();
    // Every type runs the new viewer now, or is named as not moved.
    regShell.DeleteValue(MOVING_FROM_VALUE);
    // RegShell kept alive by the mark alone, after its last type went. The
    // deletion itself refuses a key that has gained a subkey since the count.
    if (regShell.Exists() && regShell.HasNoSubKeys()) regShell.Delete();
    move.commandPath = after.GetViewerCommandPath();
    move.shortfall = CheckVerbs(wanted, after.GetDroppedTypes());
    move.moved = std::move(wanted);
    return move;
}
