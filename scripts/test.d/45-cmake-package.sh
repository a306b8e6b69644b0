#!/usr/bin/env bash
# The CMake package as a user meets it: the example project
# examples/cmake-installer built against the installed package (the .deb,
# unpacked) and its installer run; then the same project cross-built for
# Windows with mingw (i686) against the same unpacked .deb and with its
# toolchain file, the calls pagevine_add_installer refuses at configure
# time, and the example's installer, packed with
# the package's Windows installer program, and run under Wine. That program
# is 32-bit, so Wine runs under qemu as in 60-wine32.sh (scripts/windows/wine32.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
source scripts/windows/wine32.sh
out=$root/build/cmake-package
win_build="$out/windows build"
data="Read me – Übersicht.txt"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
expect_eq() {  # what, actual, expected
  [ "$2" == "$3" ] || fail "$1: got [$2], wanted [$3]"
}

if [ -z "${PV_WINE32_NAMESPACE:-}" ]; then
  wine32_loader_missing && exit 1
  echo "-- the shipped Windows installer program, and the native programs carrying it"
  [ -f build-win32/CMakeCache.txt ] || cmake --preset win32
  cmake --build --preset win32 --target pagevine-sfx-min
  cmake --preset native -DPV_BUILD_WINDOWS_STUB=OFF -DPV_SHIPPED_WINDOWS_STUB="$root/build-win32/bin/pagevine-sfx-min.exe" >/dev/null
  cmake --build --preset native --target pagevine-pack pagevine-reg pagevine-regshell pagevine-sfx-min pagevine_windows_stub
  rm -rf "$out"
  mkdir -p "$out"

  echo "-- the .deb, unpacked, is the prefix of the native build"
  (cd build && cpack -G DEB -B "$out/deb-out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log"; exit 1; }
  dpkg-deb -x "$out"/deb-out/pagevine-setup_*.deb "$out/deb root"
  native_build="$out/native build"
  cmake -S examples/cmake-installer -B "$native_build" -DCMAKE_PREFIX_PATH="$out/deb root/usr"
  cmake --build "$native_build" -j2
  mkdir -m 700 "$out/tmp" "$out/native install"
  TMPDIR="$out/tmp" HELLO_INSTALL_DIR="$out/native install" "$native_build/Hello Setup" </dev/null ||
    fail "the native installer failed"
  expect_eq "what setup.exe installed natively" "$(sort "$out/native install/installed.txt" 2>&1)" "$(printf '%s\nhello' "$data")"
  cmp "$native_build/hello" "$out/native install/hello" || fail "the installed hello differs from the build's"
  cmp "examples/cmake-installer/$data" "$out/native install/$data" || fail "the installed $data differs"
  expect_eq "the installed application's output" "$("$out/native install/hello" 2>&1)" \
    "Hello from the Pagevine example, version 1.0"

  echo "-- the example cross-built for Windows against the unpacked .deb"
  prefix="$out/deb root/usr"
  # The package's own Windows installer program (WINDOWS in the example),
  # as a machine with only the .deb would use it.
  [ -f "$prefix/share/pagevine-setup/pagevine-sfx-win32.exe" ] ||
    { echo "the installed package carries no Windows installer program" >&2; exit 1; }
  # A cross build with the package's own toolchain file: it confines
  # find_package to mingw's root, and PagevineSetup_DIR names the package of
  # this machine (whose packer runs here).
  toolchain="$prefix/share/cmake/PagevineSetup/toolchain-mingw-i686.cmake"
  [ -f "$toolchain" ] || { echo "the installed package carries no toolchain file $toolchain" >&2; exit 1; }
  cmake -S examples/cmake-installer -B "$win_build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DPagevineSetup_DIR="$prefix/share/cmake/PagevineSetup"
  cmake --build "$win_build" -j2
  "$prefix/bin/pagevine-pack" verify "$win_build/Hello Setup.exe" >/dev/null ||
    fail "the Windows installer is not sound"
echo "-- pagevine_add_installer refuses at configure time what the build could not pack"
# One cross-built project against the unpacked .deb, configured again for
# each call (CASE, included where the call stands); a custom command that
# makes a file follows the call. The call (\n between two calls) | "ok" or
# what the message must say.
refusals="$out/refusals"
mkdir -p "$refusals/docs"
cat >"$refusals/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.20)
project(refusals LANGUAGES C)
find_package(PagevineSetup REQUIRED NO_CMAKE_FIND_ROOT_PATH)
add_executable(setup main.c)
add_executable(helper main.c)
message(STATUS "the package's toolchain file: ${PagevineSetup_TOOLCHAIN_MINGW_I686}")
include("${CASE}")
add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/made later.txt"
  COMMAND "${CMAKE_COMMAND}" -E touch "made later.txt")
PROJECT
printf 'int main(void) { return 0; }\n' >"$refusals/main.c"
printf 'read me\n' >"$refusals/readme.txt"
printf 'MZ' >"$refusals/Setup.EXE"
refusal_build="$out/refusals build"
while IFS='|' read -r call expected; do
  printf '%b\n' "$call" >"$refusals/case.cmake"
  status=ok
  cmake -S "$refusals" -B "$refusal_build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DPagevineSetup_DIR="$prefix/share/cmake/PagevineSetup" -DCASE="$refusals/case.cmake" \
    >"$out/refusal.log" 2>&1 || status=refused
  message=$(tr -s ' \n' ' ' <"$out/refusal.log")
  if [ "$expected" == ok ]; then
    [ "$status" == ok ] || fail "$call was refused: $message"
    grep -qxF -- "-- the package's toolchain file: $toolchain" "$out/refusal.log" ||
      fail "PagevineSetup_TOOLCHAIN_MINGW_I686 does not name $toolchain: $message"
  elif [ "$status" == ok ]; then
    fail "$call was accepted"
  elif ! grep -qF -- "$expected" <<<"$message"; then
    fail "$call: no \"$expected\" in: $message"
  fi
done <<'CASES'
pagevine_add_installer(inst OUTPUT inst.exe WINDOWS FILES $<TARGET_FILE:setup> readme.txt)|ok
pagevine_add_installer(inst OUTPUT inst.exe WINDOWS FILES Setup.EXE readme.txt)|ok
pagevine_add_installer(inst OUTPUT inst.exe WINDOWS FILES $<TARGET_FILE:setup> "${CMAKE_CURRENT_BINARY_DIR}/made later.txt")|ok
pagevine_add_installer(inst OUTPUT inst.exe WINDOWS FILES $<TARGET_FILE:setup> "$<1:made by the build.txt>")|ok
pagevine_add_installer(inst OUTPUT inst.exe WINDOWS FILES $<TARGET_FILE:helper> $<TARGET_FILE_DIR:helper>/setup.exe)|ok
pagevine_add_installer(inst OUTPUT inst.exe WINDOWS FILES $<TARGET_FILE:setup> missing.txt)|pagevine_add_installer(inst): the FILE missing.txt is no file (
file(GENERATE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/generated.txt" CONTENT "x")\npagevine_add_installer(inst OUTPUT inst.exe WINDOWS FILES $<TARGET_FILE:setup> "${CMAKE_CURRENT_BINARY_DIR}/generated.txt")|ok
add_custom_command(OUTPUT gen.txt COMMAND "${CMAKE_COMMAND}" -E touch gen.txt)\npagevine_add_installer(inst OUTPUT inst.exe WINDOWS FILES $<TARGET_FILE:setup> gen.txt)|a relative FILE is taken from the source folder, and gen.txt is in the binary folder: give it as ${CMAKE_CURRENT_BINARY_DIR}/gen.txt
pagevine_add_installer(inst OUTPUT inst.exe WINDOWS FILES $<TARGET_FILE:setup> "${CMAKE_SOURCE_DIR}/docs/made never.txt")|made never.txt) and no OUTPUT of a custom command of this folder
pagevine_add_installer(inst OUTPUT inst.exe WINDOWS FILES $<TARGET_FILE:setup> docs)|pagevine_add_installer(inst): the FILE docs is a folder
pagevine_add_installer(inst OUTPUT inst.exe WINDOWS FILES $<TARGET_FILE:setup> helper)|helper is a target, whose program is given as $<TARGET_FILE:helper>
pagevine_add_installer(inst OUTPUT inst.exe WINDOWS FILES readme.txt)|pagevine_add_installer(inst): none of the FILES is named setup.exe
pagevine_add_installer(inst OUTPUT inst.exe WINDOWS FILES readme.txt $<TARGET_FILE:helper>)|none of the FILES is named setup.exe
CASES

  status=0
  wine32_namespace "$0" || status=$?
  if [ "$failures" -ne 0 ] || [ "$status" -ne 0 ]; then
    echo "45-cmake-package: checks failed (logs in $out)" >&2
    exit 1
  fi
  echo "45-cmake-package: the example builds its installers through the CMake package"
  exit
fi

echo "-- the Windows installer under Wine (32-bit, under qemu)"
source scripts/windows/wine-env.sh
wine=/usr/lib/wine/wine
# Wine takes the code page 1252 for the C locale, the one the names were
# stored in, and writes this machine's file names in UTF-8 (with a locale
# that is not installed, en_US.UTF-8 say, it cannot create such names).
export LANG=C.UTF-8 LC_ALL=
wine32_loader "$out/wine32-loader"
fresh_wine_prefix "$out/wine-prefix" "$out/wine"
install="$out/wine/windows install"
mkdir -p "$install"
# The installer takes no command line and always ends with 0: what it did is
# what its setup.exe left in HELLO_INSTALL_DIR.
HELLO_INSTALL_DIR="Z:${install//\//\\}" timeout 600 "$wine" "$win_build/Hello Setup.exe" >"$out/wine/run.out" 2>&1 ||
  fail "Wine could not run the installer: $(tr -d '\r' <"$out/wine/run.out")"
[ -f "$install/installed.txt" ] || fail "setup.exe did not run under Wine: $(tr -d '\r' <"$out/wine/run.out")"
cmp "$win_build/hello.exe" "$install/hello.exe" || fail "the installed hello.exe differs from the build's"
cmp "examples/cmake-installer/$data" "$install/$data" || fail "$data did not arrive under its name: $(ls "$install")"
expect_eq "the installed application's output under Wine" "$("$wine" "$install/hello.exe" 2>&1 | tr -d '\r')" \
  "Hello from the Pagevine example, version 1.0"

[ "$failures" -eq 0 ] || { echo "45-cmake-package: $failures check(s) failed under Wine" >&2; exit 1; }
