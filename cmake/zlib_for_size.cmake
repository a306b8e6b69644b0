# zlib for the size-optimised installer program (min_stub_build.cmake): the
# prebuilt libz.a Debian ships (for mingw, and for Linux) is compiled for
# speed with one section per file, on mingw with unwinding tables the linker
# keeps, so the program would carry all of inflate.c, crc32.c's tables for
# every way of computing a CRC, and more. The same zlib compiled here from
# Debian's sources, for size and with a section per function, leaves the
# linker only what the installer calls.
#
# The sources come from PV_ZLIB_SOURCE_DIR, where `scripts/install-deps.sh
# windows` (or `native`) unpacks them at the version of the prebuilt library;
# nothing is downloaded here. Without them, or at another version than the prebuilt
# library's headers, the program links the prebuilt library, says so, and
# writes why into zlib-origin.txt of this build folder (40-windows.sh quotes
# it when the program is then too large).
#
# In: ZLIB_INCLUDE_DIRS (find_package(ZLIB)). Out: PV_ZLIB, the library to link.
include(${CMAKE_CURRENT_LIST_DIR}/zlib_sources.cmake)
if(WIN32)
  set(pv_zlib_package libz-mingw-w64-dev)
  set(pv_zlib_list windows)
else()
  set(pv_zlib_package zlib1g-dev)
  set(pv_zlib_list native)
endif()
set(PV_ZLIB_SOURCE_DIR ${PV_ZLIB_SOURCE_CACHE}/${pv_zlib_package} CACHE PATH
    "zlib's sources for the size-optimised installer program (scripts/install-deps.sh unpacks them)")

set(pv_zlib_sources "")
foreach(file IN LISTS PV_ZLIB_FILES)
  list(APPEND pv_zlib_sources ${PV_ZLIB_SOURCE_DIR}/${file})
endforeach()
pv_zlib_version(${PV_ZLIB_SOURCE_DIR}/zlib.h pv_zlib_source_version)
set(pv_zlib_prebuilt_header "")
foreach(dir IN LISTS ZLIB_INCLUDE_DIRS)
  if(EXISTS ${dir}/zlib.h AND NOT pv_zlib_prebuilt_header)
    set(pv_zlib_prebuilt_header ${dir}/zlib.h)
  endif()
endforeach()
pv_zlib_sources_problem(${PV_ZLIB_SOURCE_DIR} "${pv_zlib_prebuilt_header}" pv_zlib_problem)

# A change of the sources (unpacked again at another version) configures again.
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PV_ZLIB_SOURCE_DIR}/zlib.h)
if(pv_zlib_problem)
  message(WARNING "${pv_zlib_problem}: the size-optimised installer program links the prebuilt zlib and is "
          "larger. `sudo scripts/install-deps.sh ${pv_zlib_list}` unpacks them; then remove ${CMAKE_BINARY_DIR} "
          "(or configure it again).")
  file(WRITE ${CMAKE_BINARY_DIR}/zlib-origin.txt "prebuilt: ${pv_zlib_problem}\n")
  return()
endif()

add_library(pagevine_zlib STATIC ${pv_zlib_sources})
# Third-party code, compiled as it is: its warnings are not ours to mend.
target_compile_options(pagevine_zlib PRIVATE -w)
# The two checks run over every byte of the archive and of what it holds
# (CRC-32, Adler-32): compiled for speed as Debian compiles them (-O3), they
# take about a third fewer instructions than for size, for about 2 KB.
# Inflating is as fast compiled for size.
set_source_files_properties(${PV_ZLIB_SOURCE_DIR}/crc32.c ${PV_ZLIB_SOURCE_DIR}/adler32.c PROPERTIES
                            COMPILE_OPTIONS -O3)
# The headers of the compiled sources, identical to the prebuilt library's
# (same version), come first for the code that includes zlib.h.
target_include_directories(pagevine_zlib SYSTEM BEFORE PUBLIC ${PV_ZLIB_SOURCE_DIR})
set(PV_ZLIB pagevine_zlib)
file(WRITE ${CMAKE_BINARY_DIR}/zlib-origin.txt
     "source: zlib ${pv_zlib_source_version} from ${PV_ZLIB_SOURCE_DIR}, compiled for size\n")
message(STATUS "zlib ${pv_zlib_source_version} compiled for size from ${PV_ZLIB_SOURCE_DIR}")
