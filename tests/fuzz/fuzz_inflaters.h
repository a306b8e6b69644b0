// Which inflater the reader uses in a fuzz target: zlib, as the Windows
// programs do, or the system's faster one where the machine has it.
#pragma once

// Off at the start: zlib.
void FuzzUseSystemInflater(bool use);
bool FuzzHasSystemInflater();
