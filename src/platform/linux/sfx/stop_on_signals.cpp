// Linked into the installer alone: it stops on SIGINT, SIGTERM and SIGHUP
// and removes what it made (linux_stop.cpp). The other programs keep the
// default actions.
#include "platform/linux/handles.h"

namespace {

struct StopOnSignals {
    StopOnSignals() { PvStopOnSignals(); }
} g_stopOnSignals;

}  // namespace
