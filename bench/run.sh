#!/usr/bin/env bash
# Benchmarks the installer against the tools a user would pick instead, and
# the packer against the usual compressors. Writes bench/results/.
#
#   bench/run.sh                 sizes 1, 96 and 512 MiB, 5 runs each (3 at 512)
#   SIZES="1 96" REPS=3 bench/run.sh
#   PACK_SIZES="96" bench/run.sh  sizes for the packer comparison (default "1 96")
#   STUBS=0 bench/run.sh         the installer's size from the benchmark build only
#
# The installer runs twice in every round: as on a system without ISA-L
# (zlib, all inside the program) and with the system's ISA-L.
#
# Every command runs REPS times, round-robin, so that a burst of load on the
# machine hits all of them alike; the tables give medians.
set -euo pipefail
case "${1-}" in
  -h|--help) sed -n '2,14s/^# \{0,1\}//p' "$0"; exit 0 ;;
  "") ;;
  *) echo "bench/run.sh takes no arguments (settings are environment variables; see --help)" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
SIZES=${SIZES-"1 96 512"}
PACK_SIZES=${PACK_SIZES-"1 96"}
REPS=${REPS:-5}
BIG_REPS=${BIG_REPS:-3}   # for sizes of 256 MiB and more
work="$root/bench/work"
results="$root/bench/results"
mkdir -p "$work" "$results"

scripts/install-deps.sh bench
cmake --preset bench >/dev/null
cmake --build --preset bench --target pagevine-sfx pagevine-pack >/dev/null
# The packer puts its default program, the size-optimised one, in front of
# every installer it makes here.
bin="$root/build-bench/bin"
c++ -O2 -std=c++17 -o "$work/make_payload" bench/make_payload.cpp
c++ -O2 -std=c++17 -o "$work/measure" bench/measure.cpp
stub_bytes=$(stat -c %s "$bin/pagevine-sfx-min")
# The installer inflates with ISA-L where the system has libisal.so.2. A
# stand-in of that name without ISA-L's functions, first on LD_LIBRARY_PATH,
# hides it: the same program then runs its self-contained zlib path.
mkdir -p "$work/no-isal"
c++ -O2 -shared -fPIC -o "$work/no-isal/libisal.so.2" tests/support/no_isal.cpp

timings="$work/timings.tsv"   # size, group, label, rep, wall, user, sys, maxrss_kb, output_bytes
sizes="$work/sizes.tsv"       # size, artefact, bytes
: > "$timings"
: > "$sizes"
machine="$work/machine.txt"
{
  echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "cpu: $(lscpu | sed -n 's/^Model name:[[:space:]]*//p') ($(nproc) cores online)"
  echo "memory: $(free -h | awk '/^Mem:/ {print $2}')"
  echo "kernel: $(uname -sr)"
  echo "file system of bench/work: $(df -T "$work" | awk 'NR == 2 {print $2}')"
  echo "ISA-L (libisal2): $(dpkg-query -W -f='${Version}' libisal2 2>/dev/null || echo none)"
  echo "zlib: $(dpkg-query -W -f='${Version}' zlib1g), pigz $(dpkg-query -W -f='${Version}' pigz), gzip $(dpkg-query -W -f='${Version}' gzip), zip $(dpkg-query -W -f='${Version}' zip), unzip $(dpkg-query -W -f='${Version}' unzip), makeself $(dpkg-query -W -f='${Version}' makeself), libdeflate $(dpkg-query -W -f='${Version}' libdeflate0)"
  echo "compiler: $(c++ --version | head -n 1)"
  echo "installer program (stub): $stub_bytes bytes, the packer's default (MinSizeRel, stripped)"
  echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
} > "$machine"

# measure SIZE GROUP LABEL REP OUTPUT_FILE COMMAND...  (OUTPUT_FILE "-" for none)
measure() {
  local size=$1 group=$2 label=$3 rep=$4 output=$5
  shift 5
  local stats="$work/time.out"
  if ! "$work/measure" "$stats" "$@" >/dev/null 2>"$work/stderr.out"; then
    echo "bench: failed: $label ($size MiB)" >&2
    cat "$work/stderr.out" >&2
    exit 1
  fi
  local bytes=0
  [ "$output" != "-" ] && bytes=$(stat -c %s "$output")
  # The packer's output carries the installer program in front of the archive.
  case "$output" in *.sfx) bytes=$((bytes - stub_bytes)) ;; esac
  read -r wall user sys rss < <(tail -n 1 "$stats")
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$size" "$group" "$label" "$rep" "$wall" "$user" "$sys" "$rss" "$bytes" >> "$timings"
}

# Each peer unpacks into a fresh folder of its own, runs setup.exe there and
# removes the folder, as the installer does.
cat > "$work/run-unzipsfx.sh" <<'SH'
#!/bin/sh
set -e
dir=$(mktemp -d "$TMPDIR/unzipsfx.XXXXXX")
cd "$dir"
"$1" -qq
./setup.exe
cd /
rm -rf "$dir"
SH
chmod +x "$work/run-unzipsfx.sh"

for size in $SIZES; do
  payload="$work/payload-$size"
  if [ ! -f "$payload/.complete" ]; then
    rm -rf "$payload" && mkdir -p "$payload"
    "$work/make_payload" "$payload" $((size << 20))
    chmod +x "$payload/setup.exe"
    touch "$payload/.complete"
  fi
  files=(setup.exe manual.txt program.dll media.cab)
  art="$work/art-$size"
  rm -rf "$art" && mkdir -p "$art"
  (cd "$payload" && "$bin/pagevine-pack" create -o "$art/pagevine.sfx" "${files[@]}")
  (cd "$payload" && cat "${files[@]:1}" | gzip -6 > "$art/data.gz")
  (cd "$payload" && zip -q -6 "$art/data.zip" "${files[@]}")
  cat /usr/bin/unzipsfx "$art/data.zip" > "$art/unzipsfx.sfx" && zip -q -A "$art/unzipsfx.sfx" && chmod +x "$art/unzipsfx.sfx"
  stage="$work/stage-$size" && rm -rf "$stage" && mkdir -p "$stage"
  (cd "$payload" && cp "${files[@]}" "$stage/")
  makeself --gzip --complevel 6 --nox11 --noprogress --quiet "$stage" "$art/makeself.run" "bench payload" ./setup.exe >/dev/null
  rm -rf "$stage"
  for artefact in pagevine.sfx makeself.run unzipsfx.sfx data.gz; do
    printf '%s\t%s\t%s\n' "$size" "$artefact" "$(stat -c %s "$art/$artefact")" >> "$sizes"
  done

  scratch="$work/tmp" && rm -rf "$scratch" && mkdir -p "$scratch"
  reps=$REPS
  [ "$size" -ge 256 ] && reps=$BIG_REPS
  for rep in $(seq "$reps"); do
    echo "bench: $size MiB, unpack and run, round $rep/$reps" >&2
    measure "$size" run "pagevine-sfx (zlib)" "$rep" - env LD_LIBRARY_PATH="$work/no-isal" TMPDIR="$scratch" \
      "$art/pagevine.sfx"
    # It always exits 0; a message is how it fails.
    if [ -s "$work/stderr.out" ]; then echo "bench: the installer failed:" >&2; cat "$work/stderr.out" >&2; exit 1; fi
    measure "$size" run "pagevine-sfx (ISA-L)" "$rep" - env TMPDIR="$scratch" "$art/pagevine.sfx"
    if [ -s "$work/stderr.out" ]; then echo "bench: the installer failed:" >&2; cat "$work/stderr.out" >&2; exit 1; fi
    measure "$size" run "makeself (gzip -6)" "$rep" - env TMPDIR="$scratch" "$art/makeself.run" --quiet --noprogress --nox11
    measure "$size" run "unzipsfx (zip -6)" "$rep" - env TMPDIR="$scratch" "$work/run-unzipsfx.sh" "$art/unzipsfx.sfx"
    measure "$size" run "pigz -dc > /dev/null" "$rep" - pigz -dc "$art/data.gz"
    measure "$size" run "pigz -dc > file" "$rep" - sh -c "pigz -dc '$art/data.gz' > '$scratch/out' && rm '$scratch/out'"
    measure "$size" run "gzip -dc > /dev/null" "$rep" - gzip -dc "$art/data.gz"
    measure "$size" run "cat installer > /dev/null" "$rep" - cat "$art/pagevine.sfx"
  done
  leftovers=$(find "$scratch" -mindepth 1 | head -n 3)
  [ -z "$leftovers" ] || { echo "bench: left behind in $scratch: $leftovers" >&2; exit 1; }
done

for size in $PACK_SIZES; do
  payload="$work/payload-$size"
  [ -f "$payload/.complete" ] || { echo "bench: PACK_SIZES must be among SIZES" >&2; exit 1; }
  files=(setup.exe manual.txt program.dll media.cab)
  out="$work/pack-$size" && rm -rf "$out" && mkdir -p "$out"
  reps=3
  for rep in $(seq "$reps"); do
    echo "bench: $size MiB, packing, round $rep/$reps" >&2
    cd "$payload"
    measure "$size" pack "pagevine-pack -j $(nproc)" "$rep" "$out/a.sfx" "$bin/pagevine-pack" create -o "$out/a.sfx" "${files[@]}"
    measure "$size" pack "pagevine-pack -j 1" "$rep" "$out/b.sfx" "$bin/pagevine-pack" create -j 1 -o "$out/b.sfx" "${files[@]}"
    cmp -s "$out/a.sfx" "$out/b.sfx" || { echo "bench: -j 1 and -j $(nproc) differ" >&2; exit 1; }
    measure "$size" pack "gzip -6" "$rep" "$out/c.gz" sh -c "gzip -6 -c ${files[*]} > '$out/c.gz'"
    measure "$size" pack "pigz -6" "$rep" "$out/d.gz" sh -c "pigz -6 -c ${files[*]} > '$out/d.gz'"
    rm -f "$out/e.zip" "$out/f.zip"
    measure "$size" pack "zip -6" "$rep" "$out/e.zip" zip -q -6 "$out/e.zip" "${files[@]}"
    measure "$size" pack "zip -9" "$rep" "$out/f.zip" zip -q -9 "$out/f.zip" "${files[@]}"
    if [ "$rep" -eq 1 ]; then  # slow: once
      measure "$size" pack "pagevine-pack --best -j $(nproc)" "$rep" "$out/g.sfx" "$bin/pagevine-pack" create --best -o "$out/g.sfx" "${files[@]}"
    fi
    cd "$root"
  done
  rm -rf "$out"
done

# What every installer carries in front of its payload: our program from
# each build, the packer's default (pagevine-sfx-min, MinSizeRel) and the
# Release one (STUBS=0 skips the Windows builds), unzipsfx, and the shell
# script makeself puts before its archive.
stubs="$work/stubs.tsv"
: > "$stubs"
stub() { printf '%s\t%s\n' "$1" "$2" >> "$stubs"; }
stub "pagevine-sfx-min, Linux x86_64, the packer's default (MinSizeRel)" "$stub_bytes"
stub "pagevine-sfx, Linux x86_64, Release" "$(stat -c %s "$bin/pagevine-sfx")"
if [ "${STUBS:-1}" = 1 ]; then
  if command -v i686-w64-mingw32-g++-posix >/dev/null && command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    echo "bench: building the Windows installer programs for their size" >&2
    for preset in win32 win64; do
      dir="build-bench-$preset"
      cmake --preset "$preset" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DPV_BUILD_TESTS=OFF >/dev/null
      cmake --build "$dir" -j2 --target pagevine-sfx pagevine-sfx-min >/dev/null
      arch=i686; [ "$preset" = win64 ] && arch=x86_64
      stub "pagevine-sfx-min.exe, Windows $arch, the packer's default (MinSizeRel)" "$(stat -c %s "$dir/bin/pagevine-sfx-min.exe")"
      stub "pagevine-sfx.exe, Windows $arch, Release" "$(stat -c %s "$dir/bin/pagevine-sfx.exe")"
    done
  else
    echo "bench: no mingw-w64 (scripts/install-deps.sh windows): Windows stub sizes left out" >&2
  fi
fi
stub "unzipsfx $(dpkg-query -W -f='${Version}' unzip)" "$(stat -c %s /usr/bin/unzipsfx)"
mkdir -p "$work/makeself-probe" && echo x > "$work/makeself-probe/x"
makeself --gzip --nox11 --quiet "$work/makeself-probe" "$work/probe.run" probe ./x >/dev/null
skip=$(sed -n 's/^skip="\([0-9]*\)"$/\1/p' "$work/probe.run" | head -n 1)
stub "makeself $(dpkg-query -W -f='${Version}' makeself) header script" "$(head -n "$skip" "$work/probe.run" | wc -c)"
rm -rf "$work/makeself-probe" "$work/probe.run"

echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)" >> "$machine"
python3 bench/report.py "$work" "$results"
echo "bench: results in bench/results/" >&2
