// Files and folders: opening, reading and writing files, their times, the
// temporary folder, free space, deletion and enumeration.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

#ifdef _WIN32

#include <windows.h>
#include <time.h>

#else  // the Linux port

typedef struct _WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;

#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_READ_ATTRIBUTES 0x0080u
#define FILE_WRITE_ATTRIBUTES 0x0100u
#define DELETE 0x00010000u
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define MOVEFILE_REPLACE_EXISTING 0x1

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES attributes,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void* overlapped);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method);
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite);
BOOL MoveFileExA(LPCSTR existing, LPCSTR replacement, DWORD flags);

// What GetFileInformationByHandle tells; the port fills the volume serial
// and the file index (the device and inode numbers), the fields that say
// whether two handles stand for one file, and the size.
typedef struct _BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION, *LPBY_HANDLE_FILE_INFORMATION;
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);

DWORD GetTempPathA(DWORD size, LPSTR buffer);
DWORD GetFileAttributesA(LPCSTR path);
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES attributes);
BOOL GetDiskFreeSpaceExA(LPCSTR path, PULARGE_INTEGER availableToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree);
// The file system's allocation unit (the port: one "sector" of the
// fundamental block size per cluster) and its counts, capped at 32 bits as
// Windows caps them. Any folder on the file system names it.
BOOL GetDiskFreeSpaceA(LPCSTR path, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
                       LPDWORD totalClusters);
BOOL DeleteFileA(LPCSTR path);
BOOL RemoveDirectoryA(LPCSTR path);
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE find);
DWORD GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD size);

__time64_t _mktime64(struct tm* time);

#endif  // _WIN32

// Helpers the Win32 API has no single call for; same names on both builds.

// 100-ns intervals from 1601-01-01, where FILETIME counts from, to
// 1970-01-01, where time_t and __time64_t count from.
const int64_t PV_FILETIME_UNIX_EPOCH = 116444736000000000LL;

// Empties a file opened for writing and leaves it as CREATE_ALWAYS leaves a
// file it replaces: on Linux with the permissions of a new file. A file that
// is empty already is not truncated again.
BOOL PvEmptyAsNew(HANDLE file);

// Whether an existing folder may hold the installer's files: on a system
// whose temporary folder is shared by all users, a folder another user owns
// or can write to, or a symbolic link, could hand our files to them.
enum class PvFolderPrivacy {
    kPrivate,
    kLink,          // a symbolic link, wherever it leads
    kForeignOwner,  // owned by another user
    kOpenToOthers,  // its group or everyone can write to it
    kUnusable,      // not a folder, or not to be examined; the last error says why
};
PvFolderPrivacy PvCheckPrivateFolder(LPCSTR path);

// Whether a folder and every folder above it can be changed only by this user
// and the administrator. Anyone who can rename a folder on the way can put a
// folder of their own where ours is meant to be: a folder owned by another
// user is theirs to rename at will, and one that others can write to without
// the sticky bit lets them rename what it holds (the sticky bit keeps them off
// entries that are not theirs). Links on the way are followed, each owned by
// this user or the administrator, and the folders they lead to are checked in
// turn. On Windows, whose temporary folder is the user's own, always trusted.
enum class PvFolderTrust {
    kTrusted,
    kForeignOwner,  // `culprit` belongs to another user
    kOpenToOthers,  // others can write to `culprit`, which has no sticky bit
    kUnchecked,     // the way could not be walked; the last error says why
};
PvFolderTrust PvCheckFolderChain(LPCSTR path, std::string& culprit);
