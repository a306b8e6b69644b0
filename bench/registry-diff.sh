#!/usr/bin/env bash
# A long run of the registry tools' differential test
# (tests/differential/registry_diff.py): the Linux build against its store and
# the 64-bit Windows build against Wine's registry, in a Wine prefix of its own.
#
#   bench/registry-diff.sh [--seed N] [--steps M] [--checkpoint K] [--enable CLASS] ...
#
# Any option is passed on (--list names the classes). Differences do not stop
# the run: both sides are cleared and it goes on, so one run counts them all.
# The last lines give the time spent in each program on each side.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/windows/wine-env.sh

echo "registry-diff: building both builds' registry tools" >&2
[ -f build/CMakeCache.txt ] || cmake --preset native
cmake --build --preset native --target pagevine-reg pagevine-regshell >/dev/null
[ -f build-win64/CMakeCache.txt ] || cmake --preset win64
cmake --build --preset win64 --target pagevine-reg pagevine-regshell >/dev/null

fresh_wine_prefix "$root/bench/work/registry-diff-prefix" "$root/bench/work/registry-diff"
python3 tests/differential/registry_diff.py --wine "$wine" --windows-bin "$bin" --linux-bin build/bin \
  --work "$work" --locales "$root/bench/work/registry-diff-locales" --keep-going --seed 1 --steps 300 \
  --checkpoint 10 "$@"
