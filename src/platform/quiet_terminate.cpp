// Linked into the installer program only. With the C++ runtime linked in
// statically, its default terminate handler would bring along the symbol
// demangler it uses to name an uncaught exception: about 48 KB that every
// installer carries. This code throws nothing, so the one way to get here is
// an allocation failure inside the runtime, and ending at once is enough.
#include <cstdlib>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
