# pagevine_add_installer(<target> OUTPUT <file> [WINDOWS] [CODE_PAGE <n>]
#                        [STUB <file>] [EXCLUDE_FROM_ALL] FILES <file>...)
#
# Adds the target <target>, which packs FILES into the installer OUTPUT with
# the installed packer (PagevineSetup::pack, `pagevine-pack create`). The
# installer is packed again whenever a FILE, the installer program or the
# packer changes. FILES may be generator expressions such as
# $<TARGET_FILE:app>, which also make the target wait for `app`; one of the
# files must be named setup.exe (the program the installer runs). A program
# of the project is given as $<TARGET_FILE:name>, not by its target's name.
#
#   OUTPUT     the installer to write; relative to the current binary folder,
#              whose folders the build makes (unless OUTPUT holds a generator
#              expression: then the build must make them; before CMake 3.24
#              such an OUTPUT must give an absolute path)
#   WINDOWS    put the package's 32-bit Windows installer program in front
#              (`--windows`), for a Windows application
#   CODE_PAGE  the Windows code page the names are stored in (`--code-page`,
#              1252, 932, ...); needed for names that are not ASCII
#   STUB       another installer program (`--stub`), e.g. a signed build or
#              $<TARGET_FILE:...>; relative to the current source folder
#   EXCLUDE_FROM_ALL  build the installer only when <target> is asked for
#   FILES      the files to pack, relative to the current source folder
#              (also what a generator expression gives); everything after
#              FILES is a file up to the next keyword of this list (a file
#              named like one of them is given as ./NAME)
#
# Every argument is checked when the project is configured: a FILE that is
# not a generator expression must be a file, the OUTPUT of a custom command
# of the same folder (by the end of that folder's CMakeLists.txt), or a path
# in the current binary folder (where file(GENERATE) or another folder's
# custom command may make it: CMake tells neither while configuring, so such
# a file that never comes fails the build, not the configure), and one of
# the FILES must be setup.exe, where the names can be told then.
include_guard(GLOBAL)

function(_pagevine_installer_fail target)
  list(JOIN ARGN "" message)
  message(FATAL_ERROR "pagevine_add_installer(${target}): ${message}")
endfunction()

# A path of the build as the custom command needs it: absolute, relative ones
# taken from BASE; a generator expression is left to the generator.
function(_pagevine_installer_path out path base)
  if(NOT path MATCHES "^\\$<" AND NOT IS_ABSOLUTE "${path}")
    set(path "${base}/${path}")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# The file name a FILE gives, where it can be told before the build: a plain
# path's own, or that of $<TARGET_FILE:t> for an executable t of this
# project whose name no generator expression or configuration decides.
# Empty when it cannot be told.
function(_pagevine_installer_file_name out file)
  set(name "")
  set(program "")
  if(NOT file MATCHES "\\$<")
    get_filename_component(name "${file}" NAME)
  elseif(file MATCHES "^\\$<TARGET_FILE:([^<>,:]+)>$")
    set(program "${CMAKE_MATCH_1}")
  endif()
  if(NOT program STREQUAL "" AND TARGET "${program}")
    get_target_property(type "${program}" TYPE)
    get_target_property(imported "${program}" IMPORTED)
    get_target_property(base "${program}" RUNTIME_OUTPUT_NAME)
    if(NOT base)
      get_target_property(base "${program}" OUTPUT_NAME)
    endif()
    if(NOT base)
      set(base "${program}")
    endif()
    get_target_property(prefix "${program}" PREFIX)
    get_target_property(suffix "${program}" SUFFIX)
    if(NOT suffix)
      set(suffix "${CMAKE_EXECUTABLE_SUFFIX}")
    endif()
    if(NOT prefix)
      set(prefix "")
    endif()
    set(decided_late FALSE)
    foreach(configuration IN LISTS CMAKE_CONFIGURATION_TYPES CMAKE_BUILD_TYPE)
      string(TOUPPER "${configuration}" configuration)
      get_target_property(late "${program}" OUTPUT_NAME_${configuration})
      get_target_property(late_runtime "${program}" RUNTIME_OUTPUT_NAME_${configuration})
      if(late OR late_runtime)
        set(decided_late TRUE)
      endif()
    endforeach()
    set(whole "${prefix}${base}${suffix}")
    if(type STREQUAL "EXECUTABLE" AND NOT imported AND NOT decided_late AND NOT whole MATCHES "\\$<")
      set(name "${whole}")
    endif()
  endif()
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

# One of the FILES must be setup.exe in any letter case; a name a generator
# expression decides at build time is left to the packer, which checks it then.
function(_pagevine_installer_check_setup target)
  set(untold FALSE)
  foreach(file IN LISTS ARGN)
    _pagevine_installer_file_name(name "${file}")
    string(TOLOWER "${name}" name)
    if(name STREQUAL "setup.exe")
      return()
    elseif(name STREQUAL "")
      set(untold TRUE)
    endif()
  endforeach()
  if(NOT untold)
    _pagevine_installer_fail(${target} "none of the FILES is named setup.exe, the program the installer runs "
                                       "(a program of the project: set_target_properties(<t> PROPERTIES OUTPUT_NAME "
                                       "setup SUFFIX .exe) and give $<TARGET_FILE:<t>>)")
  endif()
endfunction()

# Run at the end of the folder's CMakeLists.txt, when its custom commands are
# known: each FILE that is no generator expression is a file, or made by one
# of them. Then setup.exe, whose name a target's properties may decide.
function(_pagevine_installer_check_files target)
  get_property(files DIRECTORY PROPERTY "PAGEVINE_INSTALLER_FILES_${target}")
  get_property(given DIRECTORY PROPERTY "PAGEVINE_INSTALLER_GIVEN_${target}")
  foreach(file given_as IN ZIP_LISTS files given)
    if(file MATCHES "\\$<")
      continue()
    endif()
    get_source_file_property(generated "${file}" DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" GENERATED)
    if(IS_DIRECTORY "${file}")
      _pagevine_installer_fail(${target} "the FILE ${given_as} is a folder (${file}); the installer holds files only")
    elseif(NOT EXISTS "${file}" AND NOT generated)
      # What file(GENERATE) or another folder's custom command will make is
      # not known while configuring: a file to come in the binary folder is
      # left to the build to find.
      cmake_path(IS_PREFIX CMAKE_CURRENT_BINARY_DIR "${file}" NORMALIZE in_binary_folder)
      if(in_binary_folder)
        continue()
      endif()
      set(hint "")
      set(in_binary "${CMAKE_CURRENT_BINARY_DIR}/${given_as}")
      get_source_file_property(made_there "${in_binary}" DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" GENERATED)
      if(TARGET "${given_as}")
        set(hint ": ${given_as} is a target, whose program is given as $<TARGET_FILE:${given_as}>")
      elseif(NOT IS_ABSOLUTE "${given_as}" AND (made_there OR EXISTS "${in_binary}"))
        set(hint ": a relative FILE is taken from the source folder, and ${given_as} is in the binary "
                 "folder: give it as \${CMAKE_CURRENT_BINARY_DIR}/${given_as}")
      endif()
      _pagevine_installer_fail(${target} "the FILE ${given_as} is no file (${file}) and no OUTPUT of a custom "
                                         "command of this folder${hint}")
    endif()
  endforeach()
  _pagevine_installer_check_setup(${target} ${files})
endfunction()

function(pagevine_add_installer target)
  set(flags WINDOWS EXCLUDE_FROM_ALL)
  set(values OUTPUT CODE_PAGE STUB)
  set(lists FILES)
  set(keywords ${flags} ${values} ${lists})
  if(target IN_LIST keywords)
    message(FATAL_ERROR "pagevine_add_installer: the first argument is the name of the target to add, "
                        "not the keyword ${target}")
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "${flags}" "${values}" "${lists}")

  if(NOT TARGET PagevineSetup::pack)
    _pagevine_installer_fail(${target} "no packer: call find_package(PagevineSetup) in this folder or one above")
  endif()
  if(TARGET ${target})
    _pagevine_installer_fail(${target} "a target of that name exists already")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    list(JOIN arg_UNPARSED_ARGUMENTS " " unknown)
    list(JOIN keywords ", " known)
    _pagevine_installer_fail(${target} "unknown argument(s) ${unknown} (the keywords are ${known})")
  endif()
  foreach(keyword IN LISTS arg_KEYWORDS_MISSING_VALUES)
    _pagevine_installer_fail(${target} "${keyword} needs a value")
  endforeach()
  if(NOT DEFINED arg_OUTPUT)
    _pagevine_installer_fail(${target} "OUTPUT <file> is missing: the installer to write")
  endif()
  if(NOT DEFINED arg_FILES)
    _pagevine_installer_fail(${target} "FILES <file>... is missing: the files to pack, setup.exe among them")
  endif()
  if(DEFINED arg_CODE_PAGE AND NOT arg_CODE_PAGE MATCHES "^[0-9]+$")
    _pagevine_installer_fail(${target} "CODE_PAGE needs a number, a Windows code page such as 1252 or 932, "
                                       "not \"${arg_CODE_PAGE}\"")
  endif()
  if(arg_WINDOWS AND DEFINED arg_STUB)
    _pagevine_installer_fail(${target} "WINDOWS and STUB both name the installer program: give one of them")
  endif()
  if(DEFINED arg_CODE_PAGE AND NOT arg_WINDOWS AND NOT DEFINED arg_STUB)
    _pagevine_installer_fail(${target} "CODE_PAGE is for a Windows installer: give WINDOWS too, or a Windows STUB")
  endif()

  set(files)
  foreach(file IN LISTS arg_FILES)
    if(file STREQUAL "")
      _pagevine_installer_fail(${target} "FILES holds an empty name")
    endif()
    # Everything up to the next keyword counts as a file, so a misspelt
    # keyword would otherwise surface only when the build looks for it.
    if(file MATCHES "^[A-Z][A-Z0-9_]*$" AND NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
      list(JOIN keywords ", " known)
      _pagevine_installer_fail(${target} "unknown keyword ${file} among the FILES (the keywords are ${known}; "
                                         "a file of that name is given as ./${file})")
    endif()
    _pagevine_installer_path(file "${file}" "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND files "${file}")
  endforeach()
  # Checked when the folder's CMakeLists.txt is done: a custom command that
  # makes a FILE may follow this call.
  set_property(DIRECTORY PROPERTY "PAGEVINE_INSTALLER_FILES_${target}" "${files}")
  set_property(DIRECTORY PROPERTY "PAGEVINE_INSTALLER_GIVEN_${target}" "${arg_FILES}")
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _pagevine_installer_check_files [==[${target}]==])")
  _pagevine_installer_path(output "${arg_OUTPUT}" "${CMAKE_CURRENT_BINARY_DIR}")
  # The packer runs in the source folder, and CMake takes a relative OUTPUT
  # from the binary folder: a generator expression that gives a relative path
  # is made absolute from the binary folder once evaluated (CMake 3.24 has the
  # expression for that; before it, such an OUTPUT must give an absolute path).
  set(written "${output}")
  if(output MATCHES "^\\$<" AND CMAKE_VERSION VERSION_GREATER_EQUAL 3.24)
    set(written "$<PATH:ABSOLUTE_PATH,${output},${CMAKE_CURRENT_BINARY_DIR}>")
  endif()

  set(options)
  set(stub)
  if(arg_WINDOWS)
    get_target_property(stub PagevineSetup::pack PAGEVINE_WINDOWS_STUB)
    if(NOT EXISTS "${stub}")
      _pagevine_installer_fail(${target} "WINDOWS: this PagevineSetup package has no Windows installer program "
                                         "(${stub}); give STUB <a Windows pagevine-sfx.exe> instead")
    endif()
    list(APPEND options --windows)
  elseif(DEFINED arg_STUB)
    _pagevine_installer_path(stub "${arg_STUB}" "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND options --stub "${stub}")
  else()
    get_target_property(stub PagevineSetup::pack PAGEVINE_STUB)
    if(NOT EXISTS "${stub}")
      set(stub) # the packer names what it misses
    endif()
  endif()
  if(DEFINED arg_CODE_PAGE)
    list(APPEND options --code-page ${arg_CODE_PAGE})
  endif()

  # Make, unlike Ninja, does not make the folder of an output.
  set(make_folder)
  if(NOT output MATCHES "\\$<")
    get_filename_component(folder "${output}" DIRECTORY)
    set(make_folder COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}")
  endif()
  set(command PagevineSetup::pack create -o "${written}" ${options} -- ${files})

  # The packer writes a new file beside OUTPUT and moves it into place when
  # complete, so a failed or interrupted run leaves no installer to be taken
  # for up to date. `--` keeps a file whose name starts with "-" a file.
  # Run from the source folder: a relative path that a generator expression
  # gives is then taken from where the other relative FILES are.
  add_custom_command(OUTPUT "${output}"
    ${make_folder}
    COMMAND ${command}
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    DEPENDS ${files} ${stub} "$<TARGET_FILE:PagevineSetup::pack>"
    COMMENT "Packing the installer ${arg_OUTPUT}"
    VERBATIM COMMAND_EXPAND_LISTS)
  set(all ALL)
  if(arg_EXCLUDE_FROM_ALL)
    set(all)
  endif()
  add_custom_target(${target} ${all} DEPENDS "${output}")
endfunction()
