// Built as a libisal.so.2 that has none of ISA-L's functions. Put first on
// LD_LIBRARY_PATH, it hides the system's ISA-L from a program without
// changing the program or its configuration: the installer must then
// inflate with zlib, as on a system that never had ISA-L.
extern "C" int pagevine_no_isal_here(void) { return 0; }
