// The registry: advapi32's key and value calls and shlwapi's tree deletion.
#pragma once

#include <string>

#include "platform/types.h"

#ifdef _WIN32

#include <windows.h>
#include <shlwapi.h>

#else  // the Linux port

#include "platform/linux/registry_api.h"

#endif  // _WIN32

// Where the registry lives, for messages: "the Windows registry", or the
// store's file on a system without a registry of its own. Copies at most
// size - 1 characters and a terminating zero; returns the text's length.
DWORD PvRegistryLocation(LPSTR buffer, DWORD size);

// Why the registry answered `error` when that was its refusal to use a store
// it does not trust, or to read it stale: the file or folder and the reason
// ("others can write to /srv/reg.sqlite3 (mode 0666)"); or, with
// ERROR_REGISTRY_CORRUPT, its refusal to convert a store of an older
// version (PvRegistryConversionNotes names the values). Empty for any other
// error, and where the registry is the system's own.
std::string PvRegistryRefusal(LONG error);

// What the last call that answered ERROR_REGISTRY_CORRUPT found wrong,
// naming the key, for messages; empty where the registry does not say
// (Windows). Copies as PvRegistryLocation does.
DWORD PvRegistryDamage(LPSTR buffer, DWORD size);

// Makes the registry calls that follow, up to PvRegistryEndBatch, one change:
// all of them or, after a crash or PvRegistryEndBatch(FALSE), none. A call
// that fails inside the batch leaves nothing of its own behind, as it would
// alone. ERROR_SUCCESS when the registry holds the batch so;
// ERROR_NOT_SUPPORTED where each call is applied at once (Windows' registry,
// whose plain calls take no transaction), and then PvRegistryEndBatch does
// nothing. Batches do not nest.
LONG PvRegistryBeginBatch(void);
// Commits (TRUE) or undoes (FALSE) the batch; a Win32 error code.
LONG PvRegistryEndBatch(BOOL commit);

// Makes the reading calls that follow, up to PvRegistryEndBatch, see one
// state of the registry: changes others commit meanwhile are not seen, so
// an export taken during an import is whole. ERROR_NOT_SUPPORTED where the
// registry keeps no such state (Windows); the reads then see each change
// as it is made.
LONG PvRegistryBeginSnapshot(void);

// How long the registry calls that follow wait for another program's change
// to end before they fail with ERROR_LOCK_VIOLATION, where the registry is a
// store of this program's own (default 30 s); nothing where Windows keeps the
// registry, whose calls do not wait.
void PvRegistrySetBusyWait(DWORD milliseconds);

// What converting a registry store of an older version merged and dropped,
// or why it refused to convert (ERROR_REGISTRY_CORRUPT), one line each, where
// the registry is a store of this program's own; nothing on Windows. Copies
// at most size - 1 characters and a terminating zero, and returns the
// text's length; lines that were copied whole are not told again.
DWORD PvRegistryConversionNotes(LPSTR buffer, DWORD size);
