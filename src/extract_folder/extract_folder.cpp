#include "extract_folder/extract_folder.h"

#include "common/binary_file.h"
#include "common/mb_string.h"
#include "common/path_util.h"
#include "platform/files.h"
#include "platform/process.h"
#include "resources/string_table.h"

namespace {

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Twice the program's own file, the room asked for when no size is given.
// A size that cannot be learnt asks for more than any disk offers.
uint64_t DefaultRequired() {
    const std::string path = OwnModuleFileName();
    CBinaryFile file;
    uint64_t length = 0;
    if (path.empty() || !file.Open(path, CBinaryFile::kReadShared) || !file.Length(length)) return UINT64_MAX;
    return 2 * length;
}

}  // namespace

CExtractFolder::~CExtractFolder() { RemoveExtracted(); }

BOOL CExtractFolder::Create(const std::string& base, std::string& errorText, uint64_t required) {
    return CreateUnder(base.empty() ? SystemTempFolder() : base, errorText,
                       required == 0 ? DefaultRequired() : required);
}

BOOL CExtractFolder::CreateUnder(const std::string& base, std::string& errorText, uint64_t required) {
    std::string baseFolder = base;
    AppendPathSeparator(baseFolder);
    if (!Exists(baseFolder)) {
        if (!CreateDirectoryA(baseFolder.c_str(), nullptr)) {
            errorText = FormatText(IDS_CREATE_DIR_FAILED, baseFolder);
            return FALSE;
        }
        m_createdBase = TRUE;
    }
    std::string folder = baseFolder + LoadText(IDS_FOLDER_NAME) + PV_PATH_SEPARATOR;
    if (!Exists(folder)) {
        if (!CreateDirectoryA(folder.c_str(), nullptr)) {
            if (m_createdBase) RemoveFolderIfEmpty(baseFolder);
            errorText = FormatText(IDS_CREATE_DIR_FAILED, folder);
            return FALSE;
        }
        m_createdFolder = TRUE;
    } else if (!PvIsPrivateFolder(folder.c_str())) {
        // Someone else's folder of that name: unpacking into it would hand
        // them the files, and setup.exe with them.
        if (m_createdBase) RemoveFolderIfEmpty(baseFolder);
        errorText = FormatText(IDS_CREATE_DIR_FAILED, folder);
        return FALSE;
    }
    if (HasRoom(folder, required)) {
        m_path = folder;
        return TRUE;
    }
    if (m_createdFolder) RemoveFolderIfEmpty(folder);
    if (m_createdBase) RemoveFolderIfEmpty(baseFolder);
    errorText = FormatText(IDS_NO_SPACE, folder);
    return FALSE;
}

BOOL CExtractFolder::HasFreeSpace(const std::string& path, uint64_t required) {
    return HasRoom(path, required == 0 ? DefaultRequired() : required);
}

BOOL CExtractFolder::HasRoom(const std::string& path, uint64_t required) {
    if (path.empty()) return FALSE;
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExA(path.c_str(), &available, nullptr, nullptr)) return FALSE;
    return available.QuadPart >= required;
}

void CExtractFolder::AddFile(const std::string& name) {
    if (name.empty() || MbFindLastAcp(name, '\\') != std::string::npos) return;
    // Deleting folder + name must stay inside the folder on every platform.
    if (MbFindLastAcp(name, PV_PATH_SEPARATOR) != std::string::npos) return;
    m_files.push_back(name);
}

BOOL CExtractFolder::IsFolderEmpty(const std::string& path) {
    std::string pattern = path;
    AppendPathSeparator(pattern);
    pattern += "*";
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    // A folder that cannot be listed counts as empty; removing it will tell.
    if (find == INVALID_HANDLE_VALUE) return TRUE;
    BOOL empty = TRUE;
    do {
        std::string name = data.cFileName;
        if (name != "." && name != "..") {
            empty = FALSE;
            break;
        }
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return empty;
}

// A console setup.exe leaves its console host running for a moment after it
// ends, with our folder as its current directory, and a folder in use cannot
// be removed: a few short retries, about a second in all, then it stays.
static const int SFX_REMOVE_ATTEMPTS = 10;
static const DWORD SFX_REMOVE_PAUSE_MS = 100;

void CExtractFolder::RemoveFolderIfEmpty(const std::string& path) {
    std::string folder = path;
    AppendPathSeparator(folder);
    for (int attempt = 1; Exists(folder) && IsFolderEmpty(folder); ++attempt) {
        if (RemoveDirectoryA(folder.c_str()) || attempt == SFX_REMOVE_ATTEMPTS) return;
        Sleep(SFX_REMOVE_PAUSE_MS);
    }
}

void CExtractFolder::RemoveExtracted() {
    if (m_path.empty()) return;
    for (const std::string& name : m_files) DeleteFileA((m_path + name).c_str());
    if (m_createdFolder) RemoveFolderIfEmpty(m_path);
    if (!m_createdBase) return;
    // Only ever the parent of our own folder, never whatever m_path became.
    std::string folder = m_path.substr(0, m_path.size() - 1);
    size_t last = MbFindLastAcp(folder, PV_PATH_SEPARATOR);
    if (last != std::string::npos && MbEqualNoCaseAcp(folder.substr(last + 1), LoadText(IDS_FOLDER_NAME)))
        RemoveFolderIfEmpty(folder.substr(0, last + 1));
}
