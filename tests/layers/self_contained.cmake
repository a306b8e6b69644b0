# Every header of src/ and tools/ compiles on its own: for each one a
# generated translation unit that includes it alone (twice, so that it must
# guard itself), compiled with the include path and definitions of the
# library that owns it. A header that leans on what its includers happened
# to include before it, or that reaches for a header its layer may not see,
# fails the build here. Headers in a linux/ or win32/ folder belong to that
# system's build and are compiled only there.
#
# The headers are found by looking, not taken from the lists, so that a
# header no library lists is named too. `ctest -L layers` builds the lot
# again (layers.self_contained).

# Tool folders and the target whose include path their headers use.
set(PV_TOOL_HEADER_OWNERS
  "common|pagevine_tool_common"
  "pack|pagevine_pack_lib"
  "regshell|pagevine-regshell"
  "reg|pagevine-reg")

if(WIN32)
  set(PV_OTHER_SYSTEM_FOLDER linux)
else()
  set(PV_OTHER_SYSTEM_FOLDER win32)
endif()

# src/: each header with the library that lists it.
get_property(PV_OWNED_HEADERS GLOBAL PROPERTY PV_LAYER_HEADERS)
set(PV_SELF_CONTAINED_OWNERS "")
file(GLOB_RECURSE PV_SRC_HEADERS RELATIVE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/*.h)
foreach(header ${PV_SRC_HEADERS})
  if(header MATCHES "(^|/)${PV_OTHER_SYSTEM_FOLDER}/")
    continue()
  endif()
  set(owner "")
  foreach(entry ${PV_OWNED_HEADERS})
    if(entry MATCHES "^([^|]+)\\|(.*)$" AND CMAKE_MATCH_2 STREQUAL header)
      set(owner ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(owner STREQUAL "")
    message(FATAL_ERROR "src/${header} belongs to no library: list it in the HEADERS or INTERNAL_HEADERS of "
                        "its folder's pv_add_layer")
  endif()
  list(APPEND PV_SELF_CONTAINED_OWNERS ${owner})
  list(APPEND PV_SELF_CONTAINED_${owner} "${header}")
endforeach()

# tools/: by the file's own name, from its folder, as the tool's sources
# include it.
file(GLOB_RECURSE PV_TOOL_HEADERS RELATIVE ${PROJECT_SOURCE_DIR}/tools ${PROJECT_SOURCE_DIR}/tools/*.h)
foreach(header ${PV_TOOL_HEADERS})
  string(REGEX REPLACE "/.*" "" folder ${header})
  set(owner "")
  foreach(entry ${PV_TOOL_HEADER_OWNERS})
    if(entry MATCHES "^([^|]+)\\|(.*)$" AND CMAKE_MATCH_1 STREQUAL folder)
      set(owner ${CMAKE_MATCH_2})
    endif()
  endforeach()
  if(owner STREQUAL "")
    message(FATAL_ERROR "tools/${header}: name the target of tools/${folder} in PV_TOOL_HEADER_OWNERS "
                        "(${CMAKE_CURRENT_LIST_FILE})")
  endif()
  if(NOT TARGET ${owner})
    continue()
  endif()
  list(APPEND PV_SELF_CONTAINED_OWNERS ${owner})
  list(APPEND PV_SELF_CONTAINED_${owner} "${PROJECT_SOURCE_DIR}/tools/${header}")
endforeach()

list(REMOVE_DUPLICATES PV_SELF_CONTAINED_OWNERS)
set(PV_SELF_CONTAINED_TARGETS "")
foreach(owner ${PV_SELF_CONTAINED_OWNERS})
  set(units "")
  set(folders "")
  foreach(header ${PV_SELF_CONTAINED_${owner}})
    if(IS_ABSOLUTE ${header})
      get_filename_component(name ${header} NAME)
      get_filename_component(folder ${header} DIRECTORY)
      list(APPEND folders ${folder})
      file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${header})
    else()
      set(name ${header})
      set(shown src/${header})
    endif()
    string(MAKE_C_IDENTIFIER ${shown} unit)
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/self_contained/${owner}/${unit}.cpp)
    # Written only when it changes, so a new configure rebuilds nothing.
    file(CONFIGURE OUTPUT ${unit} CONTENT "// ${shown} on its own.\n#include \"${name}\"\n#include \"${name}\"\n" @ONLY)
    list(APPEND units ${unit})
  endforeach()
  string(MAKE_C_IDENTIFIER ${owner} check)
  set(check pv_self_contained_${check})
  add_library(${check} OBJECT ${units})
  list(REMOVE_DUPLICATES folders)
  target_include_directories(${check} PRIVATE ${folders} $<TARGET_PROPERTY:${owner},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${check} PRIVATE $<TARGET_PROPERTY:${owner},COMPILE_DEFINITIONS>)
  list(APPEND PV_SELF_CONTAINED_TARGETS ${check})
endforeach()

add_custom_target(pagevine_self_contained_headers)
add_dependencies(pagevine_self_contained_headers ${PV_SELF_CONTAINED_TARGETS})
if(NOT WIN32)
  add_test(NAME layers.self_contained
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target pagevine_self_contained_headers)
  set_tests_properties(layers.self_contained PROPERTIES LABELS layers)
endif()
