// Gives document types the viewer's shell verb "Read with Pagevine" and takes
// it away again, keeping its own record of the types it handles under
// HKEY_LOCAL_MACHINE "Software\Pagevine\RegShell".
//
// One use: construct (finds the viewer), Load (the types carrying the verb
// now), Update with the wanted list, destroy. shell_verbs/verb_changes.h
// builds the usual changes on these.
//
// Errors: the registrar shows and logs nothing. Operations answer TRUE or
// FALSE or nothing, a failed read counts as an absent value, and nothing
// written is undone after a failure; the registry calls below it give their
// LONG codes, which only the registrar looks at.
#pragma once

#include <string>

#include "platform/types.h"
#include "shell_verbs/doc_type_entry.h"
#include "shell_verbs/doc_type_list.h"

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

    CShellVerbRegistrar();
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

    // Reads the state of the entry of `ext` (any letter case); changes nothing.
    EntryState GetEntryState(const std::string& ext) const;
    // The forms the registrar takes for an extension and a ProgID.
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
    static BOOL ReadTypeEntry(const std::string& name, CDocTypeEntry& entry);
    BOOL IsVerbPresent(const CDocTypeEntry& entry) const;

    // Adding. AddVerb writes nothing for a record that is not well formed.
    BOOL AddVerb(const CDocTypeEntry& type);
    static void RememberType(const CDocTypeEntry& type);
    static void FillDescription(CDocTypeEntry& type);
    static BOOL RefersToViewer(const std::string& text);

    // Sets a value of HKEY_CLASSES_ROOT\subKey (the default value when
    // `valueName` is null), creating the key. Virtual so that tests can make
    // a write fail.
    virtual BOOL SetClassesValue(const std::string& subKey, const std::string& data,
                                 const char* valueName = nullptr);

    // Removing. Both do nothing for a record that is not well formed.
    BOOL RemoveVerb(const CDocTypeEntry& type) const;
    static void ForgetType(const CDocTypeEntry& type);
    // Marks the type's bookkeeping entry before its removal begins; FALSE
    // when the mark cannot be written.
    static BOOL MarkRemoval(const CDocTypeEntry& type);

    static BOOL ContainsType(const CDocTypeList& list, const CDocTypeEntry& type, BOOL compareProgId);

private:
    // The two phases of Update.
    void RemoveDroppedTypes(const CDocTypeList& newTypes);
    void AddNewTypes(const CDocTypeList& newTypes);
    // TRUE with the extension and ProgID set when the entry of that name
    // holds the removal mark and a sound ProgID; NewCreated may be gone.
    static BOOL ReadPendingRemoval(const std::string& name, CDocTypeEntry& entry);
    static BOOL HasOpenWithOverride(const std::string& ext);
    static BOOL CanDropExtKey(const std::string& ext);
    // Deletes root\path and then its parents, each only while it has no
    // subkey; stops at the first that has one or cannot be opened.
    static BOOL DeleteEmptyKeyChain(HKEY root, const std::string& path);
    // The highest key that DeleteEmptyKeyChain(root, path) would delete,
    // found without deleting anything: empty when root\path cannot be opened
    // or has a subkey; never `floor` or a key above it.
    static std::string EmptyChainTop(HKEY root, const std::string& path, const std::string& floor);
    // `path`, or its highest parent below `floor` reached through parents
    // whose only subkey is the key below them.
    static std::string EmptyParentsTop(HKEY root, const std::string& path, const std::string& floor);
    // The first level of a path.
    static std::string TopLevel(const std::string& path);
    // Takes the verb off the type and forgets it.
    void RemoveType(const CDocTypeEntry& type) const;

    // The default value of HKEY_CLASSES_ROOT\subKey read into a buffer of
    // 520 bytes, cut at its first zero byte; FALSE when it cannot be read.
    static BOOL ReadClassesDefault(const std::string& subKey, std::string& text);

    // The viewer's long path: the installation folder's Pagevine.exe, or the
    // bare file name when the folder is not recorded properly.
    static std::string GetViewerPath();

    std::string m_viewerPath;
    CDocTypeList m_types;
    CDocTypeList m_pending;
    BOOL m_loaded = FALSE;
};
