// A seam for the tests that kill a program between any two registry writes:
// with PAGEVINE_REGISTRY_STOP_AFTER=N in its environment, a process kills
// itself right after its Nth committed write. Unset, it does nothing.
#pragma once

void PvRegistryWriteCommitted();

// The same for a full disk: with PAGEVINE_REGISTRY_FAIL_AFTER=N every write
// after the Nth is refused with ERROR_DISK_FULL, as a full disk refuses
// deletions too. Unset, it refuses nothing.
bool PvRegistryWriteRefused();
