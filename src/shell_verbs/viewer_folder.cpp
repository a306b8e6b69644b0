#include "shell_verbs/viewer_folder.h"

#include "common/mb_string.h"
#include "platform/registry.h"
#include "registry/registry_key.h"
#include "resources/string_table.h"
#include "shell_verbs/registrar_names.h"
#include "shell_verbs/shell_verb_registrar.h"

namespace {

bool EndsWithSeparator(const std::string& path) {
    const size_t last = MbFindLastOf(SystemCodePage(), path, registrar_names::VIEWER_PATH_SEPARATORS);
    return last != std::string::npos && last == path.size() - 1;
}

bool HasControlByte(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A share path names a server and a share (\\server\share...): "\\" alone or
// "\\server" would leave the shell looking for Pagevine.exe as a server on
// the network; "\\." and "\\?" are the system's device and raw-path spaces.
bool IsSharePath(const std::string& path) {
    if (path.compare(0, 2, "\\\\") != 0) return false;
    const size_t serverEnd = path.find_first_of("\\/", 2);
    if (serverEnd == std::string::npos || serverEnd == 2) return false;
    const std::string server = path.substr(2, serverEnd - 2);
    if (server == "." || server == "?") return false;
    const size_t shareEnd = path.find_first_of("\\/", serverEnd + 1);
    return (shareEnd == std::string::npos ? path.size() : shareEnd) > serverEnd + 1;
}

// A path of the file system's root (/...), of a drive (X:\ or X:/) or of a
// share (\\server\share...).
bool IsFullPath(const std::string& path) {
    if (path.empty()) return false;
    if (path.compare(0, 2, "\\\\") == 0) return IsSharePath(path);
    if (path[0] == '/') return path.compare(0, 2, "//") != 0;
    return path.size() >= 3 && IsAsciiLetter(path[0]) && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

}  // namespace

std::string ViewerFolderAsRecorded(const std::string& folder) {
    if (EndsWithSeparator(folder)) return folder;
    // Completed with the separator the folder is written with: a Windows
    // folder recorded on Linux ("C:\Program Files\Pagevine") takes a
    // backslash, not this system's own.
    const bool backslashes = MbFindFirstOf(SystemCodePage(), folder, "\\") != std::string::npos;
    if (backslashes && folder.find('/') == std::string::npos) return folder + "\\";
    return folder + PV_PATH_SEPARATOR_TEXT;
}

ViewerFolderProblem CheckViewerFolder(const std::string& folder) {
    if (HasControlByte(folder)) return VIEWER_FOLDER_HAS_CONTROL;
    if (folder.find('%') != std::string::npos) return VIEWER_FOLDER_HAS_PERCENT;
    if (!IsFullPath(folder)) return VIEWER_FOLDER_NOT_FULL;
    if (folder.find('"') != std::string::npos) return VIEWER_FOLDER_HAS_QUOTE;
    const std::string recorded = ViewerFolderAsRecorded(folder);
    if (recorded.size() > CRegistryKey::MAX_TEXT_LENGTH) return VIEWER_FOLDER_TOO_LONG;
    const std::string commandPath = CShellVerbRegistrar::CommandPathFor(recorded + LoadText(IDS_VIEWER_FILE_NAME));
    // The command line is the longest text the types get (the icon is the
    // same path with ",1"): Load must read it back whole.
    if (CShellVerbRegistrar::CommandLineFor(commandPath).size() > CRegistryKey::MAX_TEXT_LENGTH)
        return VIEWER_COMMAND_TOO_LONG;
    return VIEWER_FOLDER_FITS;
}

RecordedViewer ReadRecordedViewer() {
    RecordedViewer viewer;
    const CRegistryKey installed(HKEY_LOCAL_MACHINE, LoadText(IDS_INSTALLED_KEY));
    DWORD type = REG_NONE;
    const BOOL read = installed.ReadString(LoadText(IDS_INSTALLED_PATH_VALUE), viewer.folder, &type);
    const LONG result = installed.LastResult();
    if (CShellVerbRegistrar::IsReadFailure(result)) {
        viewer.state = RecordedViewer::UNREADABLE;
        viewer.error = result;
        return viewer;
    }
    if (result == ERROR_MORE_DATA) {
        viewer.state = RecordedViewer::UNUSABLE;
        viewer.problem = VIEWER_FOLDER_TOO_LONG;
        return viewer;
    }
    if (result != ERROR_SUCCESS) return viewer;  // no key or no value
    if (!read) {
        viewer.state = RecordedViewer::UNUSABLE;
        viewer.problem = type == REG_EXPAND_SZ ? VIEWER_FOLDER_EXPANDABLE : VIEWER_FOLDER_NOT_TEXT;
        return viewer;
    }
    if (viewer.folder.empty()) return viewer;
    viewer.problem = EndsWithSeparator(viewer.folder) ? CheckViewerFolder(viewer.folder) : VIEWER_FOLDER_UNFINISHED;
    viewer.state = viewer.problem == VIEWER_FOLDER_FITS ? RecordedViewer::USABLE : RecordedViewer::UNUSABLE;
    return viewer;
}
