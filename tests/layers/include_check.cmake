# Compiles one line, #include "<HEADER>", with the include path a library
# of src/ builds with, and checks that it compiles exactly when the edge is
# allowed (EXPECT=allowed) and fails to find the header when it is not
# (EXPECT=refused).
#   cmake -DCOMPILER=c++ -DINCLUDES=a;b -DHEADER=common/mb_string.h -DEXPECT=allowed -P include_check.cmake
set(flags "")
foreach(dir ${INCLUDES})
  list(APPEND flags -I${dir})
endforeach()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E echo "#include \"${HEADER}\""
  COMMAND ${COMPILER} -std=c++17 -fsyntax-only ${flags} -x c++ -
  RESULT_VARIABLE result
  ERROR_VARIABLE errors)
if(EXPECT STREQUAL "allowed")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${HEADER} should be usable here:\n${errors}")
  endif()
elseif(EXPECT STREQUAL "refused")
  if(result EQUAL 0)
    message(FATAL_ERROR "${HEADER} is in sight though this library may not use it")
  endif()
  if(NOT errors MATCHES "${HEADER}: No such file")
    message(FATAL_ERROR "${HEADER} failed for another reason than being out of sight:\n${errors}")
  endif()
else()
  message(FATAL_ERROR "EXPECT is allowed or refused, not '${EXPECT}'")
endif()
