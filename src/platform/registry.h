// The registry: advapi32's key and value calls and shlwapi's tree deletion.
#pragma once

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
