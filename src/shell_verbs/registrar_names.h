// Key and value texts of the viewer's verb that are fixed in the program
// rather than kept in the string table.
#pragma once

#include <string>

#include "platform/types.h"

namespace registrar_names {

const char VERB_KEY[] = "ReadWithPagevine";
const char VERB_TEXT[] = "Read with Pagevine";
const char SHELL_KEY[] = "shell";
const char DEFAULT_ICON_KEY[] = "DefaultIcon";
const char DDEEXEC_KEY[] = "ddeexec";
const char COMMAND_KEY[] = "command";
const char DDE_COMMAND[] = "[open(\"%1\")]";
// The document argument after the viewer's path, as written.
const char DOCUMENT_ARGUMENT[] = " \"%1\"";
// The other command ending Load accepts.
const char BARE_DOCUMENT_ARGUMENT[] = " %1";
const char ICON_INDEX_SUFFIX[] = ",1";
const char DESCRIPTION_SUFFIX[] = " file";
// Set in a type's bookkeeping entry before its verb is taken away, and gone
// with the entry: an entry holding it is a removal a killed run left
// unfinished, of a type that carried the verb when the removal began.
const char REMOVING_VALUE[] = "Removing";
// Set on the RegShell key while `viewer FOLDER` moves the types' verbs: the
// command path of the viewer they ran before, so that a run killed after
// the new folder was recorded still knows which types are its own.
const char MOVING_FROM_VALUE[] = "MovingFrom";
// The mutex every command holds while it works on the registry.
const char REGISTRY_LOCK_NAME[] = "Global\\PagevineRegShell-7C2E5A91-3D4B-4F68-A0E1-96B2C85D4F17";
// ProgIDs named "Pagevine" + extension are the registrar's own.
const char OWN_PROGID_PREFIX[] = "Pagevine";

// Short paths are asked for into buffers of this size.
const unsigned SHORT_PATH_BUFFER = 260;
// The longest ProgID read from an extension key's default value.
const unsigned EXT_VALUE_LENGTH = 519;

inline std::string ShellPath(const std::string& progId) { return progId + "\\" + SHELL_KEY; }
inline std::string VerbPath(const std::string& progId) { return ShellPath(progId) + "\\" + VERB_KEY; }
inline std::string VerbSubPath(const std::string& progId, const char* sub) {
    return VerbPath(progId) + "\\" + sub;
}
// Paths in registry values are Windows paths: the backslash separates
// their levels on every build, and the port's own separator as well.
const char VIEWER_PATH_SEPARATORS[] = "\\" PV_PATH_SEPARATOR_TEXT;

inline std::string IconPath(const std::string& progId) { return progId + "\\" + DEFAULT_ICON_KEY; }

}  // namespace registrar_names
