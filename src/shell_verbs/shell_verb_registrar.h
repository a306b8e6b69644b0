// Gives document types the viewer's shell verb "Read with Pagevine" and takes
// it away again, keeping its own record of the types it handles under
// HKEY_LOCAL_MACHINE "Software\Pagevine\RegShell".
//
// One use: construct (finds the viewer), Load (the types carrying the verb
// now), Update with the wanted list, destroy. shell_verbs/verb_changes.h
// builds the usual changes on these.
//
// Errors: the registrar shows and logs nothing. Operations answer TRUE or
// FALSE or nothing, a value that is not there counts as absent, and nothing
// written is undone after a failure. A read that fails for another reason
// (a damaged or unreadable registry) is kept as GetReadError, and the writes
// and deletions that failed in Update as GetFailures, for the caller to
// name; the registry calls below give their LONG codes.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"
#include "shell_verbs/doc_type_entry.h"
#include "shell_verbs/doc_type_list.h"
#include "shell_verbs/name_index.h"

struct RecordedViewer;

class CShellVerbRegistrar {
public:
    // What the bookkeeping holds for one extension.
    enum EntryState {
        ENTRY_MISSING,       // no entry
        ENTRY_HALF_WRITTEN,  // an entry without a sound ProgID or NewCreated
        ENTRY_REMOVING,      // a removal a killed run began
        ENTRY_WITHOUT_VERB,  // a complete entry whose type does not carry the verb
        ENTRY_CARRIES_VERB,  // a type Load takes
    };

    // A change that went wrong for one type: its extension and the
    // registry's error.
    struct TypeFailure {
        std::string ext;
        LONG error;
    };

    CShellVerbRegistrar();
    // A registrar for the viewer of that command path, whatever folder is
    // recorded now: the one a type's verb ran before the viewer moved.
    explicit CShellVerbRegistrar(const std::string& viewerCommandPath);
    virtual ~CShellVerbRegistrar();
    CShellVerbRegistrar(const CShellVerbRegistrar&) = delete;
    CShellVerbRegistrar& operator=(const CShellVerbRegistrar&) = delete;

    // Appends the types whose bookkeeping entry is sound and whose verb is
    // still in place, then sorts the list by extension. Never empties it.
    // Entries marked as being removed go to the pending removals instead.
    virtual void Load();
    // Finishes the pending removals, takes the verb off the current types
    // `newTypes` lacks, gives it to the types of `newTypes` that are not
    // current, and tells the shell once. The lists are left as they were.
    virtual void Update(const CDocTypeList& newTypes);

    const CDocTypeList& GetTypes() const { return m_types; }
    const std::string& GetViewerCommandPath() const { return m_viewerPath; }
    // The first error of a registry that could not be read, met by Load,
    // GetEntryState or IsVerbPresent; ERROR_SUCCESS when every read either
    // succeeded or found nothing there. A registrar that met one has not
    // seen what the registry holds and must change nothing.
    LONG GetReadError() const { return m_readError; }
    // The writes and deletions of the last Update that failed, first per type.
    const std::vector<TypeFailure>& GetFailures() const { return m_failures; }
    // The current types the last Update took the verb off, or tried to.
    const CDocTypeList& GetDroppedTypes() const { return m_dropped; }

    // The command path of the viewer `longPath`: its short form when the
    // system has one, else the path itself.
    static std::string CommandPathFor(const std::string& longPath);
    // The verb's command line for the viewer's command path. A path holding
    // white space goes in double quotes, else the start of the path up to
    // the first space would be what runs.
    static std::string CommandLineFor(const std::string& commandPath);
    // Whether a registry call's answer means the registry could not be read,
    // rather than that nothing is there (a missing key or value, or a text
    // too long for the buffer).
    static BOOL IsReadFailure(LONG result);
    // Whether the bookkeeping entry of `ext` still exists, in any state.
    BOOL HasEntry(const std::string& ext) const;

    // Reads the state of the entry of `ext` (any letter case); changes nothing.
    EntryState GetEntryState(const std::string& ext) const;
    // The forms the registrar takes for an extension and a ProgID: those of
    // CDocTypeEntry, the one home of both rules.
    static BOOL IsValidExtension(const std::string& name);
    static BOOL IsValidProgId(const std::string& text);

protected:
    // Steps of Load and Update that tests try one by one, through a subclass
    // (tests/support/registrar_seam.h). Not for callers: each leaves to
    // Update what it settles first.

    // Types whose removal a killed run began and did not finish.
    const CDocTypeList& GetPendingRemovals() const { return m_pending; }
    BOOL IsLoaded() const { return m_loaded; }

    // Loading.
    // A read error other than "not there" goes to *readError when that is
    // still ERROR_SUCCESS.
    static BOOL ReadTypeEntry(const std::string& name, CDocTypeEntry& entry, LONG* readError = nullptr);
    BOOL IsVerbPresent(const CDocTypeEntry& entry) const;

    // Adding. AddVerb writes nothing for a record that is not well formed,
    // nor for a viewer whose recorded folder is unusable.
    BOOL AddVerb(const CDocTypeEntry& type);
    // ERROR_SUCCESS, or the error of the first write that failed.
    static LONG RememberType(const CDocTypeEntry& type);
    static void FillDescription(CDocTypeEntry& type);
    static BOOL RefersToViewer(const std::string& text);

    // Sets a value of HKEY_CLASSES_ROOT\subKey (the default value when
    // `valueName` is null), creating the key. Virtual so that tests can make
    // a write fail. Keeps the registry's answer for AddVerb's caller.
    virtual BOOL SetClassesValue(const std::string& subKey, const std::string& data,
                                 const char* valueName = nullptr);

    // Removing. Both do nothing for a record that is not well formed.
    // `resuming`: a removal a killed run began, whose deletions of the verb,
    // shell and ProgID keys may have been done in part.
    BOOL RemoveVerb(const CDocTypeEntry& type, BOOL resuming = FALSE) const;
    // ERROR_SUCCESS, or why the entry could not be deleted.
    static LONG ForgetType(const CDocTypeEntry& type);
    // Marks the type's bookkeeping entry before its removal begins; FALSE
    // when the mark cannot be written.
    static BOOL MarkRemoval(const CDocTypeEntry& type, LONG* error = nullptr);

private:
    // The two phases of Update.
    void RemoveDroppedTypes(const CDocTypeList& newTypes);
    void AddNewTypes(const CDocTypeList& newTypes);
    // TRUE with the extension and ProgID set when the entry of that name
    // holds the removal mark and a sound ProgID; NewCreated may be gone.
    static BOOL ReadPendingRemoval(const std::string& name, CDocTypeEntry& entry, LONG* readError = nullptr);
    static BOOL HasOpenWithOverride(const std::string& ext);
    static BOOL CanDropExtKey(const std::string& ext);
    // Deletes each key of `chain` in turn while it has no subkey, by a
    // deletion that itself refuses a key with a subkey: what another process
    // adds meanwhile is never deleted on an earlier count. Stops at the first
    // key that stays; with `skipMissing` a missing key is passed over.
    static void DeleteWhileEmpty(HKEY root, const std::vector<std::string>& chain, BOOL skipMissing);
    // Takes the verb off the type, unless another type that keeps it uses
    // the same ProgID, and forgets it.
    void RemoveType(const CDocTypeEntry& type, const CNameIndex& keptProgIds, BOOL resuming);
    // Deletes the bookkeeping keys a killed removal left without subkeys.
    static void PruneBookkeeping();
    // Records the error for the type unless one is recorded for it already.
    void NoteFailure(const std::string& ext, LONG error);
    // Keeps a read error of `key`'s last operation.
    void NoteReadError(LONG result) const;

    // The viewer's long path: the recorded folder's Pagevine.exe, or the
    // bare file name when no usable folder is recorded.
    static std::string ViewerPathFor(const RecordedViewer& recorded);

    std::string m_viewerPath;
    // FALSE when the recorded folder is unusable (viewer_folder.h).
    BOOL m_viewerUsable = TRUE;
    CDocTypeList m_types;
    CDocTypeList m_pending;
    CDocTypeList m_dropped;
    BOOL m_loaded = FALSE;
    mutable LONG m_readError = ERROR_SUCCESS;
    std::vector<TypeFailure> m_failures;
    // The last error of SetClassesValue, for AddVerb's caller.
    LONG m_lastWriteError = ERROR_SUCCESS;
};
