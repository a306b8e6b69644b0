#include "extract_folder/extract_folder.h"

#include <algorithm>

#include "common/mb_string.h"
#include "common/memory_reserve.h"
#include "common/path_util.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

bool IsGone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Whether `path` exists; FALSE, with the system's error, when that could not
// be told (memory ran out, a folder on the way may not be searched): such a
// path is neither made nor taken as missing.
BOOL LookUp(const std::string& path, BOOL& exists, DWORD& error) {
    exists = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    error = exists ? 0 : GetLastError();
    return exists || IsGone(error);
}

// The folder that holds `folder` (which ends with the separator), with its own separator.
std::string ParentFolder(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == PV_PATH_SEPARATOR) path.pop_back();
    const size_t last = MbFindLastAcp(path, PV_PATH_SEPARATOR);
    return last == std::string::npos ? std::string(".") + PV_PATH_SEPARATOR : path.substr(0, last + 1);
}

BOOL Fail(FolderFailure& failure, FolderFault fault, const std::string& path, DWORD systemError = 0) {
    failure.fault = fault;
    failure.path = path;
    failure.unsafety = FolderUnsafety::kNone;
    failure.culprit.clear();
    failure.systemError = systemError;
    return FALSE;
}

// Whether `path` and the folders above it are safe to make `target` in: a
// folder that someone else could rename lets them put their own folder, and
// their setup.exe, where ours is meant to be. The failure names which folder
// is unsafe and why; a way that cannot be walked is reported like a folder
// that cannot be made.
BOOL IsSafeWay(const std::string& path, const std::string& target, FolderFailure& failure) {
    std::string culprit;
    const PvFolderTrust trust = PvCheckFolderChain(path.c_str(), culprit);
    if (trust == PvFolderTrust::kTrusted) return TRUE;
    if (trust == PvFolderTrust::kUnchecked) return Fail(failure, FolderFault::kCannotCreate, target, GetLastError());
    Fail(failure, FolderFault::kCannotCreate, target);
    failure.unsafety =
        trust == PvFolderTrust::kForeignOwner ? FolderUnsafety::kForeignOwner : FolderUnsafety::kOpenToOthers;
    failure.culprit = culprit;
    return FALSE;
}

// Why an existing folder is not ours alone; kNone when it is not a folder
// at all or could not be examined.
FolderUnsafety Unsafety(PvFolderPrivacy privacy) {
    switch (privacy) {
        case PvFolderPrivacy::kLink: return FolderUnsafety::kLink;
        case PvFolderPrivacy::kForeignOwner: return FolderUnsafety::kForeignOwner;
        case PvFolderPrivacy::kOpenToOthers: return FolderUnsafety::kOpenToOthers;
        case PvFolderPrivacy::kPrivate:
        case PvFolderPrivacy::kUnusable: break;
    }
    return FolderUnsafety::kNone;
}

}  // namespace

CExtractFolder::~CExtractFolder() { RemoveExtracted(); }

BOOL CExtractFolder::CreateUnder(const std::string& base, const std::string& name, uint64_t required,
                                 FolderFailure& failure) {
    return CreateUnder(base, name, std::vector<uint64_t>(), required, failure);
}

BOOL CExtractFolder::CreateUnder(const std::string& base, const std::string& name,
                                 const std::vector<uint64_t>& fileSizes, uint64_t margin, FolderFailure& failure) {
    std::string baseFolder = base;
    AppendPathSeparator(baseFolder);
    const std::string folder = baseFolder + name + PV_PATH_SEPARATOR;
    // Judged after the test for existence, so a base that appears meanwhile is
    // judged too, and before a base is made, so it is never made where others
    // could swap it. Once judged safe, only its owner can change the way.
    BOOL exists = FALSE;
    DWORD error = 0;
    if (!LookUp(baseFolder, exists, error)) return Fail(failure, FolderFault::kCannotCreate, baseFolder, error);
    if (!exists) {
        if (!IsSafeWay(ParentFolder(baseFolder), baseFolder, failure)) return FALSE;
        if (!CreateDirectoryA(baseFolder.c_str(), nullptr))
            return Fail(failure, FolderFault::kCannotCreate, baseFolder, GetLastError());
        m_createdBase = TRUE;
    } else if (!IsSafeWay(baseFolder, folder, failure)) {
        return FALSE;
    }
    if (!LookUp(folder, exists, error)) {
        if (m_createdBase) RemoveFolderIfEmpty(baseFolder);
        return Fail(failure, FolderFault::kCannotCreate, folder, error);
    }
    if (!exists) {
        if (!CreateDirectoryA(folder.c_str(), nullptr)) {
            error = GetLastError();
            if (m_createdBase) RemoveFolderIfEmpty(baseFolder);
            return Fail(failure, FolderFault::kCannotCreate, folder, error);
        }
        m_createdFolder = TRUE;
    } else {
        // Someone else's folder of that name: unpacking into it would hand
        // them the files, and setup.exe with them.
        const PvFolderPrivacy privacy = PvCheckPrivateFolder(folder.c_str());
        if (privacy != PvFolderPrivacy::kPrivate) {
            // Not examined at all: the system's reason says why.
            error = privacy == PvFolderPrivacy::kUnusable ? GetLastError() : 0;
            if (m_createdBase) RemoveFolderIfEmpty(baseFolder);
            Fail(failure, FolderFault::kCannotCreate, folder, error);
            failure.unsafety = Unsafety(privacy);
            if (failure.unsafety != FolderUnsafety::kNone) failure.culprit = folder;
            return FALSE;
        }
    }
    error = 0;
    if (HasRoom(folder, fileSizes, margin, error)) {
        m_path = folder;
        m_name = name;
        return TRUE;
    }
    if (m_createdFolder) RemoveFolderIfEmpty(folder);
    if (m_createdBase) RemoveFolderIfEmpty(baseFolder);
    return Fail(failure, FolderFault::kNoSpace, folder, error);
}

// Many small files take far more room than their bytes: a file of one byte
// takes a whole block, so the check counts blocks or it passes where
// unpacking then runs out of room halfway.
BOOL CExtractFolder::HasRoom(const std::string& path, const std::vector<uint64_t>& fileSizes, uint64_t margin,
                             DWORD& systemError) {
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExA(path.c_str(), &available, nullptr, nullptr)) {
        systemError = GetLastError();
        return FALSE;
    }
    uint64_t unit = 1;
    if (!fileSizes.empty() && !AllocationUnit(path, unit, systemError)) return FALSE;
    return available.QuadPart >= SpaceNeeded(fileSizes, margin, unit);
}

BOOL CExtractFolder::AllocationUnit(const std::string& path, uint64_t& unit, DWORD& systemError) {
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    if (!GetDiskFreeSpaceA(path.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters)) {
        systemError = GetLastError();
        return FALSE;
    }
    unit = std::max<uint64_t>(1, uint64_t(sectorsPerCluster) * bytesPerSector);
    return TRUE;
}

uint64_t CExtractFolder::SpaceNeeded(const std::vector<uint64_t>& fileSizes, uint64_t margin, uint64_t unit) {
    if (unit == 0) unit = 1;
    // Sizes come from the archive's 32-bit fields: no sum of them reaches 2^64.
    uint64_t needed = margin;
    for (uint64_t size : fileSizes) needed += (size + unit - 1) / unit * unit;
    return needed;
}

BOOL CExtractFolder::ReserveFiles(size_t count) {
    if (count > m_files.max_size() - m_files.size() ||
        !CMemoryReserve::CanAllocate((m_files.size() + count) * sizeof(std::string)))
        return FALSE;
    m_files.reserve(m_files.size() + count);
    return TRUE;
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
    // Gone is told by the removal itself: a look that fails (memory ran out)
    // must not leave the folder behind.
    for (int attempt = 1; IsFolderEmpty(folder); ++attempt) {
        if (RemoveDirectoryA(folder.c_str()) || IsGone(GetLastError()) || attempt == SFX_REMOVE_ATTEMPTS) return;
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
    if (last != std::string::npos && MbEqualNoCaseAcp(folder.substr(last + 1), m_name))
        RemoveFolderIfEmpty(folder.substr(0, last + 1));
}
