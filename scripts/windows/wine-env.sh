# Sourced by the Wine stages: the Wine programs, the environment for running
# without a display, the failure helpers, and a fresh prefix.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
bin=build-win64/bin

# Without a display a message box cannot wait for a click; with one it would.
unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
expect_eq() {  # what, actual, expected
  [ "$2" == "$3" ] || fail "$1: got [$2], wanted [$3]"
}

# fresh_wine_prefix PREFIX WORK: an initialised prefix and an empty work
# folder; one server for the whole stage, so each run skips Wine's start-up.
fresh_wine_prefix() {
  export WINEPREFIX=$1
  work=$2
  echo "-- a fresh Wine prefix"
  rm -rf "$WINEPREFIX" "$work"
  mkdir -p "$WINEPREFIX" "$work"
  "$wineserver" -p
  trap '"$wineserver" -k 2>/dev/null || true' EXIT
  "$wine" wineboot -i >/dev/null 2>&1
}
