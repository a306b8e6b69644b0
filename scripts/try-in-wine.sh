#!/usr/bin/env bash
# Runs a Windows installer under Wine and tells what it did.
set -euo pipefail
scripts=$(cd "$(dirname "$0")" && pwd)
source "$scripts/windows/wine32.sh"

usage() {
  cat <<USAGE
usage: scripts/try-in-wine.sh [--64] [--prefix FOLDER] INSTALLER.exe

Runs INSTALLER.exe under Wine, then prints the text of any message box it
showed, the program it started (its setup.exe) and the folder it unpacked
into, the files that appeared or changed (in size or time) in the Wine
prefix's drive C:, and its exit code. The environment goes to the installer
and its setup.exe as it is: without DISPLAY a message box returns at once,
with one it waits for a click.

A 32-bit installer (the shipped one, the default) runs under Wine's 32-bit
loader, which qemu-i386 runs, as the tests do: inside a private mount
namespace a copy of /usr/lib/wine whose \`wine\` starts qemu is put over the
original; nothing changes outside it.

  --64             a 64-bit installer: Wine's 64-bit loader, no qemu
  --prefix FOLDER  the Wine prefix to use, made when missing (default:
                   \${XDG_CACHE_HOME:-~/.cache}/pagevine/wine-prefix/win32 or
                   win64); its relay trace is limited to the calls shown
  -h, --help       this text

Exit code: the installer's (it ends with 0, also after a failure it showed in
a message box), 1 when it could not be run, 2 for bad usage. Installs
nothing: what is missing is named with the command that installs it.
USAGE
}

say() { echo "try-in-wine: $*"; }
die() {
  echo "try-in-wine: $*" >&2
  exit 1
}

wineserver=/usr/lib/wine/wineserver
bits=32
prefix=""
installer=""
while [ $# -gt 0 ]; do
  case $1 in
    -h | --help) usage; exit 0 ;;
    --64) bits=64 ;;
    --prefix)
      [ $# -ge 2 ] || { echo "try-in-wine: --prefix needs a folder" >&2; exit 2; }
      prefix=$2
      shift ;;
    --prefix=*) prefix=${1#--prefix=} ;;
    --) shift; break ;;
    -*) echo "try-in-wine: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done
[ $# -eq 1 ] || { usage >&2; exit 2; }
installer=$1

# Runs the installer under the Wine of $bits bits in $prefix and reports.
run_in_wine() {
  local wine status=0 changed
  if [ "$bits" == 32 ]; then
    wine=/usr/lib/wine/wine
    wine32_loader "$PV_WINE32_LOADER"
  else
    wine=/usr/lib/wine/wine64
  fi
  export WINEPREFIX=$prefix WINEDLLOVERRIDES="mscoree,mshtml="
  work=$(mktemp -d)
  trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$work"' EXIT

  say "Wine prefix $WINEPREFIX ($bits-bit)"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    say "making the prefix (a minute or more under qemu)"
    WINEDEBUG=-all "$wine" wineboot -i >"$work/wineboot.out" 2>&1 ||
      die "Wine could not make the prefix: $(tr -d '\r' <"$work/wineboot.out")"
  fi
  # The relay trace shows the arguments of just these calls; without the
  # limit it would hold every call and take minutes.
  WINEDEBUG=-all "$wine" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ \
    /d 'user32.MessageBoxA;kernel32.CreateProcessA' /f >/dev/null 2>&1 ||
    die "cannot limit the relay trace in $WINEPREFIX"

  # Everything under drive C: with size and time, to tell what the run left.
  snapshot() { (cd "$WINEPREFIX/drive_c" && find . -mindepth 1 -type f -printf '%p %s %T@\n' | sort); }
  snapshot >"$work/before"

  say "running $installer"
  WINEDEBUG=-all,+relay "$wine" "$installer" 2>"$work/trace" || status=$?
  # The installer waits for its setup.exe; what setup.exe started may still run.
  "$wineserver" -w
  snapshot >"$work/after"

  # The program started is the setup.exe it unpacked, in the folder it unpacked into.
  python3 "$scripts/windows/relay_report.py" "$work/trace" | sed 's/^/try-in-wine: /'
  changed=$(comm -13 "$work/before" "$work/after" | sed -E 's/ [0-9]+ [0-9.]+$//; s|^\./||')
  if [ -z "$changed" ]; then
    say "files new or changed under $WINEPREFIX/drive_c: none"
  else
    say "files new or changed under $WINEPREFIX/drive_c:"
    sed 's/^/    /' <<<"$changed"
  fi
  say "exit code $status"
  return "$status"
}

if [ -z "${PV_WINE32_NAMESPACE:-}" ]; then
  [ -f "$installer" ] || die "no installer file $installer"
  if [ "$bits" == 32 ]; then
    missing=$(wine32_missing_packages)
  else
    missing=$([ -x /usr/lib/wine/wine64 ] || echo wine64)
  fi
  command -v python3 >/dev/null || missing+=$'\npython3'
  missing=$(sed '/^$/d' <<<"$missing" | tr '\n' ' ')
  if [ -n "$missing" ]; then
    die "missing ${missing}(Debian packages); install them with: sudo $scripts/install-deps.sh windows"
  fi
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/pagevine
  mkdir -p -m 700 "$cache"
  [ -n "$prefix" ] || prefix=$cache/wine-prefix/win$bits
  mkdir -p -m 700 "$prefix"
  # Wine takes only a prefix of the user's own.
  [ -O "$prefix" ] || die "the prefix $prefix is not yours; Wine refuses it"
  args=(--prefix "$(cd "$prefix" && pwd)" -- "$(cd "$(dirname "$installer")" && pwd)/$(basename "$installer")")
  if [ "$bits" == 64 ]; then
    prefix=${args[1]} installer=${args[3]}
    run_in_wine
    exit
  fi
  # A copy of its own: another run's namespace may have one bound in place.
  loader=$(mktemp -d "$cache/wine32-loader.XXXXXX")
  trap 'rm -rf "$loader"' EXIT
  PV_WINE32_LOADER=$loader wine32_namespace "$0" "${args[@]}"
  exit
fi
run_in_wine

