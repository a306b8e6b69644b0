# Dates of CHANGELOG.md's releases as seconds since 1970, for the files made
# from it and from the tools' help: a build stamps them with the release's
# date, not the time it ran, so that two builds give the same bytes.

# The seconds at 00:00 UTC of DATE (YYYY-MM-DD), by the civil-calendar count
# of days (every Gregorian date, no table).
function(pv_date_epoch date out_var)
  if(NOT date MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "not a date (YYYY-MM-DD): '${date}'")
  endif()
  set(y ${CMAKE_MATCH_1})
  set(m ${CMAKE_MATCH_2})
  set(d ${CMAKE_MATCH_3})
  # Leading zeros would read as octal in math().
  string(REGEX REPLACE "^0" "" m "${m}")
  string(REGEX REPLACE "^0" "" d "${d}")
  if(m LESS_EQUAL 2)
    math(EXPR y "${y} - 1")
    math(EXPR mp "${m} + 9")
  else()
    math(EXPR mp "${m} - 3")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR yoe "${y} - ${era} * 400")
  math(EXPR doy "(153 * ${mp} + 2) / 5 + ${d} - 1")
  math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
  math(EXPR days "${era} * 146097 + ${doe} - 719468")
  math(EXPR seconds "${days} * 86400")
  set(${out_var} ${seconds} PARENT_SCOPE)
endfunction()

# The date of the newest release section ("## [X.Y.Z] - YYYY-MM-DD") of the
# changelog FILE, as seconds; fails when it has none.
function(pv_newest_release_epoch file out_var)
  file(STRINGS "${file}" headings REGEX "^## \\[[^]]+\\] - [0-9-]+")
  list(LENGTH headings count)
  if(count EQUAL 0)
    message(FATAL_ERROR "${file} has no dated release section (## [X.Y.Z] - YYYY-MM-DD)")
  endif()
  list(GET headings 0 newest)
  string(REGEX REPLACE "^## \\[[^]]+\\] - ([0-9-]+).*" "\\1" date "${newest}")
  pv_date_epoch("${date}" seconds)
  set(${out_var} ${seconds} PARENT_SCOPE)
endfunction()
