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

  echo "-- scripts/try-in-wine.sh as a user runs it, in the stage's prefix"
  # One installer that runs the probe, which copies what it was given to C:,
  # and a damaged copy, whose message box the script must tell.
  try=$root/build-win32-tests/try-in-wine
  rm -rf "$try"
  mkdir -p "$try"
  cp build-win32-tests/bin/setup_probe.exe "$try/setup.exe"
  printf 'tried\n' >"$try/tried data.txt"
  build/bin/pagevine-pack create --windows -o "$try/try.exe" "$try/setup.exe" "$try/tried data.txt"
  cp "$try/try.exe" "$try/damaged.exe"
  offset=$(( $(stat -c %s build/share/pagevine-setup/pagevine-sfx-win32.exe) + 100 ))
  printf '\xA5' | dd of="$try/damaged.exe" bs=1 seek="$offset" conv=notrunc status=none
  # What the probe copies must be new to the prefix to be told as such.
  (cd build-win32-tests/wine-prefix/drive_c 2>/dev/null && rm -f probe-report.txt setup.exe "tried data.txt")
  failures=0
  # installer | what the probe is given | lines the output must hold, in order
  while IFS='|' read -r installer probe expected; do
    env -u DISPLAY -u WAYLAND_DISPLAY $probe XDG_CACHE_HOME="$try/cache" timeout 600 \
      scripts/try-in-wine.sh --prefix build-win32-tests/wine-prefix "$try/$installer" >"$try/$installer.out" 2>&1 ||
      { echo "FAIL: try-in-wine.sh $installer: $(cat "$try/$installer.out")" >&2; failures=$((failures + 1)); continue; }
    # Each expected line in turn, as a regular expression of grep -E (the
    # script's prefix and an indent aside).
    rest=$(cat "$try/$installer.out")
    while read -r -d ';' line; do
      found=$(grep -nE -m 1 -- "^(try-in-wine: )? *($line)\$" <<<"$rest" | cut -d: -f1) || true
      if [ -z "$found" ]; then
        echo "FAIL: try-in-wine.sh $installer: no [$line] in order in: $(cat "$try/$installer.out")" >&2
        failures=$((failures + 1))
        break
      fi
      rest=$(tail -n +"$((found + 1))" <<<"$rest")
    done <<<"$expected;"
  done <<'CASES'
try.exe|PV_PROBE_REPORT=C:\probe-report.txt PV_PROBE_COPY=C:\|running .*/try\.exe;message box: none;started: C:\\users\\[^\\]+\\Temp\\Pagevine10\\setup\.exe;in the folder C:\\users\\[^\\]+\\Temp\\Pagevine10\\;files new or changed under .*/drive_c:;probe-report\.txt;setup\.exe;tried data\.txt;exit code 0
damaged.exe||message box "Pagevine":;Invalid file format\.;Quit setup\.;files new or changed under .*/drive_c: none;exit code 0
CASES

  # What it refuses before Wine starts: a file Wine would run on this
  # machine itself, and a folder of someone else's as the prefix. Each
  # refusal ends with 125 and leaves the marker and the folder as they were.
  # what to make | the arguments | what the message must hold
  mkdir -p "$try/refused/foreign"
  printf 'notes\n' >"$try/refused/foreign/notes.txt"
  printf '#!/bin/sh\ntouch "%s/ran"\n' "$try/refused" >"$try/refused/script.exe"
  chmod +x "$try/refused/script.exe"
  printf 'MZ' >"$try/refused/-dos.exe"
  cp build/bin/pagevine-sfx-min "$try/refused/linux.exe"
  while IFS='|' read -r arguments expected; do
    status=0
    # shellcheck disable=SC2086 # the arguments' words
    (cd "$try/refused" && XDG_CACHE_HOME="$try/cache" "$root/scripts/try-in-wine.sh" $arguments) \
      >"$try/refused.out" 2>&1 || status=$?
    [ "$status" -eq 125 ] || { echo "FAIL: try-in-wine.sh $arguments ended with $status" >&2; failures=$((failures + 1)); }
    grep -qF -- "$expected" "$try/refused.out" ||
      { echo "FAIL: try-in-wine.sh $arguments: no [$expected] in: $(cat "$try/refused.out")" >&2; failures=$((failures + 1)); }
  done <<CASES
linux.exe|linux.exe is a Linux program (ELF); only a Windows program is run
--64 linux.exe|linux.exe is a Linux program (ELF)
script.exe|script.exe is a script (#!)
-- -dos.exe|-dos.exe is no Windows program (an MZ header without a PE header)
--prefix foreign $try/try.exe|foreign is neither empty nor a Wine prefix
CASES
  [ ! -e "$try/refused/ran" ] || { echo "FAIL: try-in-wine.sh ran a script" >&2; failures=$((failures + 1)); }
  [ "$(ls -A "$try/refused/foreign")" == notes.txt ] ||
    { echo "FAIL: try-in-wine.sh changed a folder not its own: $(ls -A "$try/refused/foreign")" >&2; failures=$((failures + 1)); }
  [ "$failures" -eq 0 ] || exit 1
  echo "60-wine32: try-in-wine.sh tells what the installer did"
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
