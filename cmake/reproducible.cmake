# The same sources and toolchain make the same program bytes, whatever the
# folders of the source and build trees and whenever the build runs
# (scripts/test.d/70-reproducible.sh builds twice and compares). Included by
# the top-level CMakeLists.txt, so the inner size-optimised build
# (min_stub.cmake) gets it too.
#
# Folders: the compilers write them into debug information and into
# __FILE__. The source folder is written as ".", the build folder as
# "build", wherever either lies; the build folder's map comes last, so it
# wins for a build folder inside the source folder. A debugger run from the
# source folder finds the sources (gdb looks in its working folder too).
add_compile_options(
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.>"
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>")

if(WIN32)
  # The mingw linker stamps each program with the time of the link (or with
  # SOURCE_DATE_EPOCH). Windows reads the stamp of no program, so it is zero:
  # no date is written, and none need be given.
  add_link_options(-Wl,--no-insert-timestamp)
endif()
