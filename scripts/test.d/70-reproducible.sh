#!/usr/bin/env bash
# The shipped programs are the same bytes from the same sources, wherever the
# source and build folders are: the tracked files are copied into two folders
# of different names and lengths, each builds the Linux Release programs, its
# .deb and the 32-bit Windows programs (PV_REPRO_WIN64=1 adds the 64-bit
# build), and every file must match its twin byte for byte. What differs is
# named with where (scripts/compare_builds.py), and the stage fails.
#   PV_REPRO_REV=<commit>   checks that commit instead of the working tree
#   PV_REPRO_WORK=<folder>  builds there instead of build-repro (emptied first)
#   PV_REPRO_NO_CACHE=1     compiles without ccache
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

# Each copy compiles its own objects: the cache may hand a copy what it
# compiled in an earlier run, never what the other copy compiled, since their
# folders are outside any base folder and so part of every cache key.
unset CCACHE_BASEDIR
[ "${PV_REPRO_NO_CACHE:-0}" = 1 ] && export CCACHE_DISABLE=1
# The programs carry no date; the package's files carry the commit's.
unset SOURCE_DATE_EPOCH

# Two copies whose folders differ in name and length; the first builds in the
# presets' folders inside its sources, the second in folders of other names
# beside them.
work=${PV_REPRO_WORK:-$root/build-repro}
rm -rf "$work"
sources=("$work/a/src" "$work/second-copy-of-the-sources/pagevine-setup")
native=("${sources[0]}/build" "$work/second-copy-of-the-sources/linux-release")
win32=("${sources[0]}/build-win32" "$work/second-copy-of-the-sources/windows-32")
win64=("${sources[0]}/build-win64" "$work/second-copy-of-the-sources/windows-64-bit")

# The tracked files as they are now (the working tree's changes on top of
# HEAD), or the commit PV_REPRO_REV names.
if [ -n "${PV_REPRO_REV:-}" ]; then
  snapshot=$(git rev-parse --verify "$PV_REPRO_REV^{commit}")
else
  snapshot=$(git stash create)
  snapshot=${snapshot:-$(git rev-parse HEAD)}
fi
package_date=$(git log -1 --format=%ct "${PV_REPRO_REV:-HEAD}")
echo "-- sources: $(git rev-parse --short "$snapshot")$([ -n "${PV_REPRO_REV:-}" ] || [ "$snapshot" = "$(git rev-parse HEAD)" ] || echo ' (HEAD with uncommitted changes)')"

targets="pagevine-sfx pagevine-sfx-min pagevine-pack pagevine-reg pagevine-regshell"
programs="pagevine-sfx pagevine-sfx-min pagevine-pack pagevine-reg pagevine-regshell"

# Runs a build step quietly, showing its output only when it fails.
step() {
  if ! "$@" >>"$log" 2>&1; then
    echo "FAIL: $*" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}

build_copy() {
  local index=$1 source=${sources[$1]}
  log=$work/build-$index.log
  echo "-- building in $source (log: $log)"
  mkdir -p "$source"
  git archive "$snapshot" | tar -x -C "$source"
  cd "$source"
  # The Windows programs first: the .deb carries the shipped one.
  step cmake --preset win32 -B "${win32[$index]}"
  step cmake --build "${win32[$index]}" --target $targets -j2
  step cmake --preset native -B "${native[$index]}" -DCMAKE_BUILD_TYPE=Release -DPV_BUILD_TESTS=OFF \
    -DPV_SHIPPED_WINDOWS_STUB="$(cd "${win32[$index]}" && pwd)/bin/pagevine-sfx-min.exe"
  step cmake --build "${native[$index]}" --target $targets -j2
  (cd "${native[$index]}" && step env SOURCE_DATE_EPOCH="$package_date" cpack -G DEB)
  if [ "${PV_REPRO_WIN64:-0}" = 1 ]; then
    step cmake --preset win64 -B "${win64[$index]}" -DPV_BUILD_TESTS=OFF
    step cmake --build "${win64[$index]}" --target $targets -j2
  fi
  cd "$root"
}

for index in 0 1; do
  start=$(date +%s)
  build_copy $index
  echo "   $(( $(date +%s) - start ))s"
done

# Pairs of files, relative to the two build folders of each kind.
pairs=()
for program in $programs; do pairs+=("native bin/$program"); done
pairs+=("native $(cd "${native[0]}" && ls ./*.deb)")
for program in $programs; do pairs+=("win32 bin/$program.exe"); done
if [ "${PV_REPRO_WIN64:-0}" = 1 ]; then
  for program in $programs; do pairs+=("win64 bin/$program.exe"); done
fi

echo "-- comparing"
different=0
for pair in "${pairs[@]}"; do
  kind=${pair%% *} file=${pair#* }
  first="$kind[0]" second="$kind[1]"
  a=${!first}/$file b=${!second}/$file
  if [ ! -f "$a" ] || [ ! -f "$b" ]; then
    echo "FAIL: $kind $file was not built in both folders" >&2
    different=$((different + 1))
  elif python3 scripts/compare_builds.py "$a" "$b" >"$work/report"; then
    echo "same: $kind $file ($(stat -c %s "$a") bytes)"
  else
    echo "DIFFERS: $kind $file"
    cat "$work/report"
    if [[ $file == *.deb ]]; then
      # A package differs by its members: their listings side by side.
      diff <(ar tv "$a"; dpkg-deb -c "$a") <(ar tv "$b"; dpkg-deb -c "$b") | head -n 20 || true
    fi
    different=$((different + 1))
  fi
done

if [ "$different" -ne 0 ]; then
  echo "70-reproducible: $different file(s) differ between the two builds" >&2
  exit 1
fi
echo "70-reproducible: every shipped file is the same in both builds"
