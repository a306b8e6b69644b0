#include "extract_folder/extract_folder.h"

#include <algorithm>

#include "common/in_use_retry.h"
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

CExtractFolder::~CExtractFolder() {
    FolderFailure ignored;
    RemoveExtracted(ignored);
    CloseFolder();
}

HANDLE CExtractFolder::OpenFolder(const std::string& path, PvFileId& id) {
    // Without FILE_SHARE_DELETE: while it is open nobody can rename the
    // folder or put another in its place.
    HANDLE folder = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return folder;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(folder, &info)) {
        const DWORD error = GetLastError();
        CloseHandle(folder);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    // A junction or link stands where the folder should be.
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(folder);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    id.volume = info.dwVolumeSerialNumber;
    id.index = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return folder;
}

void CExtractFolder::CloseFolder() {
    if (m_folder != INVALID_HANDLE_VALUE) CloseHandle(m_folder);
    m_folder = INVALID_HANDLE_VALUE;
}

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
        HANDLE base = OpenFolder(baseFolder, m_baseId);
        if (base == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // Made a moment ago; removed only when empty, and never through a link.
            RemoveDirectoryA(baseFolder.c_str());
            m_createdBase = FALSE;
            return Fail(failure, FolderFault::kCannotCreate, baseFolder, error);
        }
        CloseHandle(base);
    } else if (!IsSafeWay(baseFolder, folder, failure)) {
        return FALSE;
    }
    if (!LookUp(folder, exists, error)) {
        FolderFailure ignored;
        if (m_createdBase) RemoveOwnFolder(baseFolder, m_baseId, ignored);
        return Fail(failure, FolderFault::kCannotCreate, folder, error);
    }
    if (!exists) {
        if (!CreateDirectoryA(folder.c_str(), nullptr)) {
            error = GetLastError();
            FolderFailure ignored;
            if (m_createdBase) RemoveOwnFolder(baseFolder, m_baseId, ignored);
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
            FolderFailure ignored;
            if (m_createdBase) RemoveOwnFolder(baseFolder, m_baseId, ignored);
            Fail(failure, FolderFault::kCannotCreate, folder, error);
            failure.unsafety = Unsafety(privacy);
            if (failure.unsafety != FolderUnsafety::kNone) failure.culprit = folder;
            return FALSE;
        }
    }
    m_folder = OpenFolder(folder, m_folderId);
    error = GetLastError();
    if (m_folder == INVALID_HANDLE_VALUE) {
        // Made a moment ago; removed only when empty, and never through a link.
        FolderFailure ignored;
        if (m_createdFolder) RemoveDirectoryA(folder.c_str());
        if (m_createdBase) RemoveOwnFolder(baseFolder, m_baseId, ignored);
        return Fail(failure, FolderFault::kCannotCreate, folder, error);
    }
    error = 0;
    if (HasRoom(folder, fileSizes, margin, error)) {
        m_path = folder;
        m_name = name;
        return TRUE;
    }
    CloseFolder();
    FolderFailure ignored;
    if (m_createdFolder) RemoveOwnFolder(folder, m_folderId, ignored);
    if (m_createdBase) RemoveOwnFolder(baseFolder, m_baseId, ignored);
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
    // Rounded by a mask, not a division: a 64-bit division would bring the
    // runtime's division routines into the 32-bit program. Allocation units
    // are powers of two; one that is not is taken as the next, which asks a
    // little more room, never less.
    uint64_t mask = 0;
    while (mask + 1 < unit && mask < (uint64_t(1) << 40)) mask = mask * 2 + 1;
    // Sizes come from the archive's 32-bit fields: no sum of them reaches 2^64.
    uint64_t needed = margin;
    for (uint64_t size : fileSizes) needed += (size + mask) & ~mask;
    return needed;
}

BOOL CExtractFolder::ReserveFiles(size_t count) {
    if (count > m_files.max_size() - m_files.size() ||
        !CMemoryReserve::CanAllocate((m_files.size() + count) * (sizeof(std::string) + sizeof(PvFileId))))
        return FALSE;
    m_files.reserve(m_files.size() + count);
    m_written.reserve(m_written.size() + count);
    return TRUE;
}

void CExtractFolder::AddFile(const std::string& name, const PvFileId& written) {
    if (name.empty() || MbFindLastAcp(name, '\\') != std::string::npos) return;
    // Deleting folder + name must stay inside the folder on every platform.
    if (MbFindLastAcp(name, PV_PATH_SEPARATOR) != std::string::npos) return;
    m_files.push_back(name);
    m_written.push_back(written);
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
// be removed: it is waited out as a file held by another program is.
BOOL CExtractFolder::RemoveOwnFolder(const std::string& path, const PvFileId& made, FolderFailure& failure) {
    CInUseRetry retry;
    // Something left in it by others keeps it, as the folder it was.
    while (IsFolderEmpty(path) && !PvRemoveOwnFolder(path.c_str(), made)) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_DIR_NOT_EMPTY)
            return TRUE;
        const bool held = CInUseRetry::IsInUse(error) || error == ERROR_ACCESS_DENIED;
        if (!held || !retry.Pause()) return Fail(failure, FolderFault::kCannotRemove, path, error);
    }
    return TRUE;
}

BOOL CExtractFolder::DeleteRecorded(size_t index, FolderFailure& failure) {
    CInUseRetry retry;
    while (!PvDeleteOwnFile(m_folder, m_path.c_str(), m_files[index].c_str(), m_written[index])) {
        const DWORD error = GetLastError();
        // Gone, or no longer the file written: nothing of ours to delete.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return TRUE;
        if (!CInUseRetry::IsInUse(error) || !retry.Pause())
            return Fail(failure, FolderFault::kCannotRemove, m_path + m_files[index], error);
    }
    return TRUE;
}

BOOL CExtractFolder::RemoveExtracted(FolderFailure& failure) {
    if (m_path.empty()) return TRUE;
    BOOL removed = TRUE;
    // The first failure is the one reported; the rest is still tried.
    FolderFailure later;
    for (size_t index = 0; index < m_files.size(); ++index)
        if (!DeleteRecorded(index, removed ? failure : later)) removed = FALSE;
    m_files.clear();
    m_written.clear();
    // Closed right before the removal: an open folder cannot be removed on Windows.
    CloseFolder();
    const std::string folder = m_path;
    m_path.clear();
    if (m_createdFolder && !RemoveOwnFolder(folder, m_folderId, removed ? failure : later)) removed = FALSE;
    if (!m_createdBase) return removed;
    // Only ever the parent of our own folder, never whatever m_path became.
    const std::string inner = folder.substr(0, folder.size() - 1);
    const size_t last = MbFindLastAcp(inner, PV_PATH_SEPARATOR);
    if (last != std::string::npos && MbEqualNoCaseAcp(inner.substr(last + 1), m_name) &&
        !RemoveOwnFolder(inner.substr(0, last + 1), m_baseId, removed ? failure : later))
        removed = FALSE;
    return removed;
}
