#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: the commands land in bin, the CMake
# package in share/cmake/PagevineSetup, the installer program where the
# installed packer finds it on its own, and that packer makes the same
# installer as the build's packer with the build's stub.
# usage: installed_tools.sh CMAKE BUILD-DIR
set -euo pipefail
cmake=$1
build=$2
source "$(dirname "${BASH_SOURCE[0]}")/script_checks.sh"

prefix="$work/prefix with space"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"
for program in bin/pagevine-pack bin/pagevine-reg bin/pagevine-regshell lib/pagevine/pagevine-sfx; do
  [ -x "$prefix/$program" ] || fail "$program is not installed"
done
# The CMake package (tests/e2e/cmake_package.sh tests what it does).
for file in PagevineSetupConfig.cmake PagevineSetupConfigVersion.cmake PagevineSetupFunctions.cmake; do
  [ -f "$prefix/share/cmake/PagevineSetup/$file" ] || fail "share/cmake/PagevineSetup/$file is not installed"
done
[ ! -e "$prefix/bin/pagevine-sfx" ] || fail "the installer program is installed as a command"
# The registry's fault seams (stop or fail after the Nth write) and the
# platform calls' (fail the Nth call) are the test build's alone: no installed
# program reads, or even names, their variables.
for program in bin/pagevine-pack bin/pagevine-reg bin/pagevine-regshell lib/pagevine/pagevine-sfx; do
  if grep -aqE 'PAGEVINE_REGISTRY_((STOP|FAIL)_AFTER|SIGNAL_AT)' "$prefix/$program"; then
    fail "$program carries a registry fault seam"
  fi
  if grep -aqE 'PAGEVINE_PLATFORM_FAULT' "$prefix/$program"; then
    fail "$program carries the platform calls' fault seam"
  fi
done
find "$prefix" -name '*test*' -o -name '*writer*' | grep -q . && fail "test programs are installed: $(find "$prefix" -name '*test*' -o -name '*writer*')"

mkdir "$work/payload"
printf '#!/bin/sh\necho ran >"%s/setup-ran"\n' "$work" >"$work/payload/setup.exe"
head -c 50000 /dev/urandom >"$work/payload/data.bin"
# From another folder, through a link on PATH: the stub is found from the
# program's own path, not the current folder or the link's.
mkdir "$work/elsewhere" "$work/path"
ln -s "$prefix/bin/pagevine-pack" "$work/path/pagevine-pack"
(cd "$work/elsewhere" && PATH="$work/path:$PATH" pagevine-pack create -o "$work/installed.run" \
  "$work/payload/setup.exe" "$work/payload/data.bin") || fail "the installed packer cannot pack without --stub"
"$build/bin/pagevine-pack" create --stub "$build/bin/pagevine-sfx-min" -o "$work/built.run" \
  "$work/payload/setup.exe" "$work/payload/data.bin"
cmp -s "$work/installed.run" "$work/built.run" || fail "the installed packer's installer differs from the build's"
"$prefix/bin/pagevine-pack" verify "$work/installed.run" >/dev/null || fail "the installed packer's installer is not sound"
mkdir -m 700 "$work/tmp" "$work/run"
TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/run" "$work/installed.run" </dev/null >"$work/run.out" 2>&1 ||
  fail "the installer made by the installed packer failed: $(cat "$work/run.out")"
[ -f "$work/setup-ran" ] || fail "the installer made by the installed packer did not run setup.exe: $(cat "$work/run.out")"
[ ! -e "$work/tmp/Pagevine10" ] || fail "the installer left its folder behind"

# The shipped Windows installer program, carried as data when the build was
# given one (PV_SHIPPED_WINDOWS_STUB): --windows finds it from the packer's
# path, and names are stored in the code page asked for.
windows_stub="$build/share/pagevine-setup/pagevine-sfx-win32.exe"
installed_windows_stub="$prefix/share/pagevine-setup/pagevine-sfx-win32.exe"
name="Read me – Übersicht ä.txt"
cp "$work/payload/data.bin" "$work/payload/$name"
if [ -f "$windows_stub" ]; then
  cmp -s "$windows_stub" "$installed_windows_stub" || fail "the Windows installer program is not installed as $installed_windows_stub"
  # A Windows installer runs a Windows setup.exe: any Windows program does.
  mkdir -p "$work/windows" && cp "$windows_stub" "$work/windows/setup.exe"
  (cd "$work/elsewhere" && LC_ALL=C.UTF-8 PATH="$work/path:$PATH" pagevine-pack create --windows --code-page 1252 \
    -o "$work/installed.exe" "$work/windows/setup.exe" "$work/payload/$name") ||
    fail "the installed packer cannot pack with --windows"
  LC_ALL=C.UTF-8 "$build/bin/pagevine-pack" create --stub "$windows_stub" --code-page 1252 -o "$work/built.exe" \
    "$work/windows/setup.exe" "$work/payload/$name"
  cmp -s "$work/installed.exe" "$work/built.exe" || fail "the installed packer's Windows installer differs from the build's"
  LC_ALL=C.UTF-8 "$prefix/bin/pagevine-pack" list --code-page 1252 "$work/installed.exe" | grep -qF "  $name" ||
    fail "the installed packer does not list $name"
else
  echo "this build carries no Windows installer program (PV_SHIPPED_WINDOWS_STUB): --windows must say so"
  [ ! -e "$installed_windows_stub" ] || fail "$installed_windows_stub is installed from nowhere"
  if "$prefix/bin/pagevine-pack" create --windows -o "$work/none.exe" "$work/payload/setup.exe" 2>"$work/none.err"; then
    fail "the packer packed with --windows and no Windows installer program"
  fi
  grep -qF "no Windows installer program at $installed_windows_stub" "$work/none.err" ||
    fail "--windows does not name where it looked: $(cat "$work/none.err")"
fi
rm "$work/payload/$name"

# Without the installed stub the packer says where it looked.
mv "$prefix/lib/pagevine/pagevine-sfx" "$work/moved-sfx"
if "$prefix/bin/pagevine-pack" create -o "$work/none.run" "$work/payload/setup.exe" 2>"$work/none.err"; then
  fail "the packer packed without a stub"
fi
grep -q 'pagevine-sfx' "$work/none.err" || fail "the missing stub is not named: $(cat "$work/none.err")"

finish "installed tools" "sound"
