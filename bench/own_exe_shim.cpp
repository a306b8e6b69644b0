// Lets valgrind's tools run the Linux installer, for bench/profile.sh. Under
// them /proc/self/exe is the tool's own program, not the installer, and the
// installer reads its archive only from the very file that runs: a stat of
// /proc/self/exe here answers for the file named by PV_OWN_EXE instead.
// Loaded with LD_PRELOAD; never part of an installer.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace {

const char* Redirected(const char* path) {
    const char* own = std::getenv("PV_OWN_EXE");
    return own != nullptr && std::strcmp(path, "/proc/self/exe") == 0 ? own : path;
}

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int stat(const char* path, struct stat* buffer) {
    static const auto next = Next<int (*)(const char*, struct stat*)>("stat");
    return next(Redirected(path), buffer);
}

extern "C" int stat64(const char* path, struct stat64* buffer) {
    static const auto next = Next<int (*)(const char*, struct stat64*)>("stat64");
    return next(Redirected(path), buffer);
}
