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
  --prefix FOLDER  the Wine prefix to use, made when missing or empty (default:
                   \${XDG_CACHE_HOME:-~/.cache}/pagevine/wine-prefix/win32 or
                   win64); its relay trace is limited to the calls shown
  -h, --help       this text

Only a Windows program (MZ and PE headers) is run: Wine would run a Linux
program directly on this machine. A folder given to --prefix must be empty,
a Wine prefix already, or one this script used before. Two runs on one prefix
take turns: the second waits for the first, and says so. The prefix's relay
setting (HKCU\\Software\\Wine\\Debug RelayInclude) is set for the run and
put back as it was afterwards. On TERM, INT or HUP the installer and what it
started are stopped.

Exit code: the installer's (it ends with 0, also after a failure it showed in
a message box), 125 when it could not be run, 2 for bad usage, 128 and the
signal's number when stopped by a signal. Installs nothing: what is missing
is named with the command that installs it.
USAGE
}

say() { echo "try-in-wine: $*"; }
# The exit code of a run that could not be made, apart from any installer's.
cannot_run=125
die() {
  echo "try-in-wine: $*" >&2
  exit "$cannot_run"
}
usage_error() {
  echo "try-in-wine: $*" >&2
  exit 2
}

wineserver=/usr/lib/wine/wineserver
# The file in a prefix that this script locks while a run uses the prefix;
# its presence also marks the folder as one this script has used.
lock_name=.pagevine-try-in-wine.lock
relay_key='HKCU\Software\Wine\Debug'
bits=32
prefix=""
installer=""
while [ $# -gt 0 ]; do
  case $1 in
    -h | --help) usage; exit 0 ;;
    --64) bits=64 ;;
    --prefix)
      [ $# -ge 2 ] || usage_error "--prefix needs a folder"
      prefix=$2
      shift ;;
    --prefix=*) prefix=${1#--prefix=} ;;
    --) shift; break ;;
    -*) usage_error "unknown option $1 (see --help)" ;;
    *) break ;;
  esac
  shift
done
[ $# -eq 1 ] || { usage >&2; exit 2; }
installer=$1

# What FILE is when it is no Windows program (nothing when it is one): Wine
# runs an ELF program or a script directly, outside Windows and as this user.
not_a_windows_program() {
  local magic offset
  magic=$(head -c 4 -- "$1" | od -An -tx1 | tr -d ' \n')
  case $magic in
    7f454c46) echo "a Linux program (ELF)"; return ;;
    2321*) echo "a script (#!)"; return ;;
    4d5a*) ;;
    *) echo "no Windows program (no MZ header)"; return ;;
  esac
  offset=$(od -An -tu4 -j 60 -N 4 -- "$1" 2>/dev/null | tr -d ' \n')
  [ -n "$offset" ] && [ "$(od -An -tx1 -j "$offset" -N 4 -- "$1" 2>/dev/null | tr -d ' \n')" == 50450000 ] ||
    echo "no Windows program (an MZ header without a PE header)"
}

# relay_value WINE: the type and value (TYPE|VALUE) of the prefix's
# RelayInclude, nothing when it has none.
relay_value() {
  WINEDEBUG=-all "$1" reg query 9>&- "$relay_key" /v RelayInclude 2>/dev/null | tr -d '\r' |
    sed -nE 's/^ +RelayInclude +(REG_[A-Z_]+)( {4}(.*))?$/\1|\3/p'  || true
}

# restore_relay WINE: RelayInclude as it was before the run.
restore_relay() {
  [ -n "${relay_set:-}" ] || return 0
  relay_set=""
  if [ -z "$relay_before" ]; then
    WINEDEBUG=-all "$1" reg delete "$relay_key" /v RelayInclude /f >/dev/null 2>&1 9>&-
  else
    WINEDEBUG=-all "$1" reg add "$relay_key" /v RelayInclude /t "${relay_before%%|*}" \
      /d "${relay_before#*|}" /f >/dev/null 2>&1 9>&-
  fi || echo "try-in-wine: could not put back RelayInclude in $WINEPREFIX" >&2
}

# Runs the installer under the Wine of $bits bits in $prefix and reports.
wine=""
run_in_wine() {
  local status=0 changed child
  if [ "$bits" == 32 ]; then
    wine=/usr/lib/wine/wine
    wine32_loader "$PV_WINE32_LOADER"
  else
    wine=/usr/lib/wine/wine64
  fi
  export WINEPREFIX=$prefix WINEDLLOVERRIDES="mscoree,mshtml="
  work=$(mktemp -d)
  # The installer and all it started end with the run, also when it is stopped.
  trap '"$wineserver" -k 2>/dev/null || true; restore_relay "$wine"; "$wineserver" -k 2>/dev/null || true; rm -rf "$work"' EXIT
  trap 'exit 143' TERM
  trap 'exit 130' INT
  trap 'exit 129' HUP

  say "Wine prefix $WINEPREFIX ($bits-bit)"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    if [ "$bits" == 32 ]; then say "making the prefix (a minute or more under qemu)"; else say "making the prefix"; fi
    WINEDEBUG=-all "$wine" wineboot -i >"$work/wineboot.out" 2>&1 9>&- &
    wait $! || die "Wine could not make the prefix: $(tr -d '\r' <"$work/wineboot.out")"
  fi
  # The relay trace shows the arguments of just these calls; without the
  # limit it would hold every call and take minutes. The user's own setting
  # comes back at the end.
  relay_before=$(relay_value "$wine")
  relay_set=1
  WINEDEBUG=-all "$wine" reg add "$relay_key" /v RelayInclude /t REG_SZ \
    /d 'user32.MessageBoxA;kernel32.CreateProcessA' /f >/dev/null 2>&1 9>&- ||
    die "cannot limit the relay trace in $WINEPREFIX"

  # Everything under drive C: with size and time, to tell what the run left.
  snapshot() { (cd "$WINEPREFIX/drive_c" && find . -mindepth 1 -type f -printf '%p %s %T@\n' | sort); }
  snapshot >"$work/before"

  say "running $installer"
  # In the background, so that a signal is acted on at once.
  WINEDEBUG=-all,+relay "$wine" "$installer" 2>"$work/trace" 9>&- &
  child=$!
  wait "$child" || status=$?
  # The installer waits for its setup.exe; what setup.exe started may still run.
  "$wineserver" -w 9>&- &
  wait $!
  snapshot >"$work/after"
  restore_relay "$wine"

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

# The start time of process PID (field 22 of its stat), to tell it from a
# later process given the same number.
process_start() { local stat; stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1; awk '{ print $20 }' <<<"${stat##*) }"; }

# Removes the loader copies of runs that ended without removing theirs (a
# KILL): only folders of this script's naming whose pid file names a process
# that is gone.
remove_stale_loaders() {
  local copy pid start
  for copy in "$1"/wine32-loader.??????; do
    [ -d "$copy" ] && [ -f "$copy.pid" ] || continue
    read -r pid start <"$copy.pid" || true
    [[ $pid =~ ^[0-9]+$ ]] || continue
    [ "$(process_start "$pid")" == "$start" ] && continue
    say "removing the loader copy $copy of an earlier run that was stopped"
    rm -rf -- "$copy" "$copy.pid"
  done
}

# use_prefix FOLDER: refuses a folder that holds things of someone else's,
# then makes it and takes its lock, waiting for a run that has it.
use_prefix() {
  if [ -d "$1" ] && [ ! -f "$1/system.reg" ] && [ ! -e "$1/$lock_name" ] &&
      [ -n "$(find "$1" -mindepth 1 -maxdepth 1 -print -quit 2>/dev/null)" ]; then
    die "$1 is neither empty nor a Wine prefix; name an empty or a new folder with --prefix"
  fi
  mkdir -p -m 700 -- "$1" || die "cannot make the prefix folder $1"
  # Wine takes only a prefix of the user's own.
  [ -O "$1" ] || die "the prefix $1 is not yours; Wine refuses it"
  exec 9>>"$1/$lock_name" || die "cannot open the lock file $1/$lock_name"
  if ! flock -n 9; then
    say "waiting for another run on the prefix $1 to end"
    flock 9 || die "cannot lock $1/$lock_name"
  fi
}

# The 32-bit run: the script again inside its namespace, in a process group
# of its own that ends with this script, whether stopped by a signal
# (handled here) or killed (the parent-death signal).
run_in_namespace() {
  local command=(unshare --mount --propagation private) status=0 signal=""
  [ "$(id -u)" -eq 0 ] || command=(unshare --map-root-user --mount --propagation private)
  loader=$(mktemp -d "$cache/wine32-loader.XXXXXX") || die "cannot make a folder in $cache"
  echo "$$ $(process_start $$)" >"$loader.pid"
  trap 'rm -rf -- "$loader" "$loader.pid"' EXIT
  for signal in TERM INT HUP; do
    # shellcheck disable=SC2064 # the signal's name now
    trap "stop_namespace $signal" "$signal"
  done
  # The parent-death signal is set inside the namespace: making a user
  # namespace would clear it.
  PV_WINE32_NAMESPACE=1 PV_WINE32_LOADER=$loader setsid "${command[@]}" \
    setpriv --pdeathsig TERM bash "$0" "${args[@]}" &
  namespace=$!
  wait "$namespace" || status=$?
  if [ "$(head -c 4 /usr/lib/wine/wine | od -An -c | tr -d ' ')" != '177ELF' ]; then
    echo "try-in-wine: /usr/lib/wine/wine outside the namespace is no longer the loader" >&2
    exit "$cannot_run"
  fi
  exit "$status"
}

# stop_namespace SIGNAL: stops the run in the namespace, and what Wine
# started in the prefix, then ends with the signal's code.
stop_namespace() {
  local code
  code=$((128 + $(kill -l "$1")))
  say "stopping the run ($1)" >&2
  kill -TERM -- "-$namespace" 2>/dev/null || kill -TERM "$namespace" 2>/dev/null || true
  wait "$namespace" 2>/dev/null || true
  WINEPREFIX=${args[1]} "$wineserver" -k 2>/dev/null || true
  exit "$code"
}

if [ -z "${PV_WINE32_NAMESPACE:-}" ]; then
  [ -f "$installer" ] || die "no installer file $installer"
  [ -r "$installer" ] || die "cannot read $installer"
  what=$(not_a_windows_program "$installer")
  [ -z "$what" ] || die "$installer is $what; only a Windows program is run"
  if [ "$bits" == 32 ]; then
    missing=$(wine32_missing_packages)
  else
    missing=$([ -x /usr/lib/wine/wine64 ] || echo wine64)
  fi
  command -v python3 >/dev/null || missing+=$'\npython3'
  command -v flock >/dev/null || missing+=$'\nutil-linux'
  missing=$(sed '/^$/d' <<<"$missing" | sort -u | tr '\n' ' ')
  if [ -n "$missing" ]; then
    die "missing ${missing}(Debian packages); install them with: sudo $scripts/install-deps.sh windows"
  fi
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/pagevine
  mkdir -p -m 700 "$cache"
  [ -n "$prefix" ] || prefix=$cache/wine-prefix/win$bits
  use_prefix "$prefix"
  args=(--prefix "$(cd -- "$prefix" && pwd)" -- "$(cd -- "$(dirname -- "$installer")" && pwd)/$(basename -- "$installer")")
  if [ "$bits" == 64 ]; then
    prefix=${args[1]} installer=${args[3]}
    run_in_wine
    exit
  fi
  remove_stale_loaders "$cache"
  run_in_namespace
fi
run_in_wine
