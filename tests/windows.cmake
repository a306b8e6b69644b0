# The Windows build of the tests: the portable suite in one runner,
# pagevine_portable_tests.exe, and the programs the Wine end-to-end stage
# needs. GoogleTest is built from Debian's sources with the same compiler.
set(PV_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
if(NOT EXISTS ${PV_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${PV_GTEST_SOURCE_DIR}: install the googletest package")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# GoogleTest uses std::mutex here (hence the posix thread model of the
# toolchain files), not pthreads directly.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${PV_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_executable(pagevine_portable_tests ${PV_PORTABLE_TEST_SOURCES} support/test_support.cpp
               ${PV_TEST_PLATFORM_SUPPORT})
target_include_directories(pagevine_portable_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(pagevine_portable_tests PRIVATE pagevine_test_libraries GTest::gtest GTest::gtest_main)
# The runner runs under Wine, which shows the build machine's root as drive Z:.
string(REPLACE "/" "\\\\" PV_WINE_BIN_DIR "Z:${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
string(REPLACE "/" "\\\\" PV_WINE_SOURCE_DIR "Z:${CMAKE_SOURCE_DIR}")
target_compile_definitions(pagevine_portable_tests PRIVATE
  PV_BIN_DIR="${PV_WINE_BIN_DIR}"
  PV_SOURCE_DIR="${PV_WINE_SOURCE_DIR}")

# The payload's setup.exe in the Wine tests of the installer.
add_executable(setup_probe win/setup_probe.cpp)
set_target_properties(setup_probe PROPERTIES WIN32_EXECUTABLE ON)
target_link_libraries(setup_probe PRIVATE pagevine_test_libraries)
# The same probe as a console program: Windows gives it a console of its own.
add_executable(setup_probe_console win/setup_probe.cpp)
target_link_libraries(setup_probe_console PRIVATE pagevine_test_libraries)

# Another program holding or moving the installer's files meanwhile.
add_executable(hold_probe win/hold_probe.cpp)
target_link_libraries(hold_probe PRIVATE pagevine_test_libraries)
