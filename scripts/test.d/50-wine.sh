#!/usr/bin/env bash
# The Windows programs under Wine, 64-bit build: the portable test runner,
# then the installer end to end (scripts/windows/sfx-cases.sh). The shipped
# 32-bit build runs the same cases in 60-wine32.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
source scripts/windows/wine-env.sh

pack=build/bin/pagevine-pack
probe=$bin/setup_probe.exe
probe_console=$bin/setup_probe_console.exe
hold_probe=$bin/hold_probe.exe

echo "-- making sure the programs are built"
[ -f build/CMakeCache.txt ] || cmake --preset native
cmake --build --preset native --target pagevine-pack
[ -f build-win64/CMakeCache.txt ] || cmake --preset win64
cmake --build --preset win64 --target pagevine-sfx pagevine-sfx-min pagevine-pack setup_probe setup_probe_console hold_probe \
  pagevine_portable_tests

# Nine hours east of UTC all year: the extracted files' times must be local
# midnight, 15:00 UTC the day before. Both Wine and the C runtime read TZ.
export TZ=JST-9
fresh_wine_prefix "$root/build-win64/wine-prefix" "$root/build-win64/wine-tests"

echo "-- the portable tests"
# A failure is told by the missing PASSED line below, with the others.
{ "$wine" "$bin/pagevine_portable_tests.exe" --gtest_brief=1 2>&1 || true; } | tr -d '\r' |
  tee "$work/portable.out" | grep -v '^Running main' || true
# gtest prints the PASSED line for the tests that passed even when others failed.
grep -Eq '^\[  PASSED  \] [0-9]+ tests?\.$' "$work/portable.out" && ! grep -q '^\[  FAILED  \]' "$work/portable.out" ||
  fail "the portable tests did not pass under Wine"

echo "-- the Windows packer names the version the Linux one does"
expect_eq "pagevine-pack.exe --version" "$("$wine" "$bin/pagevine-pack.exe" --version 2>/dev/null | tr -d '\r')" \
  "$("$pack" --version)"

# The program installers carry: the packer's default, built for size.
sfx=$bin/pagevine-sfx-min.exe
source scripts/windows/sfx-cases.sh

if [ "$failures" -ne 0 ]; then
  echo "50-wine: $failures check(s) failed (traces in $work)" >&2
  exit 1
fi
echo "50-wine: the Windows programs behave under Wine"
