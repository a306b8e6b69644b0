# Shared part of the mingw-w64 toolchain files. The including file sets
# PV_MINGW_TRIPLET (i686-w64-mingw32 or x86_64-w64-mingw32) first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 5.1)

# The posix thread model: GoogleTest needs std::mutex, which the win32 model
# of this compiler lacks, and the shipped installer is built exactly as the
# one the tests run (its static runtime then carries winpthread; nothing
# more is imported).
set(CMAKE_C_COMPILER ${PV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PV_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PV_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The shipped programs carry zlib inside; Debian's mingw zlib also has an
# import library for zlib1.dll, which must never be picked.
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
