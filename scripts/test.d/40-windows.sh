#!/usr/bin/env bash
# The Windows builds: the shipping 32-bit one (build-win32) and the 64-bit one
# that the Wine stage runs (build-win64, with the portable test runner), both
# checked as files here; 60-wine32.sh runs the 32-bit one.
set -euo pipefail
cd "$(dirname "$0")/../.."

echo "-- building build-win32 (i686, shipping)"
cmake --preset win32
cmake --build --preset win32
echo "-- building build-win64 (x86_64, for Wine)"
cmake --preset win64
cmake --build --preset win64

objdump=i686-w64-mingw32-objdump
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# DLLs every Windows installation has; anything else (libstdc++, libgcc,
# winpthread, zlib1) would have to ship beside the installer.
system_dlls="kernel32.dll user32.dll gdi32.dll comctl32.dll comdlg32.dll advapi32.dll shell32.dll shlwapi.dll \
ole32.dll oleaut32.dll msvcrt.dll version.dll"

check_imports() {
  local program=$1 dll
  for dll in $($objdump -p "$program" | awk '/DLL Name:/ {print tolower($3)}'); do
    case " $system_dlls " in
      *" $dll "*) ;;
      *) fail "$program imports $dll, which is not a system DLL" ;;
    esac
  done
}

check_header() {
  local program=$1 subsystem=$2 headers
  headers=$($objdump -p "$program")
  $objdump -f "$program" | grep -q 'file format pei-i386' || fail "$program is not an i386 PE file"
  grep -Eq '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)' <<<"$headers" || fail "$program is not PE32"
  grep -Eq "^Subsystem[[:space:]]+.*\\($subsystem\\)" <<<"$headers" || fail "$program is not a $subsystem program"
}

sfx=build-win32/bin/pagevine-sfx.exe
for program in "$sfx" build-win32/bin/pagevine-pack.exe; do
  [ -f "$program" ] || fail "$program was not built"
done

echo "-- checking the 32-bit programs"
for program in build-win32/bin/*.exe; do
  # The installer, and its size-optimised build that the packer puts in
  # front of archives by default, open no console window.
  if [ "$program" == "$sfx" ] || [ "$program" == build-win32/bin/pagevine-sfx-min.exe ]; then
    check_header "$program" "Windows GUI"
  else
    check_header "$program" "Windows CUI"
  fi
  check_imports "$program"
  echo "$program imports: $($objdump -p "$program" | awk '/DLL Name:/ {printf "%s ", $3}')"
done

echo "-- the shipped preset carries this installer program for pagevine-pack --windows"
# The preset's own mingw build of it, beside the Linux tools, must be the
# program this build ships, byte for byte.
cmake --preset shipped >/dev/null
cmake --build --preset shipped --target pagevine_windows_stub
cmp build-shipped/share/pagevine-setup/pagevine-sfx-win32.exe build-win32/bin/pagevine-sfx-min.exe ||
  fail "the shipped preset's Windows installer program differs from build-win32/bin/pagevine-sfx-min.exe"

echo "-- the size of the shipped installer program"
# Every installer carries it in front of its archive, so each byte is paid on
# every download and signature check (README, "The size of the installer
# program"): at most 64 KiB.
shipped=build-win32/bin/pagevine-sfx-min.exe
size_limit=65536
for program in "$shipped" build-win64/bin/pagevine-sfx-min.exe; do
  [ -f "$program" ] && echo "$program: $(stat -c %s "$program") bytes"
done
if [ -f "$shipped" ] && [ "$(stat -c %s "$shipped")" -gt "$size_limit" ]; then
  # Built with the prebuilt zlib, the program cannot fit: say so.
  origin=build-win32/min-stub/zlib-origin.txt
  why=""
  grep -q '^prebuilt:' "$origin" 2>/dev/null && why=" (it links the prebuilt zlib: $(sed 's/^prebuilt: //' "$origin"))"
  fail "$shipped is $(stat -c %s "$shipped") bytes, more than $size_limit$why"
fi

echo "-- the installers load the DLLs they depend on from the system folder only"
for program in build-win{32,64}/bin/pagevine-sfx{,-min}.exe; do
  [ -f "$program" ] || fail "$program was not built"
  python3 scripts/windows/check_dll_search.py "$program" || fail "$program may load DLLs from its own folder"
done

echo "-- checking the resources of every Windows program"
# LoadText reads the string table from the program's own resources: every
# program, the tools and the test runner included, must carry them. Their
# version block says the version the package carries (and --version prints).
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' build-win32/CPackConfig.cmake)
[ -n "$version" ] || fail "build-win32/CPackConfig.cmake names no package version"
for program in build-win32/bin/*.exe build-win64/bin/*.exe; do
  res="$scratch/resources.res"
  if x86_64-w64-mingw32-windres -i "$program" -O res -o "$res"; then
    python3 scripts/windows/check_resources.py "$res" src/resources/strings.def "$version" >"$scratch/report" ||
      fail "resources of $program: $(cat "$scratch/report")"
  else
    fail "cannot read the resources of $program"
  fi
  echo "$program: $(sed 's/^[^:]*: //' "$scratch/report")"
done

# (The REGEDIT4 reader's header speaks of registry value types: it takes the registry's.)
echo "-- the headers of the system's logic need only the platform's types, not windows.h"
for header in $(cd src && git ls-files '*.h' | grep -v -e '^platform/' -e '^registry/reg_file\.h$'); do
  pulled=$(echo "#include \"$header\"" | i686-w64-mingw32-g++ -std=c++17 -Isrc -x c++ -E - |
    grep -oE '^# [0-9]+ "[^"]*/(windows|winuser|winbase|shellapi|shlobj|shlwapi|commctrl)\.h"' | head -n 1) ||
    true
  pulled=${pulled%\"}
  [ -z "$pulled" ] || fail "src/$header pulls in ${pulled##*/}"
done

if [ "$failures" -ne 0 ]; then
  echo "40-windows: $failures check(s) failed" >&2
  exit 1
fi
echo "40-windows: the Windows builds are sound"
