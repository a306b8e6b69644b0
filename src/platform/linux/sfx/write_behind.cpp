// Linked into the installer alone: its output files are written on a thread
// of their own while it inflates the next block. The tools write as they go.
#include "platform/linux/handles.h"

namespace {

struct WriteBehind {
    WriteBehind() { PvWriteBehind(true); }
} g_writeBehind;

}  // namespace
