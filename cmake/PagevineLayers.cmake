# One static library per subsystem of src/. A library sees the headers of
# the libraries it links and its own, and no others: each library gets a
# folder in the build tree holding links to its headers only (named as in
# the sources, "archive/sfx_archive.h"), and that folder, not src/, is on
# the include path of whoever links it. An #include of a header of a
# subsystem a library does not link therefore fails to compile.
#
#   pv_add_layer(<target> [ROOT <folder, default src>] DIR <subsystem folder under ROOT>
#                SOURCES <files> HEADERS <files others may include>
#                [INTERNAL_HEADERS <files only the library itself includes>])
#
# Paths are relative to <ROOT>/<DIR>; the tools' shared code lives under tools/. Every source is also recorded in the
# global property PV_LAYER_SOURCES (absolute), for the instrumented copy of
# the whole library that the fuzz targets link, and every header in
# PV_LAYER_HEADERS as "<target>|<DIR>/<header>", for the check that each
# compiles on its own (tests/layers/self_contained.cmake).
function(pv_add_layer target)
  cmake_parse_arguments(PV "" "ROOT;DIR" "SOURCES;HEADERS;INTERNAL_HEADERS" ${ARGN})
  if(NOT PV_ROOT)
    set(PV_ROOT ${PROJECT_SOURCE_DIR}/src)
  endif()
  set(source_dir ${PV_ROOT}/${PV_DIR})
  set(public_root ${PROJECT_BINARY_DIR}/layers/${target}/public)
  set(internal_root ${PROJECT_BINARY_DIR}/layers/${target}/internal)
  file(REMOVE_RECURSE ${public_root} ${internal_root})
  foreach(header ${PV_HEADERS})
    get_filename_component(folder ${public_root}/${PV_DIR}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${source_dir}/${header} ${public_root}/${PV_DIR}/${header} SYMBOLIC)
  endforeach()
  foreach(header ${PV_INTERNAL_HEADERS})
    get_filename_component(folder ${internal_root}/${PV_DIR}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${source_dir}/${header} ${internal_root}/${PV_DIR}/${header} SYMBOLIC)
  endforeach()

  set(sources "")
  foreach(source ${PV_SOURCES})
    list(APPEND sources ${source_dir}/${source})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${public_root})
  if(PV_INTERNAL_HEADERS)
    target_include_directories(${target} PRIVATE ${internal_root})
  endif()
  # Every function and datum in a section of its own, so that each program
  # keeps only what it calls of the libraries the programs share.
  target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
  # The tools' own layers are no part of the library the fuzz targets copy,
  # and their headers are checked by the tools' rule.
  if(PV_ROOT STREQUAL "${PROJECT_SOURCE_DIR}/tools")
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY PV_LAYER_SOURCES ${sources})
  foreach(header ${PV_HEADERS} ${PV_INTERNAL_HEADERS})
    set_property(GLOBAL APPEND PROPERTY PV_LAYER_HEADERS "${target}|${PV_DIR}/${header}")
  endforeach()
endfunction()
