#!/usr/bin/env bash
# The Windows installer (x86_64 build, the one Wine runs here) against an
# older build of it, on the same payload, runs interleaved under Wine.
# Writes bench/results/wine.md.
#
#   BASE=<git revision> bench/wine.sh       SIZE=96 (MiB) and REPS=5 by default
#   PROGRAM=pagevine-sfx-min BASE=...       the size-optimised program installers
#                                           carry (default pagevine-sfx, Release)
#
# Wine's own start-up is in every run; the ratio of the medians is the figure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
BASE=${BASE:?"BASE=<git revision of the older build>"}
SIZE=${SIZE:-96}
REPS=${REPS:-5}
PROGRAM=${PROGRAM:-pagevine-sfx}
work="$root/bench/work/wine"
results="$root/bench/results"
mkdir -p "$work" "$results"

scripts/install-deps.sh bench windows
source scripts/windows/wine-env.sh

# An older tree may have no presets: both are configured the same way by hand.
build_installer() {  # SOURCE_DIR BUILD_DIR
  cmake -S "$1" -B "$2" -DCMAKE_TOOLCHAIN_FILE="$1/cmake/toolchain-mingw-x86_64.cmake" -DPV_BUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$2" -j2 --target "$PROGRAM" >/dev/null
}
echo "wine-bench: building this tree and $BASE for x86_64 Windows" >&2
rm -rf "$work/base-src" && mkdir -p "$work/base-src"
git archive "$BASE" | tar -x -C "$work/base-src"
build_installer "$work/base-src" "$work/build-base"
build_installer "$root" "$work/build-new"
cmake --preset bench >/dev/null
cmake --build --preset bench --target pagevine-pack >/dev/null
c++ -O2 -std=c++17 -o "$work/make_payload" bench/make_payload.cpp
c++ -O2 -std=c++17 -o "$work/measure" bench/measure.cpp

payload="$work/payload-$SIZE"
rm -rf "$payload" && mkdir -p "$payload"
"$work/make_payload" "$payload" $((SIZE << 20))
# A Windows setup.exe that does nothing, in place of the script.
echo 'int main(void) { return 0; }' | x86_64-w64-mingw32-gcc -x c - -o "$payload/setup.exe"
files=(setup.exe manual.txt program.dll media.cab)
for which in base new; do
  (cd "$payload" && "$root/build-bench/bin/pagevine-pack" create --stub "$work/build-$which/bin/$PROGRAM.exe" \
    -o "$work/$which.exe" "${files[@]}")
done

bench_work=$work
fresh_wine_prefix "$work/prefix" "$work/scratch"  # sets work to its scratch folder
work=$bench_work
win_temp=$("$wine" cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r\n')
unix_temp=$("$wine" winepath -u "$win_temp" 2>/dev/null | tr -d '\r\n')
timings="$work/timings.tsv"
: > "$timings"
for rep in $(seq "$REPS"); do
  for which in base new; do
    echo "wine-bench: $which, round $rep/$REPS" >&2
    "$work/measure" "$work/time.out" timeout 300 "$wine" "$work/$which.exe" >/dev/null 2>"$work/stderr.out"
    # Under Wine the emptied folder can outlive the run (setup.exe's current
    # folder is still held when it is removed); every run starts without it.
    if [ -e "$unix_temp/Pagevine10" ]; then
      rmdir "$unix_temp/Pagevine10" || { echo "wine-bench: $which left files behind" >&2; exit 1; }
    fi
    printf '%s\t%s\n' "$which" "$(tail -n 1 "$work/time.out")" >> "$timings"
  done
done

python3 - "$timings" "$results/wine.md" "$BASE" "$(git rev-parse --short HEAD)" "$SIZE" "$REPS" "$PROGRAM" <<'PY'
import statistics, sys
timings, out, base, head, size, reps, program = sys.argv[1:]
walls = {}
for line in open(timings):
    which, rest = line.rstrip("\n").split("\t")
    walls.setdefault(which, []).append(float(rest.split()[0]))
b, n = statistics.median(walls["base"]), statistics.median(walls["new"])
text = ["# The Windows installer under Wine", "",
        "%s.exe, x86_64 builds, %s MiB benchmark payload, %s runs each, interleaved; wall time with Wine's start-up." % (program, size, reps), "",
        "| build | median wall s |", "|---|---:|",
        "| %s (before) | %.3f |" % (base, b), "| %s | %.3f |" % (head, n), "",
        "New / before: %.2f" % (n / b), ""]
open(out, "w").write("\n".join(text))
print("\n".join(text))
PY
