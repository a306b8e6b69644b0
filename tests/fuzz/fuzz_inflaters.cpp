// Both of the installer's inflaters in one fuzz target. The fuzz copy of the
// library carries the system's faster inflater under other names (see
// CMakeLists.txt); these are the names the reader calls, and they hand out
// the system's inflater or none, so each run picks zlib or it.
#include "fuzz_inflaters.h"

#include "platform/fast_inflate.h"

PvFastInflater* PvSystemFastInflaterOpen(void);
void PvSystemFastInflaterClose(PvFastInflater* inflater);
void PvSystemFastInflaterReset(PvFastInflater* inflater);
PvInflateResult PvSystemFastInflate(PvFastInflater* inflater, const unsigned char** in, uint32_t* availIn,
                                    unsigned char** out, uint32_t* availOut);

namespace {
bool g_useSystem = false;
}  // namespace

void FuzzUseSystemInflater(bool use) { g_useSystem = use; }

bool FuzzHasSystemInflater() {
    static const bool has = [] {
        PvFastInflater* inflater = PvSystemFastInflaterOpen();
        const bool found = inflater != nullptr;
        PvSystemFastInflaterClose(inflater);
        return found;
    }();
    return has;
}

PvFastInflater* PvFastInflaterOpen(void) { return g_useSystem ? PvSystemFastInflaterOpen() : nullptr; }

void PvFastInflaterClose(PvFastInflater* inflater) { PvSystemFastInflaterClose(inflater); }

void PvFastInflaterReset(PvFastInflater* inflater) { PvSystemFastInflaterReset(inflater); }

PvInflateResult PvFastInflate(PvFastInflater* inflater, const unsigned char** in, uint32_t* availIn,
                              unsigned char** out, uint32_t* availOut) {
    return PvSystemFastInflate(inflater, in, availIn, out, availOut);
}
