# Whether zlib's sources, as scripts/install-deps.sh unpacks them, can stand
# in for the prebuilt library: the size-optimised installer program compiles
# them (zlib_for_size.cmake), and a build that makes that program in a folder
# of its own tells in its own configure output when they cannot.

# Where install-deps.sh unpacks the sources of each package.
set(PV_ZLIB_SOURCE_CACHE /var/cache/pagevine)

# The files of zlib's own library (its CMakeLists.txt, ZLIB_SRCS); the linker
# keeps of them only the functions the installer reaches.
set(PV_ZLIB_FILES adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c gzread.c gzwrite.c inflate.c
    infback.c inftrees.c inffast.c trees.c uncompr.c zutil.c)

function(pv_zlib_version header out_var)
  set(version "")
  if(EXISTS "${header}")
    file(STRINGS "${header}" line REGEX "^#define ZLIB_VERSION \"[^\"]*\"")
    string(REGEX REPLACE "^#define ZLIB_VERSION \"([^\"]*)\".*" "\\1" version "${line}")
  endif()
  set(${out_var} "${version}" PARENT_SCOPE)
endfunction()

# pv_zlib_sources_problem(DIR PREBUILT_HEADER OUT_VAR): why the sources in
# DIR cannot replace the library whose zlib.h is PREBUILT_HEADER; empty when
# they can.
function(pv_zlib_sources_problem dir prebuilt_header out_var)
  set(missing "")
  foreach(file IN LISTS PV_ZLIB_FILES)
    if(NOT EXISTS ${dir}/${file})
      list(APPEND missing ${file})
    endif()
  endforeach()
  pv_zlib_version(${dir}/zlib.h source_version)
  pv_zlib_version("${prebuilt_header}" prebuilt_version)
  set(problem "")
  if(NOT IS_DIRECTORY ${dir})
    set(problem "zlib's sources are not there: no folder ${dir}")
  elseif(missing)
    list(JOIN missing ", " missing)
    set(problem "zlib's sources in ${dir} lack ${missing}")
  elseif(NOT EXISTS ${dir}/zconf.h)
    set(problem "zlib's sources in ${dir} have no zconf.h")
  elseif(NOT source_version OR NOT source_version STREQUAL prebuilt_version)
    set(problem "zlib's sources in ${dir} are version '${source_version}', \
the prebuilt library's headers (${prebuilt_header}) '${prebuilt_version}'")
  endif()
  set(${out_var} "${problem}" PARENT_SCOPE)
endfunction()
