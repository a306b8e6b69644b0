# The inner build of the size-optimised installer program (min_stub.cmake):
# options for every library the program links. Every installer carries this
# program in front of its archive, so its size is paid on each download.
#
# Every function and datum in a section of its own, and the linker drops
# those nothing calls.
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-Wl,--gc-sections)

# No unwinding tables: the code throws nothing (-fno-exceptions everywhere),
# and the C++ runtime's throwing parts are replaced (lean_runtime.cpp). On
# 32-bit Windows they would also defeat section garbage collection: the mingw
# linker keeps every .eh_frame section, and with it each function it
# describes. 64-bit Windows keeps its tables: there they are the system's
# own (structured exception handling walks the stack by them).
if(NOT (WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8))
  add_compile_options(-fno-asynchronous-unwind-tables -fno-unwind-tables)
endif()
# The installer starts no thread: its function-local statics need no lock,
# and so no part of the runtime that throws when one is taken twice.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fno-threadsafe-statics>)

if(WIN32)
  # No type information either: the Windows code asks for none (no
  # dynamic_cast, no typeid), and each class with virtual functions would
  # otherwise bring the runtime's type-information classes along.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fno-rtti>)
endif()

# Link-time optimisation: the compiler sees the program and the libraries
# compiled here (zlib_for_size.cmake) whole, inlines what is called once and
# drops what the calls it sees never reach.
include(CheckIPOSupported)
check_ipo_supported(RESULT pv_ipo OUTPUT pv_ipo_output LANGUAGES C CXX)
if(pv_ipo)
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
else()
  message(STATUS "No link-time optimisation for the installer program: ${pv_ipo_output}")
endif()
