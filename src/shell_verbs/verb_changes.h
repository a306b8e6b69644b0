// Changes to the set of types that carry the viewer's verb, made of the
// registrar's Load and Update: giving types the verb as well, taking it off
// some, moving every type to a viewer in another folder, and reading back
// what came of it. pagevine-regshell is a thin shell over these.
//
// Like the registrar they report no text: results are BOOL, a registry
// error code, or the records concerned, and the caller says what they mean.
#pragma once

#include <string>
#include <vector>

#include "shell_verbs/doc_type_list.h"

// The record of `list` with the extension `ext` (any letter case), or null.
const CDocTypeEntry* FindTypeByExt(const CDocTypeList& list, const std::string& ext);

// The wanted list that gives `added` the verb as well: the current types,
// then each added type whose extension is not current. A current type keeps
// its ProgID, also when `added` names another for its extension.
CDocTypeList WithTypesAdded(const CDocTypeList& current, const CDocTypeList& added);

// The wanted list that takes the verb off the extensions `exts`.
CDocTypeList WithoutExtensions(const CDocTypeList& current, const std::vector<std::string>& exts);

// The extensions of `current` that `wanted` lacks: the types an Update with
// `wanted` takes the verb off.
std::vector<std::string> DroppedExtensions(const CDocTypeList& current, const CDocTypeList& wanted);

// A wanted type whose extension carries the verb already under another
// ProgID; Update leaves such a type as it is.
struct TypeHeldElsewhere {
    std::string ext;            // as wanted
    std::string currentProgId;  // as the registry has it
};
std::vector<TypeHeldElsewhere> FindTypesHeldElsewhere(const CDocTypeList& current, const CDocTypeList& wanted);

// What a change left undone, read back from the registry by a fresh Load.
struct VerbShortfall {
    CDocTypeList notGiven;              // wanted types that do not carry the verb
    std::vector<std::string> notTaken;  // dropped extensions that still carry it
    bool IsEmpty() const { return notGiven.IsEmpty() && notTaken.empty(); }
};
VerbShortfall CheckVerbs(const CDocTypeList& wanted, const std::vector<std::string>& dropped);

// The names of all bookkeeping entries, whatever their state; empty when the
// registrar's key cannot be read.
std::vector<std::string> BookkeepingEntryNames();

// ERROR_SUCCESS when the key the product's keys live under can be opened
// and, with `write`, opened for writing (which creates nothing, as it
// exists); the registry's error otherwise. A registry that cannot be read
// must not pass for one without types.
LONG ProbeRegistry(BOOL write);

// The viewer's installation folder as recorded; FALSE when it is not.
BOOL ReadViewerFolder(std::string& folder);

// Records `folder` as the viewer's installation folder, with a separator
// added at its end when it has none, and moves the verb of every type that
// runs the viewer now to the viewer there. Types whose verb runs a viewer
// elsewhere are not touched. FALSE, with nothing changed, when the folder
// cannot be recorded. `moved` receives the types that must carry the verb
// afterwards, `commandPath` the command path of the viewer they now run.
BOOL MoveViewer(const std::string& folder, CDocTypeList& moved, std::string& commandPath);
