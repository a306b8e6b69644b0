#!/usr/bin/env bash
# The shipped 32-bit programs (build-win32) under Wine's 32-bit loader, run by
# qemu (scripts/windows/wine32.sh): the installer end to end and the
# registrar, the same cases as the 64-bit stages, and the portable tests built
# for i686 (build-win32-tests, which also holds the probe setup.exe).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
source scripts/windows/wine32.sh

if [ -z "${PV_WINE32_NAMESPACE:-}" ]; then
  wine32_loader_missing && exit 1
  echo "-- making sure the programs are built"
  [ -f build-win32/CMakeCache.txt ] || cmake --preset win32
  cmake --build --preset win32 --target pagevine-sfx pagevine-sfx-min pagevine-pack pagevine-reg pagevine-regshell
  # The Linux packer carries the shipped program for --windows, as its package does.
  cmake --preset native -DPV_BUILD_WINDOWS_STUB=OFF -DPV_SHIPPED_WINDOWS_STUB="$root/build-win32/bin/pagevine-sfx-min.exe"
  cmake --build --preset native --target pagevine-pack
  [ -f build-win32-tests/CMakeCache.txt ] || cmake --preset win32-tests
  cmake --build --preset win32-tests --target setup_probe setup_probe_console hold_probe pagevine_portable_tests
  wine32_namespace "$0"
  exit
fi

source scripts/windows/wine-env.sh
wine=/usr/lib/wine/wine
bin=build-win32/bin
probe=build-win32-tests/bin/setup_probe.exe
probe_console=build-win32-tests/bin/setup_probe_console.exe
hold_probe=build-win32-tests/bin/hold_probe.exe
pack=build/bin/pagevine-pack

wine32_loader "$root/build-win32-tests/wine32-loader"
export TZ=JST-9
fresh_wine_prefix "$root/build-win32-tests/wine-prefix" "$root/build-win32-tests/wine-tests"

echo "-- the portable tests (i686)"
start=$(date +%s)
{ "$wine" "build-win32-tests/bin/pagevine_portable_tests.exe" --gtest_brief=1 2>&1 || true; } | tr -d '\r' |
  tee "$work/portable.out" | grep -v '^Running main' || true
# gtest prints the PASSED line for the tests that passed even when others failed.
grep -Eq '^\[  PASSED  \] [0-9]+ tests?\.$' "$work/portable.out" && ! grep -q '^\[  FAILED  \]' "$work/portable.out" ||
  fail "the portable tests did not pass under Wine"
echo "portable tests: $(( $(date +%s) - start ))s"

# The program installers carry: the packer's default, built for size.
sfx=$bin/pagevine-sfx-min.exe
source scripts/windows/sfx-cases.sh

echo "-- --windows takes the shipped program"
LC_ALL=C.UTF-8 "$pack" create --windows --code-page 1252 -o "$work/windows.exe" \
  "$payload/setup.exe" "$work/western/$western" || fail "the packer cannot pack with --windows"
cmp -s "$work/windows.exe" "$work/western.exe" || fail "--windows does not pack what --stub $sfx packs"

work=$root/build-win32-tests/wine-regshell
rm -rf "$work"
mkdir -p "$work"
source scripts/windows/regshell-cases.sh

if [ "$failures" -ne 0 ]; then
  echo "60-wine32: $failures check(s) failed (traces in build-win32-tests)" >&2
  exit 1
fi
echo "60-wine32: the shipped 32-bit programs behave under Wine"
