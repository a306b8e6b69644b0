#include "shell_verbs/shell_verb_registrar.h"

#include <cstring>

#include "common/mb_string.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "registry/registry_key.h"
#include "resources/string_table.h"
#include "shell_verbs/registrar_names.h"
#include "shell_verbs/viewer_folder.h"

using namespace registrar_names;

CShellVerbRegistrar::CShellVerbRegistrar() {
    const RecordedViewer recorded = ReadRecordedViewer();
    m_viewerPath = CommandPathFor(ViewerPathFor(recorded));
    // A folder recorded but unusable goes into no command: the verb is given
    // to no type, while the types that run the bare name are still found.
    m_viewerUsable = recorded.state != RecordedViewer::UNUSABLE;
    if (recorded.state == RecordedViewer::UNREADABLE) m_readError = recorded.error;
}

CShellVerbRegistrar::CShellVerbRegistrar(const std::string& viewerCommandPath) : m_viewerPath(viewerCommandPath) {}

CShellVerbRegistrar::~CShellVerbRegistrar() = default;

std::string CShellVerbRegistrar::CommandPathFor(const std::string& longPath) {
    char shortPath[SHORT_PATH_BUFFER];
    DWORD length = GetShortPathNameA(longPath.c_str(), shortPath, SHORT_PATH_BUFFER);
    // A short form too long for the buffer comes back as the size it would
    // need, with nothing written: the long path is kept then, as when there
    // is no short form at all.
    if (length != 0 && length < SHORT_PATH_BUFFER) return std::string(shortPath, strnlen(shortPath, sizeof shortPath));
    return longPath;
}

std::string CShellVerbRegistrar::CommandLineFor(const std::string& commandPath) {
    // Unquoted, "C:\My Tools\Pagevine.exe" would run a C:\My.exe that someone
    // put there. A path without white space is written as it always was.
    const BOOL quote = MbFindFirstOf(SystemCodePage(), commandPath, " \t") != std::string::npos;
    return (quote ? "\"" + commandPath + "\"" : commandPath) + DOCUMENT_ARGUMENT;
}

BOOL CShellVerbRegistrar::IsReadFailure(LONG result) {
    return result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND && result != ERROR_PATH_NOT_FOUND &&
                   result != ERROR_MORE_DATA
               ? TRUE
               : FALSE;
}

void CShellVerbRegistrar::NoteReadError(LONG result) const {
    if (m_readError == ERROR_SUCCESS && IsReadFailure(result)) m_readError = result;
}

void CShellVerbRegistrar::NoteFailure(const std::string& ext, LONG error) {
    if (error == ERROR_SUCCESS) return;
    for (const TypeFailure& failure : m_failures)
        if (MbEqualNoCaseAcp(failure.ext, ext)) return;
    m_failures.push_back({ext, error});
}

std::string CShellVerbRegistrar::ViewerPathFor(const RecordedViewer& recorded) {
    const std::string fileName = LoadText(IDS_VIEWER_FILE_NAME);
    return recorded.state == RecordedViewer::USABLE ? recorded.folder + fileName : fileName;
}
