// What converting the registry's store of an older version merged, dropped
// or refused to merge (PvRegistryConversionNotes), for a tool to tell.
#pragma once

#include <string>
#include <vector>

// The lines not told yet, in the order they arose.
std::vector<std::string> TakeConversionNotes();
