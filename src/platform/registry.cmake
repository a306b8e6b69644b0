# The Linux port keeps its registry in an SQLite database; Windows has its own.
if(NOT WIN32)
  find_package(SQLite3 REQUIRED)
  target_link_libraries(pagevine_core PRIVATE SQLite::SQLite3)
endif()
