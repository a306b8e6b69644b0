# The Windows installer: its own entry point, which limits the DLL search
# before the C runtime starts, and the load-config directory with the
# dependent-load flags. This linker cannot write that directory entry itself,
# so it is set after linking from the address in the map file.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
target_sources(pagevine-sfx PRIVATE ${CMAKE_CURRENT_LIST_DIR}/startup/sfx_startup.cpp)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(PV_C_SYMBOL_PREFIX _)  # 32-bit C symbols carry an underscore
else()
  set(PV_C_SYMBOL_PREFIX "")
endif()
set(PV_SFX_MAP ${CMAKE_CURRENT_BINARY_DIR}/pagevine-sfx.map)
# Nothing refers to the load-config structure but the header entry written
# after linking: named here, it survives section garbage collection.
target_link_options(pagevine-sfx PRIVATE -Wl,--entry=${PV_C_SYMBOL_PREFIX}PvSfxStartup -Wl,-Map=${PV_SFX_MAP}
  -Wl,--require-defined=${PV_C_SYMBOL_PREFIX}_load_config_used)
add_custom_command(TARGET pagevine-sfx POST_BUILD
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/windows/set_load_config.py
          $<TARGET_FILE:pagevine-sfx> ${PV_SFX_MAP}
  VERBATIM)
