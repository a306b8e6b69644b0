# The Debian copyright file of what this build installs. In its format the
# last stanza whose Files match a file wins, so each program that carries
# third-party code compiled in has one stanza naming all of it, and only
# programs this build really ships get one. Licence texts come once each,
# only those some stanza names.
set(PV_COPYRIGHT_PROJECT "2026 Pagevine Setup authors")
set(PV_COPYRIGHT_ZLIB "1995-2022 Jean-loup Gailly and Mark Adler")
set(PV_COPYRIGHT_LIBDEFLATE "2016-2018 Eric Biggers")
set(PV_COPYRIGHT_GCC "Free Software Foundation, Inc.")
set(PV_COPYRIGHT_MINGW "2009-2016 the mingw-w64 project")
set(PV_LICENSE_GCC "GPL-3+ with GCC-exception-3.1")

# Appends a stanza for FILE (its path in the package): the project's code and the parts listed as
# COPYRIGHTS, LICENSES and what each is (WHAT, one line each).
function(pv_copyright_stanza out file)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "COPYRIGHTS;LICENSES;WHAT")
  list(JOIN arg_COPYRIGHTS "\n           " copyrights)
  list(JOIN arg_LICENSES " and " licenses)
  list(JOIN arg_WHAT "\n " what)
  string(CONCAT stanza "\nFiles: ${file}\nCopyright: ${PV_COPYRIGHT_PROJECT}\n           ${copyrights}\n"
         "License: Zlib and ${licenses}\nComment: Compiled in beside this project's code:\n ${what}\n")
  set(${out} "${${out}}${stanza}" PARENT_SCOPE)
endfunction()

function(pv_package_copyright output)
  # The packages install under /usr (cpack's default prefix).
  set(pv_prefix usr)
  set(licenses "")
  set(stanzas "")
  # The Linux installer program: zlib, the C++ runtime and libgcc always;
  # libdeflate's CRC-32 where its static library linked.
  set(sfx_copyrights "${PV_COPYRIGHT_ZLIB}" "${PV_COPYRIGHT_GCC}")
  set(sfx_licenses "${PV_LICENSE_GCC}")
  set(sfx_what "zlib (Zlib)" "the GNU C++ runtime libstdc++ and libgcc (${PV_LICENSE_GCC})")
  set(pack_copyrights "")
  if(PV_HAVE_STATIC_LIBDEFLATE_CRC)
    list(APPEND sfx_copyrights "${PV_COPYRIGHT_LIBDEFLATE}")
    list(APPEND sfx_licenses Expat)
    list(APPEND sfx_what "libdeflate's CRC-32 (Expat)")
    list(APPEND licenses expat)
    pv_copyright_stanza(stanzas "${pv_prefix}/${CMAKE_INSTALL_BINDIR}/pagevine-pack"
      COPYRIGHTS "${PV_COPYRIGHT_LIBDEFLATE}" LICENSES Expat WHAT "libdeflate's CRC-32 (Expat)")
  endif()
  pv_copyright_stanza(stanzas "${pv_prefix}/${PV_STUB_INSTALL_DIR}/pagevine-sfx"
    COPYRIGHTS ${sfx_copyrights} LICENSES ${sfx_licenses} WHAT ${sfx_what})
  list(APPEND licenses gpl-3-gcc-exception)
  # The Windows installer program, where this build ships it
  # (windows_stub.cmake): zlib, libgcc and libstdc++, the mingw-w64 runtime.
  if(pv_windows_stub)
    pv_copyright_stanza(stanzas "${pv_prefix}/${PV_WINDOWS_STUB_INSTALL_DIR}/pagevine-sfx-win32.exe"
      COPYRIGHTS "${PV_COPYRIGHT_ZLIB}" "${PV_COPYRIGHT_GCC}" "${PV_COPYRIGHT_MINGW}"
      LICENSES "${PV_LICENSE_GCC}" ZPL-2.1
      WHAT "zlib (Zlib)" "the GNU C++ runtime libstdc++ and libgcc (${PV_LICENSE_GCC})"
           "the mingw-w64 C runtime's start-up code (public domain or ZPL-2.1);"
           "the program uses Windows' own msvcrt.dll")
    list(APPEND licenses zpl-2.1)
  endif()

  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${output}.head @ONLY)
  file(READ ${output}.head text)
  string(APPEND text "${stanzas}")
  foreach(license zlib ${licenses})
    set(file ${PROJECT_SOURCE_DIR}/packaging/debian/licenses/${license})
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} paragraph)
    string(APPEND text "\n${paragraph}")
  endforeach()
  file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY)
endfunction()
