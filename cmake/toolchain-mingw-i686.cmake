# The shipping build: 32-bit Windows programs with mingw-w64.
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake
# The CMake package installs it beside its config, for other projects:
#   -DCMAKE_TOOLCHAIN_FILE=<prefix>/share/cmake/PagevineSetup/toolchain-mingw-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR x86)
set(PV_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
