// The temporary folder the installer unpacks into. It records the files
// written into it and, when it goes out of scope, deletes them and removes
// the folders it made, if they are empty by then.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extract_folder/folder_failure.h"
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

    // Records a bare file name written into the folder.
    void AddFile(const std::string& name);
    // Makes room to record `count` files; FALSE when there is no memory for it.
    BOOL ReserveFiles(size_t count);

    // Path of the folder, ending with the path separator; empty until
    // CreateUnder succeeds.
    const std::string& GetPath() const { return m_path; }
    const std::vector<std::string>& GetFiles() const { return m_files; }
    BOOL CreatedBase() const { return m_createdBase; }
    BOOL CreatedFolder() const { return m_createdFolder; }

    static BOOL IsFolderEmpty(const std::string& path);
    static void RemoveFolderIfEmpty(const std::string& path);

private:
    static BOOL HasRoom(const std::string& path, const std::vector<uint64_t>& fileSizes, uint64_t margin,
                        DWORD& systemError);
    static BOOL AllocationUnit(const std::string& path, uint64_t& unit, DWORD& systemError);
    void RemoveExtracted();

    // Private: the destructor deletes every recorded file under it.
    std::string m_path;
    std::string m_name;  // the folder's own name, without the separator
    BOOL m_createdBase = FALSE;
    BOOL m_createdFolder = FALSE;
    std::vector<std::string> m_files;
};
