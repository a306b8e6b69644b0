#!/usr/bin/env bash
# pagevine-regshell.exe (the 64-bit Windows build) under Wine against Wine's
# real registry (scripts/windows/regshell-cases.sh), in a Wine prefix of its
# own, then the differential test of pagevine-reg and pagevine-regshell
# (scripts/windows/registry-diff.sh) against the Linux build. The shipped
# 32-bit build runs the same registrar cases in 60-wine32.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

source scripts/windows/wine-env.sh

echo "-- making sure the programs are built"
[ -f build-win64/CMakeCache.txt ] || cmake --preset win64
cmake --build --preset win64 --target pagevine-regshell pagevine-reg

fresh_wine_prefix "$root/build-win64/wine-regshell-prefix" "$root/build-win64/wine-regshell"

source scripts/windows/regshell-cases.sh
source scripts/windows/registry-diff.sh

if [ "$failures" -ne 0 ]; then
  echo "55-wine-regshell: $failures check(s) failed" >&2
  exit 1
fi
echo "55-wine-regshell: pagevine-regshell.exe writes and removes exactly the verb's keys;" \
  "the registry tools agree with the Linux build"
