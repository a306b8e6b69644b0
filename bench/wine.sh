#!/usr/bin/env bash
# The Windows installer under Wine: against NSIS, or against an older build
# of itself.
#
#   bench/wine.sh          this tree's installers against NSIS's on the big
#                          and the small-files payloads: the x86_64 program
#                          and NSIS's amd64 stub under wine64, the shipped
#                          i686 program and NSIS's x86 stub under the 32-bit
#                          Wine loader run by qemu (as scripts/test.d/60-wine32.sh);
#                          NSIS's installer sizes with zlib, bzip2 and lzma,
#                          solid and not. bench/run.sh runs it (WINE=0 skips
#                          it) and writes the tables; alone it writes its
#                          raw figures to bench/work/wine-peers/.
#     SIZE=96 SMALL=2000   the payloads (MiB; number of small files, 0: none)
#     REPS=5 WINE32=1      runs of each; WINE32=0 leaves out the 32-bit set-up
#   BASE=<git revision> bench/wine.sh       the x86_64 installer of this tree
#                          against one of an older revision, 96 MiB payload;
#                          writes bench/results/wine.md
#   PROGRAM=pagevine-sfx-min BASE=...       the size-optimised program installers
#                                           carry (default pagevine-sfx, Release)
#
# Wine's own start-up is in every run; the ratio of the medians is the figure.
set -euo pipefail
case "${1-}" in
  -h|--help) sed -n '2,26s/^# \{0,1\}//p' "$0"; exit 0 ;;
  "") ;;
  *) echo "bench/wine.sh takes no arguments (settings are environment variables; see --help)" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
SIZE=${SIZE:-96}
SMALL=${SMALL:-2000}
REPS=${REPS:-5}
WINE32=${WINE32:-1}
PROGRAM=${PROGRAM:-pagevine-sfx}

# measure TIMINGS PAYLOAD GROUP LABEL REP COMMAND...: one line in run.sh's format.
wine_measure() {
  local timings=$1 payload=$2 group=$3 label=$4 rep=$5
  shift 5
  if ! "$bench/measure" "$bench/time.out" timeout 600 "$@" >/dev/null 2>"$bench/stderr.out"; then
    echo "wine-bench: failed: $label ($payload)" >&2
    cat "$bench/stderr.out" >&2
    exit 1
  fi
  printf '%s\t%s\t%s\t%s\t%s\t0\n' "$payload" "$group" "$label" "$rep" "$(tail -n 1 "$bench/time.out" | tr ' ' '\t')" \
    >> "$timings"
}

# nsis_script TARGET COMPRESSOR OUT FILE...: a silent NSIS installer that
# does what ours does: unpack into the temporary folder, run setup.exe, wait,
# remove the files.
nsis_script() {
  local target=$1 compressor=$2 out=$3
  shift 3
  echo "Target $target"
  echo "SetCompressor $compressor"
  echo 'Name "Pagevine bench"'
  echo "OutFile \"$out\""
  echo 'SilentInstall silent'
  echo 'RequestExecutionLevel user'
  echo 'Section'
  echo '  SetOutPath "$TEMP\NsisBench"'
  for file in "$@"; do echo "  File \"$file\""; done
  echo "  ExecWait '\"\$TEMP\\NsisBench\\setup.exe\"'"
  echo '  SetOutPath "$TEMP"'
  echo '  RMDir /r "$TEMP\NsisBench"'
  echo 'SectionEnd'
}

# wine_payload ID SOURCE_DIR SETUP_EXE: the payload with a Windows setup.exe
# that does nothing in place of the script; the list of its files in
# ID.files.
wine_payload() {
  local id=$1 source=$2 setup=$3 dir="$bench/payload-$1"
  rm -rf "$dir" && mkdir -p "$dir"
  cp -l "$source"/* "$dir/" 2>/dev/null || cp "$source"/* "$dir/"
  rm -f "$dir/setup.exe" && cp "$setup" "$dir/setup.exe"
  (cd "$dir" && { echo setup.exe; ls | grep -vx setup.exe | LC_ALL=C sort; }) > "$bench/$id.files"
}

# run_set GROUP WINE ARCH_ID OURS NSIS_TARGET: interleaved runs of our
# installer and NSIS's (zlib, its default) on every payload, in the prefix
# set up by the caller.
run_set() {
  local group=$1 wine_program=$2 arch=$3 ours=$4 target=$5
  local win_temp unix_temp payload id
  win_temp=$("$wine_program" cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r\n')
  unix_temp=$("$wine_program" winepath -u "$win_temp" 2>/dev/null | tr -d '\r\n')
  for payload in "${payloads[@]}"; do
    id=${payload%%|*}
    mapfile -t files < "$bench/$id-$arch.files"
    (cd "$bench/payload-$id-$arch" && "$pack" create --stub "$ours" -o "$bench/$id-$arch-pagevine.exe" "${files[@]}")
    nsis_script "$target" zlib "$bench/$id-$arch-nsis.exe" "${files[@]/#/$bench/payload-$id-$arch/}" > "$bench/$id-$arch.nsi"
    makensis -V1 "$bench/$id-$arch.nsi" >/dev/null
  done
  for rep in $(seq "$REPS"); do
    for payload in "${payloads[@]}"; do
      id=${payload%%|*}
      echo "wine-bench: $group, ${payload#*|}, round $rep/$REPS" >&2
      wine_measure "$timings" "${payload#*|}" "$group" "pagevine-sfx" "$rep" "$wine_program" "$bench/$id-$arch-pagevine.exe"
      # Under Wine the emptied folder can outlive the run (setup.exe's
      # current folder is still held when it is removed).
      if [ -e "$unix_temp/Pagevine10" ]; then
        rmdir "$unix_temp/Pagevine10" || { echo "wine-bench: pagevine-sfx left files behind" >&2; exit 1; }
      fi
      wine_measure "$timings" "${payload#*|}" "$group" "NSIS (zlib)" "$rep" "$wine_program" "$bench/$id-$arch-nsis.exe"
      if [ -e "$unix_temp/NsisBench" ]; then
        rmdir "$unix_temp/NsisBench" || { echo "wine-bench: NSIS left files behind" >&2; exit 1; }
      fi
    done
  done
}

# The 32-bit set-up, inside the private mount namespace that wine.sh enters
# again for it.
if [ -n "${PV_WINE32_NAMESPACE:-}" ]; then
  bench=$PV_WINE_BENCH
  IFS=';' read -r -a payloads <<< "$PV_WINE_PAYLOADS"
  pack=$PV_WINE_PACK
  timings="$bench/timings.tsv"
  source scripts/windows/wine32.sh
  source scripts/windows/wine-env.sh
  wine=/usr/lib/wine/wine
  wine32_loader "$bench/wine32-loader"
  fresh_wine_prefix "$bench/prefix32" "$bench/scratch32"
  run_set wine32 "$wine" i686 "$root/build-bench-win32/bin/pagevine-sfx-min.exe" x86-unicode
  exit 0
fi

if [ -z "${BASE:-}" ]; then
  bench=${BENCH_WORK:-$root/bench/work}/wine-peers
  mkdir -p "$bench"
  timings="$bench/timings.tsv" && : > "$timings"
  sizes="$bench/sizes.tsv" && : > "$sizes"
  scripts/install-deps.sh bench windows
  source scripts/windows/wine-env.sh
  source scripts/windows/wine32.sh
  [ "$WINE32" = 0 ] || ! wine32_loader_missing || exit 1
  echo "wine-bench: building the Windows installer programs and a Release packer" >&2
  for preset in win32 win64; do
    [ -f "build-bench-$preset/CMakeCache.txt" ] ||
      cmake --preset "$preset" -B "build-bench-$preset" -DCMAKE_BUILD_TYPE=Release -DPV_BUILD_TESTS=OFF >/dev/null
    cmake --build "build-bench-$preset" -j2 --target pagevine-sfx-min >/dev/null
  done
  cmake --preset bench >/dev/null
  cmake --build --preset bench --target pagevine-pack >/dev/null
  pack="$root/build-bench/bin/pagevine-pack"
  c++ -O2 -std=c++17 -o "$bench/make_payload" bench/make_payload.cpp
  c++ -O2 -std=c++17 -o "$bench/measure" bench/measure.cpp
  for arch in i686 x86_64; do
    echo 'int main(void) { return 0; }' | "$arch-w64-mingw32-gcc" -x c - -o "$bench/setup-$arch.exe"
  done
  # id|the payload's name in the tables
  payloads=()
  [ "$SIZE" = 0 ] || payloads+=("big|$SIZE MiB")
  [ "$SMALL" = 0 ] || payloads+=("small|$SMALL files")
  for payload in "${payloads[@]}"; do
    id=${payload%%|*}
    source_dir="$bench/source-$id" && rm -rf "$source_dir" && mkdir -p "$source_dir"
    if [ "$id" = big ]; then "$bench/make_payload" "$source_dir" $((SIZE << 20))
    else "$bench/make_payload" --small "$source_dir" "$SMALL"; fi
    for arch in i686 x86_64; do wine_payload "$id-$arch" "$source_dir" "$bench/setup-$arch.exe"; done
    # Sizes of the 32-bit installers, the shipped kind: ours (its default
    # and zlib level 6) and NSIS's with each of its compressors.
    mapfile -t files < "$bench/$id-i686.files"
    dir="$bench/payload-$id-i686"
    (cd "$dir" && "$pack" create --stub "$root/build-bench-win32/bin/pagevine-sfx-min.exe" -o "$bench/size.exe" "${files[@]}")
    printf '%s\t%s\t%s\n' "${payload#*|}" "pagevine-sfx (default)" "$(stat -c %s "$bench/size.exe")" >> "$sizes"
    (cd "$dir" && "$pack" create --level 6 --stub "$root/build-bench-win32/bin/pagevine-sfx-min.exe" -o "$bench/size.exe" "${files[@]}")
    printf '%s\t%s\t%s\n' "${payload#*|}" "pagevine-sfx (--level 6)" "$(stat -c %s "$bench/size.exe")" >> "$sizes"
    for compressor in zlib "/SOLID zlib" bzip2 "/SOLID bzip2" lzma "/SOLID lzma"; do
      echo "wine-bench: NSIS $compressor, ${payload#*|}" >&2
      nsis_script x86-unicode "$compressor" "$bench/size.exe" "${files[@]/#/$dir/}" > "$bench/size.nsi"
      makensis -V1 "$bench/size.nsi" >/dev/null
      label="NSIS ($compressor)" && label=${label/\/SOLID /solid }
      printf '%s\t%s\t%s\n' "${payload#*|}" "$label" "$(stat -c %s "$bench/size.exe")" >> "$sizes"
    done
    rm -f "$bench/size.exe" "$bench/size.nsi"
  done

  fresh_wine_prefix "$bench/prefix64" "$bench/scratch64"
  run_set wine64 "$wine" x86_64 "$root/build-bench-win64/bin/pagevine-sfx-min.exe" amd64-unicode
  "$wineserver" -k 2>/dev/null || true
  if [ "$WINE32" != 0 ]; then
    echo "wine-bench: the 32-bit set-up (Wine's i386 loader under qemu)" >&2
    export PV_WINE_BENCH=$bench PV_WINE_PACK=$pack PV_WINE_PAYLOADS REPS
    PV_WINE_PAYLOADS=$(IFS=';'; echo "${payloads[*]}")
    wine32_namespace "$0"
  fi
  echo "wine-bench: raw figures in $bench (timings.tsv, sizes.tsv)" >&2
  exit 0
fi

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
