// Gives document types the viewer's shell verb "Read with Pagevine" and takes
// it away again, keeping its own record of the types it handles under
// HKEY_LOCAL_MACHINE "Software\Pagevine\RegShell".
//
// One use: construct (finds the viewer), Load (the types carrying the verb
// now), Update with the wanted list, destroy.
#pragma once

#include <string>

#include "platform/platform.h"
#include "shell_verbs/doc_type_entry.h"
#include "shell_verbs/doc_type_list.h"

class CShellVerbRegistrar {
public:
    CShellVerbRegistrar();
    virtual ~CShellVerbRegistrar();
    CShellVerbRegistrar(const CShellVerbRegistrar&) = delete;
    CShellVerbRegistrar& operator=(const CShellVerbRegistrar&) = delete;

    // Appends the types whose bookkeeping entry is sound and whose verb is
    // still in place, then sorts the list by extension. Never empties it.
    virtual void Load();
    // Takes the verb off the current types `newTypes` lacks, gives it to the
    // types of `newTypes` that are not current, and tells the shell once.
    // The current list itself is left as it was.
    virtual void Update(const CDocTypeList& newTypes);

    const CDocTypeList& GetTypes() const { return m_types; }
    const std::string& GetViewerCommandPath() const { return m_viewerPath; }
    BOOL IsLoaded() const { return m_loaded; }

    // Loading.
    static BOOL IsValidExtension(const std::string& name);
    static BOOL IsValidProgId(const std::string& text);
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
    static BOOL HasOpenWithOverride(const std::string& ext);
    static BOOL CanDropExtKey(const std::string& ext);
    // Deletes root\path and then its parents, each only while it has no
    // subkey; stops at the first that has one or cannot be opened.
    static BOOL DeleteEmptyKeyChain(HKEY root, const std::string& path);

    // Updating.
    void RemoveDroppedTypes(const CDocTypeList& newTypes);
    void AddNewTypes(const CDocTypeList& newTypes);
    static BOOL ContainsType(const CDocTypeList& list, const CDocTypeEntry& type, BOOL compareProgId);

private:
    // The default value of HKEY_CLASSES_ROOT\subKey read into a buffer of
    // 520 bytes, cut at its first zero byte; FALSE when it cannot be read.
    static BOOL ReadClassesDefault(const std::string& subKey, std::string& text);

    // The viewer's long path: the installation folder's Pagevine.exe, or the
    // bare file name when the folder is not recorded properly.
    static std::string GetViewerPath();

    std::string m_viewerPath;
    CDocTypeList m_types;
    BOOL m_loaded = FALSE;
};
