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
#include "shell_verbs/shell_verb_registrar.h"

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

// The current types of `current` with the extensions `exts`.
CDocTypeList TypesWithExtensions(const CDocTypeList& current, const std::vector<std::string>& exts);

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

// ERROR_SUCCESS when the key the product's keys live under can be opened
// or, with `write`, opened for writing (which creates no key, as it exists;
// on Linux it makes the registry's store where there is none yet); the
// registry's error otherwise. A registry that cannot be read must not pass
// for one without types, and a read never makes a store: there it answers
// ERROR_PATH_NOT_FOUND.
LONG ProbeRegistry(BOOL write);

// The viewer's installation folder as recorded; FALSE when it is not, with
// `error` ERROR_SUCCESS when nothing usable is recorded or the error of a
// registry that could not be read (ERROR_MORE_DATA: a folder too long to read).
BOOL ReadViewerFolder(std::string& folder, LONG& error);

// Why a folder cannot be the viewer's: the registrar could not read it, or
// the command it gives the types, back.
enum ViewerFolderProblem {
    VIEWER_FOLDER_FITS,
    VIEWER_FOLDER_TOO_LONG,    // longer than a recorded folder may be
    VIEWER_COMMAND_TOO_LONG,   // the verb's command line would be
    VIEWER_FOLDER_HAS_QUOTE,   // a double quote: the command's quotes would end there
};
ViewerFolderProblem CheckViewerFolder(const std::string& folder);

// Records `folder` as the viewer's installation folder, with a separator
// added at its end when it has none, and moves the verb of every type that
// runs the viewer now to the viewer there. Types whose verb runs a viewer
// elsewhere are not touched. A run killed halfway is completed by the next:
// the viewer the types ran before is kept under RegShell (MovingFrom) until
// every type runs the new one. FALSE, with `error` set, when the registry
// could not be read or the folder could not be recorded; nothing is changed
// then. `moved` receives the types that must carry the verb afterwards,
// `commandPath` the command path of the viewer they now run, `failures` what
// failed for a type.
BOOL MoveViewer(const std::string& folder, CDocTypeList& moved, std::string& commandPath, LONG& error,
                std::vector<CShellVerbRegistrar::TypeFailure>& failures);
