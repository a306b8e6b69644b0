// The temporary folder the installer unpacks into. It records the files
// written into it and, when it goes out of scope, deletes them and removes
// the folders it made, if they are empty by then.
//
// Only what the run made goes: the folder is held open from its creation to
// its removal (on Windows so that nobody can rename or replace it), each
// file is deleted only while its name still stands for the file written
// (by volume and file index), and no link is followed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extract_folder/folder_failure.h"
#include "platform/safe_files.h"
#include "platform/types.h"

class CExtractFolder {
public:
    CExtractFolder() = default;
    ~CExtractFolder();
    CExtractFolder(const CExtractFolder&) = delete;
    CExtractFolder& operator=(const CExtractFolder&) = delete;

    // Makes the folder `name` (a bare folder name) under `base`, making
    // `base` too when it is missing, and checks that its disk has room for
    // files of `fileSizes` bytes, each in whole allocation units of that
    // disk, and `margin` bytes more. FALSE with `failure` filled when the way
    // there is unsafe, a folder cannot be made or the room is short.
    BOOL CreateUnder(const std::string& base, const std::string& name, const std::vector<uint64_t>& fileSizes,
                     uint64_t margin, FolderFailure& failure);
    // The same with `required` bytes free and no files to count.
    BOOL CreateUnder(const std::string& base, const std::string& name, uint64_t required, FolderFailure& failure);

    // The bytes that files of `fileSizes` bytes take in allocation units of
    // `unit` bytes, plus `margin`.
    static uint64_t SpaceNeeded(const std::vector<uint64_t>& fileSizes, uint64_t margin, uint64_t unit);

    // Records a bare file name written into the folder, with the identity
    // read from the handle it was written through.
    void AddFile(const std::string& name, const PvFileId& written);
    // Makes room to record `count` files; FALSE when there is no memory for it.
    BOOL ReserveFiles(size_t count);

    // Deletes the recorded files and removes the folders it made, once; the
    // destructor does it otherwise. FALSE with `failure` (kCannotRemove, the
    // file or folder of ours that stays and the system's reason) when one of
    // them could not go, also after waiting out another program holding it.
    // What is no longer ours (gone, replaced, a link) and a folder that
    // holds what others put there stay without a failure.
    BOOL RemoveExtracted(FolderFailure& failure);

    // Path of the folder, ending with the path separator; empty until
    // CreateUnder succeeds.
    const std::string& GetPath() const { return m_path; }
    const std::vector<std::string>& GetFiles() const { return m_files; }
    BOOL CreatedBase() const { return m_createdBase; }
    BOOL CreatedFolder() const { return m_createdFolder; }

    static BOOL IsFolderEmpty(const std::string& path);

private:
    static BOOL HasRoom(const std::string& path, const std::vector<uint64_t>& fileSizes, uint64_t margin,
                        DWORD& systemError);
    static BOOL AllocationUnit(const std::string& path, uint64_t& unit, DWORD& systemError);
    // Opens the folder `path` (not through a link) and reads its identity.
    static HANDLE OpenFolder(const std::string& path, PvFileId& id);
    static BOOL RemoveOwnFolder(const std::string& path, const PvFileId& made, FolderFailure& failure);
    BOOL DeleteRecorded(size_t index, FolderFailure& failure);
    void CloseFolder();

    // Private: the destructor deletes every recorded file under it.
    std::string m_path;
    std::string m_name;  // the folder's own name, without the separator
    BOOL m_createdBase = FALSE;
    BOOL m_createdFolder = FALSE;
    HANDLE m_folder = INVALID_HANDLE_VALUE;  // open from CreateUnder to the removal
    PvFileId m_folderId;
    PvFileId m_baseId;  // when CreateUnder made the base
    std::vector<std::string> m_files;
    std::vector<PvFileId> m_written;  // beside m_files, one for each
};
