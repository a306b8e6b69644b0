// The temporary folder the installer unpacks into. It records the files
// written into it and, when it goes out of scope, deletes them and removes
// the folders it made, if they are empty by then.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

class CExtractFolder {
public:
    CExtractFolder() = default;
    ~CExtractFolder();
    CExtractFolder(const CExtractFolder&) = delete;
    CExtractFolder& operator=(const CExtractFolder&) = delete;

    // Makes "Pagevine10" under `base` (empty: the system's temporary folder)
    // and checks that its disk has `required` bytes free (0: twice the size
    // of the program's own file).
    BOOL Create(const std::string& base, std::string& errorText, uint64_t required);
    // The same with the base folder and the room named outright.
    BOOL CreateUnder(const std::string& base, std::string& errorText, uint64_t required);

    // Records a bare file name written into the folder.
    void AddFile(const std::string& name);

    // Path of the folder, ending with the path separator; empty until Create succeeds.
    std::string m_path;

    const std::vector<std::string>& GetFiles() const { return m_files; }
    BOOL CreatedBase() const { return m_createdBase; }
    BOOL CreatedFolder() const { return m_createdFolder; }

    // Whether the disk of `path` has `required` bytes free (0: twice the
    // size of the program's own file).
    static BOOL HasFreeSpace(const std::string& path, uint64_t required);
    static BOOL IsFolderEmpty(const std::string& path);
    static void RemoveFolderIfEmpty(const std::string& path);

private:
    static BOOL HasRoom(const std::string& path, uint64_t required);
    void RemoveExtracted();

    BOOL m_createdBase = FALSE;
    BOOL m_createdFolder = FALSE;
    std::vector<std::string> m_files;
};
