// Changes to the set of types that carry the viewer's verb, made of the
// registrar's Load and Update: making a list the types that carry it,
// giving types the verb as well, taking it off some, moving every type to a
// viewer in another folder. Each is one whole operation, from the first read
// to reading back what came of it; pagevine-regshell checks its arguments,
// takes the lock, calls one and prints what it returns.
//
// Like the registrar they report no text: results are BOOL, a registry
// error code, or the records concerned, and the caller says what they mean.
#pragma once

#include <string>
#include <vector>

#include "shell_verbs/doc_type_list.h"
#include "shell_verbs/shell_verb_registrar.h"
#include "shell_verbs/viewer_folder.h"

// The wanted list that gives `added` the verb as well: the current types,
// then each added type whose extension is not current. A current type keeps
// its ProgID, also when `added` names another for its extension.
CDocTypeList WithTypesAdded(const CDocTypeList& current, const CDocTypeList& added);

// The wanted list that takes the verb off the extensions `exts`.
CDocTypeList WithoutExtensions(const CDocTypeList& current, const std::vector<std::string>& exts);

// A wanted type whose extension carries the verb already under another
// ProgID; Update leaves such a type as it is.
struct TypeHeldElsewhere {
    std::string ext;            // as wanted
    std::string currentProgId;  // as the registry has it
};
std::vector<TypeHeldElsewhere> FindTypesHeldElsewhere(const CDocTypeList& current, const CDocTypeList& wanted);

// What a change left undone, read back from the registry by a fresh Load.
// A dropped type counts as taken off only when its bookkeeping entry is gone
// (marked or not) and HKEY_CLASSES_ROOT no longer holds its verb's command,
// unless a type that carries the verb now uses the same ProgID.
struct VerbShortfall {
    CDocTypeList notGiven;              // wanted types that do not carry the verb
    std::vector<std::string> notTaken;  // dropped extensions that still carry it
    LONG readError = ERROR_SUCCESS;     // the registry could not be read back
    bool IsEmpty() const { return notGiven.IsEmpty() && notTaken.empty() && readError == ERROR_SUCCESS; }
};
VerbShortfall CheckVerbs(const CDocTypeList& wanted, const CDocTypeList& dropped);

// The names of all bookkeeping entries, whatever their state; empty when the
// registrar's key cannot be read.
std::vector<std::string> BookkeepingEntryNames();

// The state of one bookkeeping entry.
struct EntryReport {
    std::string ext;
    CShellVerbRegistrar::EntryState state;
};
// The states of the entries `names` (every entry when empty), in that order,
// as `registrar` (Load done) reads them; a read that fails is kept as its
// GetReadError.
std::vector<EntryReport> ReadEntryStates(const CShellVerbRegistrar& registrar, const std::vector<std::string>& names);

// What a change of the types came to.
struct VerbChange {
    // A read before the change failed for another reason than that nothing
    // was there: nothing was changed, and only `entries` may be filled.
    LONG readError = ERROR_SUCCESS;
    // Wanted types whose extension carries the verb already under another
    // ProgID, left as they are.
    std::vector<TypeHeldElsewhere> kept;
    // RemoveTypes: the entries of the extensions asked for that did not
    // carry the verb, in the order asked.
    std::vector<EntryReport> entries;
    // The writes and deletions that failed, first per type.
    std::vector<CShellVerbRegistrar::TypeFailure> failures;
    // What the registry read back afterwards still lacks.
    VerbShortfall shortfall;
};

// Makes `wanted` exactly the types that carry the verb.
VerbChange SetTypes(const CDocTypeList& wanted);
// Gives the verb to `added` as well.
VerbChange AddTypes(const CDocTypeList& added);
// Takes the verb off the types with the extensions `exts`.
VerbChange RemoveTypes(const std::vector<std::string>& exts);

// ERROR_SUCCESS when the key the product's keys live under can be opened
// or, with `write`, opened for writing (which creates no key, as it exists;
// on Linux it makes the registry's store where there is none yet); the
// registry's error otherwise. A registry that cannot be read must not pass
// for one without types, and a read never makes a store: there it answers
// ERROR_PATH_NOT_FOUND.
LONG ProbeRegistry(BOOL write);

// What moving the viewer came to.
struct ViewerMove {
    // The registry could not be read or the folder could not be recorded:
    // nothing was changed, and nothing below is filled.
    LONG error = ERROR_SUCCESS;
    std::string commandPath;  // of the viewer the types run now
    CDocTypeList moved;       // the types that must carry its verb
    std::vector<CShellVerbRegistrar::TypeFailure> failures;
    VerbShortfall shortfall;  // of `moved`, read back afterwards
};

// Records `folder` (which CheckViewerFolder passed) as the viewer's
// installation folder, with a separator added at its end when it has none, and moves the verb of every type that
// runs the viewer now to the viewer there. Types whose verb runs a viewer
// elsewhere are not touched. A run killed halfway is completed by the next:
// the viewer the types ran before is kept under RegShell (MovingFrom) until
// every type runs the new one.
ViewerMove MoveViewer(const std::string& folder);
