#!/usr/bin/env bash
# Instruction and system call counts of the Linux installer, this tree's
# against an older revision's, on the big and the small-files payloads:
# repeatable on a loaded machine, where wall times are not.
#
#   BASE=<git revision> bench/profile.sh    SIZE=96 (MiB) SMALL=2000 by default
#
# Both programs (the packer's default, pagevine-sfx-min) are packed by this
# tree's packer at --level 6 in front of the same files, and run with and
# without ISA-L (zlib: hidden as in bench/run.sh) under callgrind, then under
# strace -c. Each run gets a /tmp of its own in a private mount namespace, so
# that another installer running on the machine holds no lock it needs.
# Writes bench/work/profile/summary.tsv; the callgrind files stay beside it.
set -euo pipefail
case "${1-}" in
  -h|--help) sed -n '2,14s/^# \{0,1\}//p' "$0"; exit 0 ;;
  "") ;;
  *) echo "bench/profile.sh takes no arguments (settings are environment variables; see --help)" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
BASE=${BASE:?"BASE=<git revision of the older build>"}
SIZE=${SIZE:-96}
SMALL=${SMALL:-2000}
work="$root/bench/work/profile"
mkdir -p "$work"
command -v valgrind >/dev/null && command -v strace >/dev/null || { echo "profile: needs valgrind and strace" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "profile: run as root (a private /tmp for each run)" >&2; exit 1; }

cmake --preset bench >/dev/null
cmake --build --preset bench --target pagevine-sfx pagevine-pack >/dev/null
if [ ! -x "$work/build-base/bin/pagevine-sfx-min" ]; then
  echo "profile: building $BASE" >&2
  rm -rf "$work/base-src" && mkdir -p "$work/base-src"
  git archive "$BASE" | tar -x -C "$work/base-src"
  cmake -S "$work/base-src" -B "$work/build-base" -DCMAKE_BUILD_TYPE=Release -DPV_BUILD_TESTS=OFF >/dev/null
  cmake --build "$work/build-base" -j2 --target pagevine-sfx pagevine-sfx-min >/dev/null
fi
c++ -O2 -std=c++17 -o "$work/make_payload" bench/make_payload.cpp
# Under valgrind /proc/self/exe is the tool; the installer reads only the
# file that runs.
c++ -O2 -shared -fPIC -o "$work/own_exe_shim.so" bench/own_exe_shim.cpp -ldl
mkdir -p "$work/no-isal"
c++ -O2 -shared -fPIC -o "$work/no-isal/libisal.so.2" tests/support/no_isal.cpp

for payload in big small; do
  dir="$work/payload-$payload"
  if [ ! -f "$dir/.complete" ]; then
    rm -rf "$dir" && mkdir -p "$dir"
    if [ "$payload" = big ]; then "$work/make_payload" "$dir" $((SIZE << 20)); else "$work/make_payload" --small "$dir" "$SMALL"; fi
    chmod +x "$dir/setup.exe" && touch "$dir/.complete"
  fi
  mapfile -t files < <(cd "$dir" && { echo setup.exe; ls | grep -vx setup.exe | LC_ALL=C sort; })
  for which in base new; do
    program="$root/build-bench/bin/pagevine-sfx-min"
    [ "$which" = base ] && program="$work/build-base/bin/pagevine-sfx-min"
    (cd "$dir" && "$root/build-bench/bin/pagevine-pack" create --level 6 --stub "$program" -o "$work/$payload-$which.sfx" "${files[@]}")
  done
done

# private COMMAND...: in a mount namespace of its own, with an empty /tmp.
private() {
  rm -rf "$work/tmp" "$work/unpack" && mkdir -p "$work/tmp" "$work/unpack" && chmod 1777 "$work/tmp"
  unshare --mount --propagation private sh -c 'mount --bind "$0" /tmp && exec "$@"' "$work/tmp" "$@"
}

summary="$work/summary.tsv"
printf 'payload\tinflater\tbuild\tinstructions\tsystem calls\n' > "$summary"
for payload in big small; do
  for inflater in isal zlib; do
    library=""
    [ "$inflater" = zlib ] && library="$work/no-isal"
    for which in base new; do
      installer="$work/$payload-$which.sfx"
      out="$work/callgrind-$payload-$inflater-$which.out"
      echo "profile: $payload payload, $inflater, $which" >&2
      private env LD_LIBRARY_PATH="$library" LD_PRELOAD="$work/own_exe_shim.so" PV_OWN_EXE="$installer" \
        TMPDIR="$work/unpack" valgrind --tool=callgrind --callgrind-out-file="$out" "$installer" 2>"$work/valgrind.log"
      if grep -v '^==' "$work/valgrind.log" | grep -q .; then
        echo "profile: the installer failed under valgrind:" >&2; cat "$work/valgrind.log" >&2; exit 1
      fi
      instructions=$(sed -n 's/^summary: //p' "$out")
      private env LD_LIBRARY_PATH="$library" TMPDIR="$work/unpack" strace -f -c -o "$work/strace-$payload-$inflater-$which.txt" "$installer"
      calls=$(awk '$NF == "total" {print $4}' "$work/strace-$payload-$inflater-$which.txt")
      printf '%s\t%s\t%s\t%s\t%s\n' "$payload" "$inflater" "$which" "$instructions" "$calls" >> "$summary"
    done
  done
done
column -t -s $'\t' "$summary"
echo "profile: callgrind_annotate $work/callgrind-*.out attributes them (the programs are stripped; a RelWithDebInfo build's pagevine-sfx given as --stub names the functions)" >&2
