# The installer program pagevine-pack puts in front of an archive unless told
# otherwise: built for size, stripped and without sanitizers, whatever this
# build's own type and options. A MinSizeRel build of pagevine-sfx alone, in
# a folder of its own, with this build's compilers or toolchain file; its
# program is copied beside the packer as pagevine-sfx-min.
set(PV_MIN_STUB_DIR ${CMAKE_BINARY_DIR}/min-stub)
set(PV_MIN_STUB ${CMAKE_BINARY_DIR}/bin/pagevine-sfx-min${CMAKE_EXECUTABLE_SUFFIX})
set(PV_MIN_STUB_CONFIGURE -G ${CMAKE_GENERATOR} -DCMAKE_BUILD_TYPE=MinSizeRel -DPV_BUILD_TESTS=OFF
    -DPV_MIN_STUB_BUILD=ON)
if(CMAKE_TOOLCHAIN_FILE)
  list(APPEND PV_MIN_STUB_CONFIGURE -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
else()
  list(APPEND PV_MIN_STUB_CONFIGURE -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER})
endif()
add_custom_command(OUTPUT ${PV_MIN_STUB_DIR}/CMakeCache.txt
  COMMAND ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR} -B ${PV_MIN_STUB_DIR} ${PV_MIN_STUB_CONFIGURE}
  COMMENT "Configuring the size-optimised installer program"
  VERBATIM)
# Always run: the inner build decides what is out of date. It gets no share
# of this build's make job server, so it runs one job beside the others.
add_custom_target(pagevine-sfx-min ALL
  COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MFLAGS
          ${CMAKE_COMMAND} --build ${PV_MIN_STUB_DIR} --target pagevine-sfx
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
          ${PV_MIN_STUB_DIR}/bin/pagevine-sfx${CMAKE_EXECUTABLE_SUFFIX} ${PV_MIN_STUB}
  DEPENDS ${PV_MIN_STUB_DIR}/CMakeCache.txt
  BYPRODUCTS ${PV_MIN_STUB}
  COMMENT "Building the size-optimised installer program"
  VERBATIM)
add_dependencies(pagevine-pack pagevine-sfx-min)
install(PROGRAMS ${PV_MIN_STUB} DESTINATION ${PV_STUB_INSTALL_DIR}
        RENAME pagevine-sfx${CMAKE_EXECUTABLE_SUFFIX})
