# The CMake package that `cmake --install` and the .deb ship beside the tools:
# find_package(PagevineSetup) in another project finds the packer and
# pagevine_add_installer(). It lies under share/, not lib/: it holds no
# library, and a cross build (whose own lib/ lies elsewhere) finds it there.
include(CMakePackageConfigHelpers)
set(PV_PACKAGE_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/cmake/PagevineSetup)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/PagevineSetupConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/PagevineSetupConfig.cmake
  INSTALL_DESTINATION ${PV_PACKAGE_INSTALL_DIR})
# The packer's version is what a project may ask for; the word size of the
# project that asks does not matter, the packer being a program of the build
# machine (a 32-bit Windows build uses the 64-bit Linux packer).
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/PagevineSetupConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_BINARY_DIR}/package/PagevineSetupConfig.cmake
              ${CMAKE_BINARY_DIR}/package/PagevineSetupConfigVersion.cmake
              ${CMAKE_CURRENT_LIST_DIR}/PagevineSetupFunctions.cmake
        DESTINATION ${PV_PACKAGE_INSTALL_DIR})
# The toolchain file of the shipped 32-bit Windows build, for a project that
# cross-builds its application for Windows with mingw-w64 (the config names
# it in PagevineSetup_TOOLCHAIN_MINGW_I686).
install(FILES ${CMAKE_SOURCE_DIR}/cmake/toolchain-mingw-i686.cmake ${CMAKE_SOURCE_DIR}/cmake/mingw-common.cmake
        DESTINATION ${PV_PACKAGE_INSTALL_DIR})
