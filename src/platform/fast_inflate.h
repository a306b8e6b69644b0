// An inflater for zlib-wrapped streams that the system may offer beside
// zlib: on Linux ISA-L's, when libisal.so.2 loads from the system's library
// path. It is never required; without it the caller inflates with zlib.
#pragma once

#include <cstdint>

struct PvFastInflater;

enum PvInflateResult {
    PV_INFLATE_MORE,     // no fault so far; give more input or output room
    PV_INFLATE_END,      // the stream ended and its check value matched
    PV_INFLATE_DAMAGED,  // anything else, a stream that wants a dictionary included
};

// NULL when the system has no such inflater. The state is made once, here,
// and serves every stream until PvFastInflaterClose.
PvFastInflater* PvFastInflaterOpen(void);
void PvFastInflaterClose(PvFastInflater* inflater);

// Forgets the previous stream: the next input is the start of a new one.
void PvFastInflaterReset(PvFastInflater* inflater);

// Consumes input and produces output, moving the pointers and counts on as
// zlib's inflate does. Bytes after the stream's end are left unconsumed. The
// first call of a stream must be given at least its two header bytes.
PvInflateResult PvFastInflate(PvFastInflater* inflater, const unsigned char** in, uint32_t* availIn,
                              unsigned char** out, uint32_t* availOut);
