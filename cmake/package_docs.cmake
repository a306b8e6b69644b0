# What the packages carry beside the programs: the licence, the copyright
# file naming what each program carries compiled in, the changelog and the tools'
# man pages, each where Debian's rules (and lintian) look for them.
set(PV_PACKAGE_NAME pagevine-setup)
set(PV_PACKAGE_MAINTAINER "Pagevine Setup maintainers <maintainers@pagevine.invalid>" CACHE STRING
    "The packages' maintainer, as 'Name <address>'")
set(PV_PACKAGE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PV_PACKAGE_NAME})
set(PV_PACKAGE_OUT ${CMAKE_BINARY_DIR}/package)

if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${PV_PACKAGE_DOC_DIR})
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/package_copyright.cmake)
pv_package_copyright(${PV_PACKAGE_OUT}/copyright)
install(FILES ${PV_PACKAGE_OUT}/copyright DESTINATION ${PV_PACKAGE_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${PV_PACKAGE_NAME})

# A native package's changelog.gz is a Debian changelog, made from
# CHANGELOG.md; gzip -n leaves out the name and time, so the bytes repeat.
find_program(PV_GZIP gzip REQUIRED)
set(PV_DEBIAN_CHANGELOG ${PV_PACKAGE_OUT}/changelog)
add_custom_command(OUTPUT ${PV_DEBIAN_CHANGELOG}.gz
  COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DOUT=${PV_DEBIAN_CHANGELOG}
          -DPACKAGE=${PV_PACKAGE_NAME} -DVERSION=${PROJECT_VERSION} -DMAINTAINER=${PV_PACKAGE_MAINTAINER}
          -P ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
  COMMAND ${PV_GZIP} -9nf ${PV_DEBIAN_CHANGELOG}
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
          ${PROJECT_SOURCE_DIR}/cmake/changelog_dates.cmake
  COMMENT "The Debian changelog from CHANGELOG.md"
  VERBATIM)
set(PV_PACKAGE_DOC_FILES ${PV_DEBIAN_CHANGELOG}.gz)
install(FILES ${PV_DEBIAN_CHANGELOG}.gz DESTINATION ${PV_PACKAGE_DOC_DIR})

# Man pages from the built tools' --help and --version. They are dated by
# the newest release in CHANGELOG.md, not by the day of the build.
set(PV_MAN_PAGES pagevine-pack "make, list and verify self-extracting installers"
                 pagevine-reg "export and import registry keys as REGEDIT4 text"
                 pagevine-regshell "give document types the Pagevine viewer's shell verb")
find_program(PV_HELP2MAN help2man)
if(CMAKE_CROSSCOMPILING)
  message(STATUS "Cross build: no man pages (the tools cannot run here)")
elseif(PV_SANITIZE)
  # No package is made of it, and a sanitizer's report would fail the build.
  message(STATUS "Sanitizer build: no man pages")
elseif(NOT PV_HELP2MAN)
  message(WARNING "help2man not found: the build makes no man pages, and a package made from it lacks them "
                  "(scripts/install-deps.sh package installs help2man)")
else()
  # help2man is a Perl program: where it is, so is Perl.
  find_program(PV_PERL perl REQUIRED)
  include(${CMAKE_CURRENT_LIST_DIR}/changelog_dates.cmake)
  pv_newest_release_epoch(${PROJECT_SOURCE_DIR}/CHANGELOG.md pv_release_epoch)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
  while(PV_MAN_PAGES)
    list(POP_FRONT PV_MAN_PAGES tool description)
    set(page ${PV_PACKAGE_OUT}/man/${tool}.1)
    set(include ${PROJECT_SOURCE_DIR}/packaging/man/${tool}.h2m)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PV_PACKAGE_OUT}/man
      COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C SOURCE_DATE_EPOCH=${pv_release_epoch}
              ${PV_HELP2MAN} --no-info --section=1 --source=Pagevine\ Setup --name=${description}
              --include=${include} --output=${page} $<TARGET_FILE:${tool}>
      # The exit codes have a section of their own (the include file): the
      # --help's "Exit status:" part would repeat them.
      COMMAND ${PV_PERL} -0pi -e "s/^\\.SS \"Exit status:\"\\n.*?(?=^\\.S[HS] |\\z)//ms" ${page}
      COMMAND ${PV_GZIP} -9nf ${page}
      DEPENDS ${tool} ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${include}
      COMMENT "The man page of ${tool}"
      VERBATIM)
    list(APPEND PV_PACKAGE_DOC_FILES ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endwhile()
endif()
add_custom_target(pagevine_package_docs ALL DEPENDS ${PV_PACKAGE_DOC_FILES})
