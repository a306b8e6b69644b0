// A seam for the tests that kill a program between any two registry writes:
// with PAGEVINE_REGISTRY_STOP_AFTER=N in its environment, a process kills
// itself right after its Nth committed write. Unset, it does nothing.
#pragma once

void PvRegistryWriteCommitted();
