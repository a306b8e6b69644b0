# Windows resources: the string table from strings.def, the icon, the version
# block and the manifest, compiled by windres into one object that every
# program linking pagevine_core carries (LoadText reads the table with the
# real LoadStringA). The Linux build reads strings.def directly instead.
if(NOT WIN32)
  return()
endif()

enable_language(RC)

set(PV_RESOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(PV_GENERATED_RESOURCE_DIR ${CMAKE_CURRENT_BINARY_DIR}/resources)
file(MAKE_DIRECTORY ${PV_GENERATED_RESOURCE_DIR})

add_custom_command(
  OUTPUT ${PV_GENERATED_RESOURCE_DIR}/strings.rc
  COMMAND ${CMAKE_COMMAND} -DINPUT=${PV_RESOURCE_DIR}/strings.def
          -DOUTPUT=${PV_GENERATED_RESOURCE_DIR}/strings.rc -P ${PV_RESOURCE_DIR}/write_string_table.cmake
  DEPENDS ${PV_RESOURCE_DIR}/strings.def ${PV_RESOURCE_DIR}/write_string_table.cmake
  COMMENT "Writing the string table resource from strings.def"
  VERBATIM)
add_custom_command(
  OUTPUT ${PV_GENERATED_RESOURCE_DIR}/icon.rc
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${PV_GENERATED_RESOURCE_DIR}/icon.rc -P ${PV_RESOURCE_DIR}/write_icon.cmake
  DEPENDS ${PV_RESOURCE_DIR}/write_icon.cmake
  COMMENT "Writing the icon resource"
  VERBATIM)

add_library(pagevine_resources OBJECT ${PV_RESOURCE_DIR}/pagevine.rc
            ${PV_GENERATED_RESOURCE_DIR}/strings.rc ${PV_GENERATED_RESOURCE_DIR}/icon.rc)
# Only pagevine.rc is compiled; the generated files are included by it.
set_source_files_properties(${PV_GENERATED_RESOURCE_DIR}/strings.rc ${PV_GENERATED_RESOURCE_DIR}/icon.rc
                            PROPERTIES HEADER_FILE_ONLY ON)
set_source_files_properties(${PV_RESOURCE_DIR}/pagevine.rc PROPERTIES OBJECT_DEPENDS
  "${PV_GENERATED_RESOURCE_DIR}/strings.rc;${PV_GENERATED_RESOURCE_DIR}/icon.rc;${PV_RESOURCE_DIR}/pagevine.manifest")
target_include_directories(pagevine_resources PRIVATE ${PV_GENERATED_RESOURCE_DIR} ${PV_RESOURCE_DIR})
target_compile_definitions(pagevine_resources PRIVATE
  PV_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  PV_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  PV_VERSION_PATCH=${PROJECT_VERSION_PATCH})

# A resource object defines no symbol, so from inside the static library the
# linker would never pull it in: it goes on each program's own link line.
target_link_libraries(pagevine_core INTERFACE $<TARGET_OBJECTS:pagevine_resources>)
# Through the static library the programs get no build order on the object
# library of their own; this gives them one.
add_dependencies(pagevine_core pagevine_resources)
