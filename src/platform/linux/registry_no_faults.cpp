// What every program links: the registry's writes meet no injected fault.
// Alone in its file, so that the tests' registry_faults.cpp can stand in
// for it at link time (see registry_faults.h).
#include "platform/linux/registry_faults.h"

void PvRegistryWriteCommitted() {}

bool PvRegistryWriteRefused() { return false; }

void PvRegistryStoreMaking(const char*) {}
