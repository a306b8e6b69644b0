#!/usr/bin/env bash
# The installed CMake package: find_package(PagevineSetup) from a fresh
# prefix (moved after installing, as the .deb's is), its version rules, the
# arguments pagevine_add_installer() refuses at configure time, and a build
# in folders with spaces and non-ASCII names whose installer runs and is
# packed again exactly when an input changed.
# usage: cmake_package.sh CMAKE BUILD-DIR
set -euo pipefail
cmake=$1
build=$2
source "$(dirname "${BASH_SOURCE[0]}")/script_checks.sh"

"$cmake" --install "$build" --prefix "$work/first prefix" >"$work/install.log"
# Every path in the package is taken from where it lies now.
prefix="$work/prefix – ü"
mv "$work/first prefix" "$prefix"
package_dir="$prefix/share/cmake/PagevineSetup"
[ -f "$package_dir/PagevineSetupConfig.cmake" ] || fail "the package is not installed in $package_dir"
# The Windows installer program may be in the package; the refusal below
# needs a package without it, the copy is ours.
rm -f "$prefix/share/pagevine-setup/pagevine-sfx-win32.exe"

# configure NAME CMAKELISTS-BODY: a project of its own in NAME; the output in NAME.log.
configure() {
  local name=$1 body=$2
  mkdir -p "$work/$name"
  printf 'cmake_minimum_required(VERSION 3.20)\nproject(probe LANGUAGES NONE)\n%b\n' "$body" >"$work/$name/CMakeLists.txt"
  printf '#!/bin/sh\necho ran >"$PROBE_MARKER"\n' >"$work/$name/setup.exe"
  chmod +x "$work/$name/setup.exe"
  "$cmake" -S "$work/$name" -B "$work/$name/build" -DCMAKE_PREFIX_PATH="$prefix" >"$work/$name.log" 2>&1
}
# The log as one line, CMake's line breaks in messages undone.
log_text() { tr -s ' \n' ' ' <"$work/$1.log"; }

echo "-- find_package and the version"
# name | the project's lines | found?
while IFS='|' read -r name body found; do
  status=yes
  configure "$name" "$body" || status=no
  [ "$status" == "$found" ] || fail "$name: found=$status, wanted $found: $(log_text "$name")"
done <<'CASES'
any|find_package(PagevineSetup REQUIRED)|yes
same major|find_package(PagevineSetup 1.0 REQUIRED)|yes
exact|find_package(PagevineSetup 1.0.0 EXACT REQUIRED)|yes
newer asked|find_package(PagevineSetup 1.9 REQUIRED)|no
next major|find_package(PagevineSetup 2 REQUIRED)|no
32-bit project|set(CMAKE_SIZEOF_VOID_P 4)\nfind_package(PagevineSetup 1.0 REQUIRED)|yes
CASES
configure imported 'find_package(PagevineSetup REQUIRED)
get_target_property(where PagevineSetup::pack IMPORTED_LOCATION)
message(STATUS "packer: ${where}")' || fail "the imported packer: $(log_text imported)"
grep -qF -- "-- packer: $prefix/bin/pagevine-pack" "$work/imported.log" ||
  fail "PagevineSetup::pack is not the installed packer: $(log_text imported)"

# A package for another system (a Windows installation found in a mingw
# root, say) is refused, saying why; the copy's config names Windows.
cp -a "$prefix" "$work/other system"
sed -i 's/STREQUAL "Linux"/STREQUAL "Windows"/; s/built for Linux/built for Windows/' \
  "$work/other system/share/cmake/PagevineSetup/PagevineSetupConfig.cmake"
if configure "other system" 'find_package(PagevineSetup REQUIRED PATHS "${CMAKE_CURRENT_LIST_DIR}/../other system" NO_DEFAULT_PATH)'; then
  fail "a package for another system was taken"
fi
log_text "other system" | grep -qF "holds the packer built for Windows, and this build runs on Linux" ||
  fail "a package for another system: $(log_text "other system")"

echo "-- arguments refused at configure time"
# The call's arguments | what the message must say
while IFS='|' read -r arguments expected; do
  name="refused $(echo "$arguments" | tr -c 'a-zA-Z0-9\n' '_')"
  if configure "$name" "find_package(PagevineSetup REQUIRED)
add_custom_target(taken)
pagevine_add_installer($arguments)"; then
    fail "pagevine_add_installer($arguments) was accepted"
  elif ! log_text "$name" | grep -qF -- "$expected"; then
    fail "pagevine_add_installer($arguments): no \"$expected\" in: $(log_text "$name")"
  fi
done <<'CASES'
inst FILES setup.exe|pagevine_add_installer(inst): OUTPUT <file> is missing
inst OUTPUT out.run|pagevine_add_installer(inst): FILES <file>... is missing
inst OUTPUT out.run FILES|pagevine_add_installer(inst): FILES needs a value
inst OUTPUT FILES setup.exe|pagevine_add_installer(inst): OUTPUT needs a value
inst OUTPUT out.run FILES setup.exe ""|pagevine_add_installer(inst): FILES holds an empty name
inst OUTPUT out.run LEVEL 9 FILES setup.exe|unknown argument(s) LEVEL 9
inst OUTPUT out.run FILES setup.exe LEVEL 9|unknown keyword LEVEL among the FILES
inst OUTPUT out.run WINDOWS CODE_PAGE latin1 FILES setup.exe|CODE_PAGE needs a number, a Windows code page such as 1252 or 932, not "latin1"
inst OUTPUT out.run WINDOWS CODE_PAGE -1 FILES setup.exe|CODE_PAGE needs a number
inst OUTPUT out.run CODE_PAGE WINDOWS FILES setup.exe|CODE_PAGE needs a value
inst OUTPUT out.run CODE_PAGE 1252 FILES setup.exe|CODE_PAGE is for a Windows installer
inst OUTPUT out.run WINDOWS STUB other.exe FILES setup.exe|WINDOWS and STUB both name the installer program
inst OUTPUT out.run WINDOWS FILES setup.exe|WINDOWS: this PagevineSetup package has no Windows installer program
OUTPUT out.run FILES setup.exe|the first argument is the name of the target to add, not the keyword OUTPUT
taken OUTPUT out.run FILES setup.exe|pagevine_add_installer(taken): a target of that name exists already
CASES
# The same call, well formed, is taken (the refusals above are the arguments').
# An all-capitals name that is no file in the source folder is taken for a
# misspelt keyword, one that is a file is a file.
if configure accepted 'find_package(PagevineSetup REQUIRED)
pagevine_add_installer(inst OUTPUT out.run FILES setup.exe LICENSE)'; then
  fail "a missing file LICENSE is not refused as a keyword"
fi
: >"$work/accepted/LICENSE"
: >"$work/accepted/WINDOWS"
configure accepted 'find_package(PagevineSetup REQUIRED)
pagevine_add_installer(inst OUTPUT out.run FILES setup.exe LICENSE ./WINDOWS)' ||
  fail "an existing file LICENSE, or ./WINDOWS, is refused: $(log_text accepted)"

echo "-- an OUTPUT given by a generator expression"
# A relative path it gives is the binary folder's, as CMake takes the
# command's output; the packer, which runs in the source folder, writes there.
if configure "generated output" 'find_package(PagevineSetup REQUIRED)
pagevine_add_installer(inst OUTPUT "$<1:gen setup.run>" FILES setup.exe)'; then
  "$cmake" --build "$work/generated output/build" >"$work/generated-build.log" 2>&1 ||
    fail "a generated OUTPUT: the build failed: $(cat "$work/generated-build.log")"
  [ -f "$work/generated output/build/gen setup.run" ] || fail "a generated OUTPUT is not in the binary folder"
  [ -e "$work/generated output/gen setup.run" ] && fail "a generated OUTPUT was written into the source folder"
else
  fail "a generated OUTPUT is refused: $(log_text "generated output")"
fi

echo "-- building an installer in folders with spaces and non-ASCII names"
source="$work/source – ü"
binary="$work/build ä ö"
mkdir -p "$source"
cat >"$source/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.20)
project(probe LANGUAGES C)
find_package(PagevineSetup 1.0 REQUIRED)
add_executable(app app.c)
add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/made here.txt"
  COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_CURRENT_SOURCE_DIR}/-dash.txt" "made here.txt"
  DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/-dash.txt" VERBATIM)
pagevine_add_installer(installer OUTPUT "out dir/My Setup – ü.run" STUB "${PagevineSetup_STUB}"
  FILES setup.exe "data – ü.txt" $<1:-dash.txt> $<TARGET_FILE:app> "${CMAKE_CURRENT_BINARY_DIR}/made here.txt")
PROJECT
printf '#!/bin/sh\ncp data*.txt "$PROBE_MARKER" && ./app >>"$PROBE_MARKER"\n' >"$source/setup.exe"
chmod +x "$source/setup.exe"
echo "first data" >"$source/data – ü.txt"
echo "starts with a dash" >"$source/-dash.txt"
printf '#include <stdio.h>\nint main(void) { puts("app one"); return 0; }\n' >"$source/app.c"
installer="$binary/out dir/My Setup – ü.run"

"$cmake" -S "$source" -B "$binary" -DCMAKE_PREFIX_PATH="$prefix" >"$work/project.log" 2>&1 ||
  fail "the project does not configure: $(cat "$work/project.log")"
# build NAME: builds the project; true when the installer was packed.
build() {
  "$cmake" --build "$binary" >"$work/$1.log" 2>&1 || { fail "$1: the build failed: $(cat "$work/$1.log")"; return 1; }
  grep -q "Packing the installer" "$work/$1.log"
}
# run_installer: runs it; what its setup.exe wrote.
run_installer() {
  rm -rf "$work/tmp" "$work/marker"
  mkdir -m 700 "$work/tmp"
  TMPDIR="$work/tmp" PROBE_MARKER="$work/marker" "$installer" </dev/null >"$work/run.out" 2>&1 ||
    fail "the installer failed: $(cat "$work/run.out")"
  cat "$work/marker" 2>/dev/null || echo "(setup.exe did not run)"
}

build first || fail "the first build packed nothing"
"$prefix/bin/pagevine-pack" list "$installer" >"$work/list.out" || fail "the installer cannot be listed"
for name in setup.exe "data – ü.txt" -dash.txt app "made here.txt"; do
  grep -qF -- " $name" "$work/list.out" || fail "$name is not in the installer: $(cat "$work/list.out")"
done
expect() { [ "$2" == "$3" ] || fail "$1: got [$2], wanted [$3]"; }
expect "the first installer's run" "$(run_installer)" $'first data\napp one'

# What makes the installer be packed again, and what does not.
build "nothing changed" && fail "the installer was packed again with nothing changed"
sleep 1 # a new modification time, whatever the file system's resolution
echo "second data" >"$source/data – ü.txt"
build "a file changed" || fail "a changed file did not make the installer be packed again"
printf '#include <stdio.h>\nint main(void) { puts("app two"); return 0; }\n' >"$source/app.c"
build "the program's source changed" || fail "a rebuilt program did not make the installer be packed again"
expect "the repacked installer's run" "$(run_installer)" $'second data\napp two'

echo "-- a changed FILES list packs again; a failed packing leaves no installer of its own and packs again next time"
sed -i 's| $<1:-dash.txt> | |' "$source/CMakeLists.txt"
build "a file taken out" || fail "taking a file out of FILES did not make the installer be packed again"
"$prefix/bin/pagevine-pack" list "$installer" | grep -qF -- " -dash.txt" && fail "-dash.txt is still in the installer"
cp "$installer" "$work/last.run"
sed -i 's|STUB "${PagevineSetup_STUB}"|STUB "data – ü.txt"|' "$source/CMakeLists.txt"
for attempt in first second; do
  if "$cmake" --build "$binary" >"$work/bad-stub.log" 2>&1; then
    fail "the $attempt build with a text file as the stub succeeded"
  fi
  grep -q "Packing the installer" "$work/bad-stub.log" || fail "the $attempt build did not try to pack"
  # Make deletes the output of a failed command, Ninja keeps it: either way
  # it is the last good installer or none, and nothing else is left.
  if [ -e "$installer" ]; then
    cmp -s "$installer" "$work/last.run" || fail "the $attempt failed packing changed the last installer"
  fi
  [ -z "$(find "$binary/out dir" -mindepth 1 ! -path "$installer")" ] ||
    fail "the $attempt failed packing left files behind: $(ls -A "$binary/out dir")"
done

finish "cmake package" "sound"
