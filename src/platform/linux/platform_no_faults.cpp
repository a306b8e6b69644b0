// What every program links: no platform call meets an injected failure.
// Alone in its file, so that the tests' platform_faults.cpp can stand in for
// it at link time (see platform_faults.h).
#include "platform/linux/platform_faults.h"

int PvPlatformFault(const char*, unsigned) { return 0; }
