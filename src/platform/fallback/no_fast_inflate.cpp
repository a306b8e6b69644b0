// Systems without a faster inflater: zlib does all the work.
#include "platform/fast_inflate.h"

PvFastInflater* PvFastInflaterOpen(void) { return nullptr; }

void PvFastInflaterClose(PvFastInflater*) {}

void PvFastInflaterReset(PvFastInflater*) {}

PvInflateResult PvFastInflate(PvFastInflater*, const unsigned char**, uint32_t*, unsigned char**, uint32_t*) {
    return PV_INFLATE_DAMAGED;
}
