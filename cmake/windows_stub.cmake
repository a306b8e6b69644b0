# A Linux build also carries the shipped 32-bit Windows installer program, as
# data: `pagevine-pack create --windows` puts it in front of the archive, so a
# Linux machine makes Windows installers without a Windows build of its own.
# It is either built here (PV_BUILD_WINDOWS_STUB: the size-optimised program
# of the win32 preset, made with mingw-w64 in a folder of its own) or taken
# from a win32 build (PV_SHIPPED_WINDOWS_STUB). The build puts it where an
# installation has it, relative to the packer. A Windows build's own installer
# program is the Windows one.
option(PV_BUILD_WINDOWS_STUB
       "Build the shipped 32-bit Windows installer program with mingw-w64 for pagevine-pack --windows" OFF)
set(PV_SHIPPED_WINDOWS_STUB "" CACHE FILEPATH
    "The shipped Windows installer program to carry (build-win32/bin/pagevine-sfx-min.exe); empty: none")
if(WIN32 OR NOT (PV_BUILD_WINDOWS_STUB OR PV_SHIPPED_WINDOWS_STUB))
  return()
endif()

set(PV_WINDOWS_STUB_IN_BUILD ${CMAKE_BINARY_DIR}/${PV_WINDOWS_STUB_INSTALL_DIR}/pagevine-sfx-win32.exe)
if(PV_BUILD_WINDOWS_STUB AND PV_SHIPPED_WINDOWS_STUB)
  message(FATAL_ERROR "PV_BUILD_WINDOWS_STUB and PV_SHIPPED_WINDOWS_STUB both name the Windows installer program: "
                      "give one of them")
elseif(PV_BUILD_WINDOWS_STUB)
  set(pv_mingw_compiler i686-w64-mingw32-g++-posix)
  find_program(PV_MINGW_I686_CXX ${pv_mingw_compiler})
  if(NOT PV_MINGW_I686_CXX)
    message(FATAL_ERROR "PV_BUILD_WINDOWS_STUB: no ${pv_mingw_compiler} (mingw-w64 for 32-bit Windows); "
                        "`sudo scripts/install-deps.sh shipped` installs it")
  endif()
  # The program is built in a folder of its own, whose configure output
  # nobody reads: a fallback to the prebuilt zlib (another program than the
  # win32 preset's, and larger) is told here.
  include(${CMAKE_SOURCE_DIR}/cmake/zlib_sources.cmake)
  pv_zlib_sources_problem(${PV_ZLIB_SOURCE_CACHE}/libz-mingw-w64-dev /usr/i686-w64-mingw32/include/zlib.h
                          pv_windows_zlib_problem)
  if(pv_windows_zlib_problem)
    message(WARNING "The Windows installer program for --windows: ${pv_windows_zlib_problem}, so it will link "
                    "the prebuilt zlib and differ from the win32 preset's program. "
                    "`sudo scripts/install-deps.sh windows` unpacks them; then configure again.")
  endif()
  pv_add_min_stub(pagevine_windows_stub ${CMAKE_BINARY_DIR}/win32-stub ${PV_WINDOWS_STUB_IN_BUILD}
                  TOOLCHAIN ${CMAKE_SOURCE_DIR}/cmake/toolchain-mingw-i686.cmake)
  set(pv_windows_stub ${PV_WINDOWS_STUB_IN_BUILD})
  # A Windows setup.exe to pack with it (README): the Linux example payload's
  # is a shell script, which a Windows installer cannot run.
  find_program(PV_MINGW_I686_CC i686-w64-mingw32-gcc REQUIRED)
  set(pv_example_setup ${CMAKE_BINARY_DIR}/examples/windows/setup.exe)
  add_custom_command(OUTPUT ${pv_example_setup}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/examples/windows
    COMMAND ${PV_MINGW_I686_CC} -Os -s -Wall -mwindows -Wl,--no-insert-timestamp -o ${pv_example_setup}
            ${CMAKE_SOURCE_DIR}/examples/windows/setup.c
    DEPENDS ${CMAKE_SOURCE_DIR}/examples/windows/setup.c
    COMMENT "The example Windows setup.exe"
    VERBATIM)
  add_custom_target(pagevine_example_windows_setup ALL DEPENDS ${pv_example_setup})
else()
  if(NOT EXISTS ${PV_SHIPPED_WINDOWS_STUB})
    message(FATAL_ERROR "PV_SHIPPED_WINDOWS_STUB: no file ${PV_SHIPPED_WINDOWS_STUB} (build the win32 preset first)")
  endif()
  add_custom_command(OUTPUT ${PV_WINDOWS_STUB_IN_BUILD}
                     COMMAND ${CMAKE_COMMAND} -E copy ${PV_SHIPPED_WINDOWS_STUB} ${PV_WINDOWS_STUB_IN_BUILD}
                     DEPENDS ${PV_SHIPPED_WINDOWS_STUB}
                     COMMENT "The shipped Windows installer program for pagevine-pack --windows")
  add_custom_target(pagevine_windows_stub ALL DEPENDS ${PV_WINDOWS_STUB_IN_BUILD})
  set(pv_windows_stub ${PV_SHIPPED_WINDOWS_STUB})
endif()
add_dependencies(pagevine-pack pagevine_windows_stub)
install(FILES ${pv_windows_stub} DESTINATION ${PV_WINDOWS_STUB_INSTALL_DIR} RENAME pagevine-sfx-win32.exe)
