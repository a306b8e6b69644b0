// ISA-L's inflater, loaded at run time so that the installer still runs on a
// system without it (Debian ships it only as a shared library).
#include <dlfcn.h>
#include <isa-l/igzip_lib.h>

#include <cstdlib>

#include "platform/fast_inflate.h"

namespace {

// Only the bare soname: the dynamic loader then searches the system's
// library path, never a file named by this program or its input.
const char kLibrary[] = "libisal.so.2";

typedef void (*InitFn)(struct inflate_state*);
typedef int (*InflateFn)(struct inflate_state*);

}  // namespace

struct PvFastInflater {
    void* library;
    InitFn reset;
    InflateFn inflate;
    bool started;
    struct inflate_state state;
};

PvFastInflater* PvFastInflaterOpen(void) {
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    InitFn init = reinterpret_cast<InitFn>(dlsym(library, "isal_inflate_init"));
    InitFn reset = reinterpret_cast<InitFn>(dlsym(library, "isal_inflate_reset"));
    InflateFn inflate = reinterpret_cast<InflateFn>(dlsym(library, "isal_inflate"));
    // About 80 KiB, most of it ISA-L's own output window: allocated once.
    PvFastInflater* inflater =
        init && reset && inflate ? static_cast<PvFastInflater*>(std::malloc(sizeof(PvFastInflater))) : nullptr;
    if (inflater == nullptr) {
        dlclose(library);
        return nullptr;
    }
    inflater->library = library;
    inflater->reset = reset;
    inflater->inflate = inflate;
    init(&inflater->state);
    return inflater;
}

void PvFastInflaterClose(PvFastInflater* inflater) {
    if (inflater == nullptr) return;
    dlclose(inflater->library);
    std::free(inflater);
}

void PvFastInflaterReset(PvFastInflater* inflater) {
    inflater->reset(&inflater->state);
    // The zlib wrapper: header checked, Adler-32 of the output compared.
    inflater->state.crc_flag = ISAL_ZLIB;
    inflater->started = false;
}

PvInflateResult PvFastInflate(PvFastInflater* inflater, const unsigned char** in, uint32_t* availIn,
                              unsigned char** out, uint32_t* availOut) {
    // ISA-L takes a header that declares a window above 32 KiB; zlib, and so
    // the other path, refuses it. The caller's first input always holds the
    // two header bytes when the stream has them.
    if (!inflater->started) {
        if (*availIn < 2 || ((*in)[0] >> 4) > 7) return PV_INFLATE_DAMAGED;
        inflater->started = true;
    }
    struct inflate_state& state = inflater->state;
    state.next_in = const_cast<uint8_t*>(*in);
    state.avail_in = *availIn;
    state.next_out = *out;
    state.avail_out = *availOut;
    const int result = inflater->inflate(&state);
    *in = state.next_in;
    *availIn = state.avail_in;
    *out = state.next_out;
    *availOut = state.avail_out;
    // ISAL_NEED_DICT and every other non-zero result is damage: the packer
    // never writes a preset dictionary.
    if (result != ISAL_DECOMP_OK) return PV_INFLATE_DAMAGED;
    return state.block_state == ISAL_BLOCK_FINISH ? PV_INFLATE_END : PV_INFLATE_MORE;
}
