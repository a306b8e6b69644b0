# Writes the STRINGTABLE of the Windows resources from strings.def, so both
# builds carry the same texts.
#   cmake -DINPUT=strings.def -DOUTPUT=strings.rc -P write_string_table.cmake
#
# strings.def holds C string literals; the resource compiler's literals differ
# in one point that matters here: a quote is written twice, not as \".
# Backslash, \n and \t mean the same in both.
cmake_minimum_required(VERSION 3.20)

if(NOT INPUT OR NOT OUTPUT)
  message(FATAL_ERROR "write_string_table.cmake needs -DINPUT=... and -DOUTPUT=...")
endif()

# Turns the inside of a C literal into the inside of a resource literal.
function(c_literal_to_rc literal line_number out_var)
  set(out "")
  string(LENGTH "${literal}" length)
  set(pos 0)
  while(pos LESS length)
    string(SUBSTRING "${literal}" ${pos} 1 char)
    math(EXPR pos "${pos} + 1")
    if(char STREQUAL "\"")
      message(FATAL_ERROR "strings.def:${line_number}: unescaped quote (one literal per entry)")
    elseif(NOT char STREQUAL "\\")
      string(APPEND out "${char}")
      continue()
    endif()
    if(pos EQUAL length)
      message(FATAL_ERROR "strings.def:${line_number}: literal ends in a backslash")
    endif()
    string(SUBSTRING "${literal}" ${pos} 1 escaped)
    math(EXPR pos "${pos} + 1")
    if(escaped STREQUAL "\"")
      string(APPEND out "\"\"")
    elseif(escaped STREQUAL "\\" OR escaped STREQUAL "n" OR escaped STREQUAL "t")
      string(APPEND out "\\${escaped}")
    else()
      # Octal, hex and the rarer escapes read differently in the two
      # languages; refuse them rather than ship a wrong text.
      message(FATAL_ERROR "strings.def:${line_number}: escape \\${escaped} is not supported")
    endif()
  endwhile()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

file(READ "${INPUT}" content)

set(table "")
set(count 0)
set(line_number 0)
# Line by line without CMake lists, whose brackets and semicolons would bite;
# every value stays quoted for the same reason.
while(NOT content STREQUAL "")
  string(FIND "${content}" "\n" newline)
  if(newline EQUAL -1)
    set(line "${content}")
    set(content "")
  else()
    string(SUBSTRING "${content}" 0 ${newline} line)
    math(EXPR rest "${newline} + 1")
    string(SUBSTRING "${content}" ${rest} -1 content)
  endif()
  math(EXPR line_number "${line_number} + 1")
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^//")
    continue()
  endif()
  if(NOT line MATCHES "^PV_STRING\\(([0-9]+), *([A-Za-z_][A-Za-z_0-9]*), *\"(.*)\"\\)$")
    message(FATAL_ERROR "strings.def:${line_number}: not a PV_STRING(number, name, \"text\") line: ${line}")
  endif()
  set(number "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  c_literal_to_rc("${CMAKE_MATCH_3}" ${line_number} text)
  string(APPEND table "    ${number}, \"${text}\"  // ${name}\n")
  math(EXPR count "${count} + 1")
endwhile()

if(count EQUAL 0)
  message(FATAL_ERROR "strings.def: no entries found")
endif()

set(output_text "// Written by write_string_table.cmake from strings.def; do not edit.\nSTRINGTABLE\nBEGIN\n${table}END\n")
# Rewritten only when it changed, so an untouched table relinks nothing.
set(previous "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
endif()
if(NOT previous STREQUAL output_text)
  file(WRITE "${OUTPUT}" "${output_text}")
endif()
