// File calls that the Win32 API has no single call for, for the packer and
// for the installer's clean-up: same names on both builds, implemented in
// platform/linux and platform/win32.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

#ifndef _WIN32
#define ERROR_BAD_FILE_TYPE 222L
#endif

// Two paths name the same file when their identities are equal, however the
// paths are spelled (links, "..", another letter case).
struct PvFileId {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool operator==(const PvFileId& other) const { return volume == other.volume && index == other.index; }
};

// The identity of the file `path` names, links followed. FALSE with the last
// error set when there is no such file.
BOOL PvGetFileId(LPCSTR path, PvFileId* id);

// Opens an existing file for reading, sharing it as CreateFileA with
// GENERIC_READ and read and write sharing does, but only when it is a regular
// file: a pipe, device, socket or folder is refused at once, never waited on,
// with ERROR_BAD_FILE_TYPE (ERROR_ACCESS_DENIED for a folder on Windows).
HANDLE PvOpenRegularFile(LPCSTR path);

// A new file for writing (and reading back what was written) in the folder of `finalPath`, under a name nobody can
// guess (returned in `temporaryPath`), created exclusively and never through a
// link, readable by its owner only. Until it is committed or discarded it is
// on the list of files a signal removes (signals.h): in a program whose main
// chose PvRemoveFilesOnSignals, a signal that ends it removes the file first,
// and a write past a file-size limit fails instead. One such file at a time.
HANDLE PvCreateTemporaryBeside(LPCSTR finalPath, std::string& temporaryPath);

// Closes the finished temporary file, gives it the permissions a newly built
// program gets, and moves it onto `finalPath`. When that fails the temporary
// file is removed. Either way it leaves the list a signal removes.
BOOL PvCommitTemporary(HANDLE file, LPCSTR temporaryPath, LPCSTR finalPath);

// Closes and removes the temporary file (only if its name still stands for
// the file that was created); it leaves the list a signal removes.
void PvDiscardTemporary(HANDLE file, LPCSTR temporaryPath);

// Deletes the file `name` in the folder held open as `folder` (CreateFileA
// with FILE_FLAG_BACKUP_SEMANTICS; `folderPath` is its path, ending with the
// separator) only while that name still stands for the file `written`, the
// identity read from the handle it was written through. A link under the name
// is never followed, and another file put in its place is left alone. FALSE
// with the last error: ERROR_FILE_NOT_FOUND when no file of ours is there
// under the name (gone, or someone else's), the system's reason otherwise.
BOOL PvDeleteOwnFile(HANDLE folder, LPCSTR folderPath, LPCSTR name, const PvFileId& written);

// Removes the empty folder `path` only while it still is the folder `made`,
// never one a link in its place leads to. FALSE with the last error as
// PvDeleteOwnFile sets it (ERROR_DIR_NOT_EMPTY when something is in it).
BOOL PvRemoveOwnFolder(LPCSTR path, const PvFileId& made);

// The system's own words for an error code from GetLastError.
std::string PvErrorText(DWORD error);
