#include "extract_folder/extract_folder.h"

#include "common/binary_file.h"
#include "common/mb_string.h"
#include "common/path_util.h"
#include "platform/files.h"
#include "platform/process.h"
#include "resources/string_table.h"

namespace {

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The folder that holds `folder` (which ends with the separator), with its own separator.
std::string ParentFolder(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == PV_PATH_SEPARATOR) path.pop_back();
    const size_t last = MbFindLastAcp(path, PV_PATH_SEPARATOR);
    return last == std::string::npos ? std::string(".") + PV_PATH_SEPARATOR : path.substr(0, last + 1);
}

// Whether `path` and the folders above it are safe to make `target` in: a
// folder that someone else could rename lets them put their own folder, and
// their setup.exe, where ours is meant to be. The message says which folder
// is unsafe and why; a way that cannot be walked is reported like a folder
// that cannot be made.
BOOL IsSafeWay(const std::string& path, const std::string& target, std::string& errorText) {
    std::string culprit;
    switch (PvCheckFolderChain(path.c_str(), culprit)) {
        case PvFolderTrust::kTrusted: return TRUE;
        case PvFolderTrust::kForeignOwner:
            errorText = FormatText(IDS_CREATE_DIR_FAILED, target) + FormatText(IDS_FOLDER_FOREIGN_OWNER, culprit);
            return FALSE;
        case PvFolderTrust::kOpenToOthers:
            errorText = FormatText(IDS_CREATE_DIR_FAILED, target) + FormatText(IDS_FOLDER_OPEN_TO_OTHERS, culprit);
            return FALSE;
        case PvFolderTrust::kUnchecked: break;
    }
    errorText = FormatText(IDS_CREATE_DIR_FAILED, target);
    return FALSE;
}

// Why an existing folder is not ours alone, for the message; nothing when
// it is not a folder at all or could not be examined.
std::string PrivacyReason(PvFolderPrivacy privacy, const std::string& folder) {
    switch (privacy) {
        case PvFolderPrivacy::kLink: return FormatText(IDS_FOLDER_IS_LINK, folder);
        case PvFolderPrivacy::kForeignOwner: return FormatText(IDS_FOLDER_FOREIGN_OWNER, folder);
        case PvFolderPrivacy::kOpenToOthers: return FormatText(IDS_FOLDER_OPEN_TO_OTHERS, folder);
        case PvFolderPrivacy::kPrivate:
        case PvFolderPrivacy::kUnusable: break;
    }
    return std::string();
}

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
    const std::string folder = baseFolder + LoadText(IDS_FOLDER_NAME) + PV_PATH_SEPARATOR;
    // Judged after the test for existence, so a base that appears meanwhile is
    // judged too, and before a base is made, so it is never made where others
    // could swap it. Once judged safe, only its owner can change the way.
    if (!Exists(baseFolder)) {
        if (!IsSafeWay(ParentFolder(baseFolder), baseFolder, errorText)) return FALSE;
        if (!CreateDirectoryA(baseFolder.c_str(), nullptr)) {
            errorText = FormatText(IDS_CREATE_DIR_FAILED, baseFolder);
            return FALSE;
        }
        m_createdBase = TRUE;
    } else if (!IsSafeWay(baseFolder, folder, errorText)) {
        return FALSE;
    }
    if (!Exists(folder)) {
        if (!CreateDirectoryA(folder.c_str(), nullptr)) {
            if (m_createdBase) RemoveFolderIfEmpty(baseFolder);
            errorText = FormatText(IDS_CREATE_DIR_FAILED, folder);
            return FALSE;
        }
        m_createdFolder = TRUE;
    } else {
        // Someone else's folder of that name: unpacking into it would hand
        // them the files, and setup.exe with them.
        const PvFolderPrivacy privacy = PvCheckPrivateFolder(folder.c_str());
        if (privacy != PvFolderPrivacy::kPrivate) {
            if (m_createdBase) RemoveFolderIfEmpty(baseFolder);
            errorText = FormatText(IDS_CREATE_DIR_FAILED, folder) + PrivacyReason(privacy, folder);
            return FALSE;
        }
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
