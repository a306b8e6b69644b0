# The installer program pagevine-pack puts in front of an archive unless told
# otherwise: built for size, stripped and without sanitizers, whatever this
# build's own type and options. A MinSizeRel build of pagevine-sfx alone, in
# a folder of its own; its program is copied to PROGRAM.
#
# pv_add_min_stub(TARGET FOLDER PROGRAM [TOOLCHAIN <file>]): the target that
# builds it, with this build's compilers or with the toolchain file given.
function(pv_add_min_stub target folder program)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "TOOLCHAIN" "")
  set(configure -G ${CMAKE_GENERATOR} -DCMAKE_BUILD_TYPE=MinSizeRel -DPV_BUILD_TESTS=OFF -DPV_MIN_STUB_BUILD=ON)
  set(suffix ${CMAKE_EXECUTABLE_SUFFIX})
  if(arg_TOOLCHAIN)
    list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${arg_TOOLCHAIN})
    set(suffix .exe)
  elseif(CMAKE_TOOLCHAIN_FILE)
    list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
  else()
    list(APPEND configure -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER})
  endif()
  add_custom_command(OUTPUT ${folder}/CMakeCache.txt
    COMMAND ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR} -B ${folder} ${configure}
    COMMENT "Configuring the size-optimised installer program in ${folder}"
    VERBATIM)
  # Always run: the inner build decides what is out of date. It gets no share
  # of this build's make job server, so it runs one job beside the others.
  add_custom_target(${target} ALL
    COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MFLAGS
            ${CMAKE_COMMAND} --build ${folder} --target pagevine-sfx
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${folder}/bin/pagevine-sfx${suffix} ${program}
    DEPENDS ${folder}/CMakeCache.txt
    BYPRODUCTS ${program}
    COMMENT "Building the size-optimised installer program ${program}"
    VERBATIM)
endfunction()

set(PV_MIN_STUB ${CMAKE_BINARY_DIR}/bin/pagevine-sfx-min${CMAKE_EXECUTABLE_SUFFIX})
pv_add_min_stub(pagevine-sfx-min ${CMAKE_BINARY_DIR}/min-stub ${PV_MIN_STUB})
add_dependencies(pagevine-pack pagevine-sfx-min)
install(PROGRAMS ${PV_MIN_STUB} DESTINATION ${PV_STUB_INSTALL_DIR}
        RENAME pagevine-sfx${CMAKE_EXECUTABLE_SUFFIX})
