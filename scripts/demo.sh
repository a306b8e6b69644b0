#!/usr/bin/env bash
# Builds the installer, its packing tool, the shell verb registrar and the
# registry tool, packs examples/payload into an installer, runs it, shows
# that a damaged copy is refused, and gives document types the viewer's verb
# in a registry of the demo's own.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== Installing build dependencies (if missing)"
scripts/install-deps.sh native

# The build's own output goes to a log, shown only when it fails.
log=build/demo-build.log
echo "== Building into build/ (log: $log)"
mkdir -p build
if ! { cmake --preset native &&
       cmake --build --preset native --target pagevine-sfx pagevine-pack pagevine-reg pagevine-regshell; } >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "demo: the build failed; its whole output is in $log" >&2
  exit 1
fi

work=build/demo
rm -rf "$work"
mkdir -p "$work/tmp"
installer="$work/pagevine-setup"

echo
echo "== Packing examples/payload into $installer"
build/bin/pagevine-pack create -o "$installer" examples/payload/*
build/bin/pagevine-pack list "$installer"
build/bin/pagevine-pack verify "$installer"

echo
echo "== Running the installer (temporary folder: $work/tmp)"
TMPDIR="$PWD/$work/tmp" "$installer"
echo "   installer exited with code $?"
if [ -z "$(ls -A "$work/tmp")" ]; then
  echo "   $work/tmp/Pagevine10 is gone again: everything it unpacked was removed."
else
  echo "   left behind in $work/tmp:" && ls -la "$work/tmp"
  exit 1
fi

echo
echo "== Running a copy with one byte changed"
cp "$installer" "$work/damaged"
printf 'X' | dd of="$work/damaged" bs=1 seek=1000 conv=notrunc status=none
TMPDIR="$PWD/$work/tmp" "$work/damaged"
echo "   the installer reported the damage above (its message box), created no folder"
[ -z "$(ls -A "$work/tmp")" ]

echo
echo "== The viewer's shell verb, in the registry $work/registry.sqlite3"
export PAGEVINE_REGISTRY="$PWD/$work/registry.sqlite3"
mkdir -p "$work/Pagevine Viewer"
printf 'viewer\n' > "$work/Pagevine Viewer/Pagevine.exe"
build/bin/pagevine-regshell viewer "$PWD/$work/Pagevine Viewer"
build/bin/pagevine-regshell set .abc=Pagevine.abc ".abd=Pagevine.abd:new:ABD Document"
build/bin/pagevine-regshell list
build/bin/pagevine-reg export 'HKEY_CLASSES_ROOT\Pagevine.abd'
build/bin/pagevine-regshell remove .abd
build/bin/pagevine-regshell list
build/bin/pagevine-regshell set
echo "   the verb is off every type again; the registry holds only the viewer's folder:"
build/bin/pagevine-reg export 'HKEY_LOCAL_MACHINE\Software\Pagevine'
echo
echo "Demo finished."
