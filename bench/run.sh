#!/usr/bin/env bash
# Benchmarks the installer against the tools a user would pick instead, and
# the packer against the usual compressors. Writes bench/results/.
#
#   bench/run.sh                 sizes 1, 96 and 512 MiB and 2,000 small files,
#                                5 runs each (3 at 512), on the disk and on a
#                                tmpfs; under Wine against NSIS (bench/wine.sh)
#   SIZES="1 96" REPS=3 bench/run.sh
#   SMALL=500                    the small-files payload's count (0: none)
#   PACK_SIZES="96" PACK_REPS=1  sizes for the packer comparison (default "1 96")
#   STUBS=0 bench/run.sh         the installer's size from the benchmark build only
#   TMPFS=0 WINE=0 WINE32=0      without the tmpfs runs, Wine, the 32-bit Wine
#   WINE_REPS=3 WINE_SIZE=96     runs and big payload under Wine (default: REPS,
#                                the last of SIZES)
#   bench/run.sh --quick         a smoke run of everything: SIZES=4 SMALL=200,
#                                2 runs, packing once
#
# The installer runs twice in every round: as on a system without ISA-L
# (zlib, all inside the program) and with the system's ISA-L.
#
# Every command runs REPS times, round-robin, so that a burst of load on the
# machine hits all of them alike; the tables give medians.
set -euo pipefail
case "${1-}" in
  -h|--help) sed -n '2,24s/^# \{0,1\}//p' "$0"; exit 0 ;;
  --quick) RUN_KIND="smoke run (--quick): a few runs of small payloads, to show the benchmark works; not figures to compare"
           SIZES=${SIZES-4} SMALL=${SMALL:-200} PACK_SIZES=${PACK_SIZES-4} PACK_REPS=${PACK_REPS:-1} REPS=${REPS:-2}
           STUBS=${STUBS:-1} ;;
  "") ;;
  *) echo "bench/run.sh takes --quick or no argument (settings are environment variables; see --help)" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# The installer takes its single-instance lock in /tmp: as root, where
# other installers of the same user may run on the machine (tests), the
# whole run gets a /tmp of its own in a private mount namespace.
if [ "$(id -u)" -eq 0 ] && [ -z "${PV_BENCH_OWN_TMP:-}" ]; then
  own_tmp="$root/bench/work/own-tmp"
  rm -rf "$own_tmp" && mkdir -p "$own_tmp" && chmod 1777 "$own_tmp"
  export PV_BENCH_OWN_TMP=$own_tmp
  exec unshare --mount --propagation private sh -c 'mount --bind "$0" /tmp && exec "$@"' "$own_tmp" bash "$0" "$@"
fi
SIZES=${SIZES-"1 96 512"}
SMALL=${SMALL:-2000}      # the small-files payload: so many files of 256 B to 8 KiB; 0: none
PACK_SIZES=${PACK_SIZES-"1 96"}
PACK_REPS=${PACK_REPS:-3}
REPS=${REPS:-5}
BIG_REPS=${BIG_REPS:-3}   # for sizes of 256 MiB and more
TMPFS=${TMPFS:-1}         # also unpack into a tmpfs
WINE=${WINE:-1}           # the Windows installers under Wine against NSIS (bench/wine.sh)
WINE32=${WINE32:-1}       # ... and the 32-bit set-up, Wine's i386 loader under qemu
WINE_REPS=${WINE_REPS:-$REPS}
work="$root/bench/work"
results="$root/bench/results"
mkdir -p "$work" "$results"
rm -rf "$work/wine-peers"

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
# One version however many architectures have the package (wine32 brings i386 ones).
version() { dpkg-query -W -f='${Version}\n' "$1" 2>/dev/null | head -n 1; }
{
  echo "run: ${RUN_KIND:-full}"
  echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "cpu: $(lscpu | sed -n 's/^Model name:[[:space:]]*//p') ($(nproc) cores online)"
  echo "memory: $(free -h | awk '/^Mem:/ {print $2}')"
  echo "kernel: $(uname -sr)"
  echo "file system of bench/work: $(df -T "$work" | awk 'NR == 2 {print $2}')"
  echo "ISA-L (libisal2): $(dpkg-query -W -f='${Version}' libisal2 2>/dev/null || echo none)"
  echo "zlib: $(version zlib1g), pigz $(version pigz), gzip $(version gzip), zip $(version zip), unzip $(version unzip), makeself $(version makeself), libdeflate $(version libdeflate0), NSIS $(version nsis), Wine $(version wine64)"
  echo "compiler: $(c++ --version | head -n 1)"
  echo "installer program (stub): $stub_bytes bytes, the packer's default (MinSizeRel, stripped)"
  echo "load at start: $(uptime)"
} > "$machine"

# measure SIZE GROUP LABEL REP OUTPUT_FILE COMMAND...  (OUTPUT_FILE "-" for none)
measure() {
  local size=$1 group=$2 label=$3 rep=$4 output=$5
  shift 5
  local stats="$work/time.out"
  if ! "$work/measure" "$stats" "$@" >/dev/null 2>"$work/stderr.out"; then
    echo "bench: failed: $label ($size)" >&2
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

# payload_files DIR: setup.exe first, then the others by name.
payload_files() {
  (cd "$1" && { echo setup.exe; find . -maxdepth 1 -type f ! -name setup.exe ! -name .complete -printf '%f\n' |
    LC_ALL=C sort; })
}

# run_payload NAME DIR: makes every installer of the payload in DIR and runs
# them all, round by round; NAME heads its tables.
run_payload() {
  local name=$1 payload=$2 rep reps
  mapfile -t files < <(payload_files "$payload")
  local art="$work/art-${name// /-}"
  rm -rf "$art" && mkdir -p "$art"
  (cd "$payload" && "$bin/pagevine-pack" create -o "$art/pagevine.sfx" "${files[@]}")
  (cd "$payload" && cat "${files[@]:1}" | gzip -6 > "$art/data.gz")
  (cd "$payload" && zip -q -6 "$art/data.zip" "${files[@]}")
  cat /usr/bin/unzipsfx "$art/data.zip" > "$art/unzipsfx.sfx" && zip -q -A "$art/unzipsfx.sfx" && chmod +x "$art/unzipsfx.sfx"
  local stage="$work/stage" && rm -rf "$stage" && mkdir -p "$stage"
  (cd "$payload" && cp "${files[@]}" "$stage/")
  makeself --gzip --complevel 6 --nox11 --noprogress --quiet "$stage" "$art/makeself.run" "bench payload" ./setup.exe >/dev/null
  rm -rf "$stage"
  for artefact in pagevine.sfx makeself.run unzipsfx.sfx data.gz; do
    printf '%s\t%s\t%s\n' "$name" "$artefact" "$(stat -c %s "$art/$artefact")" >> "$sizes"
  done

  # The machine's disk, and a tmpfs, where nothing waits for the disk.
  local scratch="$work/tmp" && rm -rf "$scratch" && mkdir -p "$scratch"
  local memory
  memory=$(mktemp -d /dev/shm/pagevine-bench.XXXXXX)
  reps=$REPS
  [ "${payload##*payload-}" -ge 256 ] 2>/dev/null && reps=$BIG_REPS
  for rep in $(seq "$reps"); do
    echo "bench: $name, unpack and run, round $rep/$reps" >&2
    measure "$name" run "pagevine-sfx (zlib)" "$rep" - env LD_LIBRARY_PATH="$work/no-isal" TMPDIR="$scratch" \
      "$art/pagevine.sfx"
    installer_quiet
    measure "$name" run "pagevine-sfx (ISA-L)" "$rep" - env TMPDIR="$scratch" "$art/pagevine.sfx"
    installer_quiet
    measure "$name" run "makeself (gzip -6)" "$rep" - env TMPDIR="$scratch" "$art/makeself.run" --quiet --noprogress --nox11
    measure "$name" run "unzipsfx (zip -6)" "$rep" - env TMPDIR="$scratch" "$work/run-unzipsfx.sh" "$art/unzipsfx.sfx"
    if [ "$TMPFS" != 0 ]; then
      measure "$name" run "pagevine-sfx (ISA-L), tmpfs" "$rep" - env TMPDIR="$memory" "$art/pagevine.sfx"
      installer_quiet
      measure "$name" run "makeself (gzip -6), tmpfs" "$rep" - env TMPDIR="$memory" "$art/makeself.run" --quiet --noprogress --nox11
      measure "$name" run "unzipsfx (zip -6), tmpfs" "$rep" - env TMPDIR="$memory" "$work/run-unzipsfx.sh" "$art/unzipsfx.sfx"
    fi
    measure "$name" run "pigz -dc > /dev/null" "$rep" - pigz -dc "$art/data.gz"
    measure "$name" run "pigz -dc > file" "$rep" - sh -c "pigz -dc '$art/data.gz' > '$scratch/out' && rm '$scratch/out'"
    measure "$name" run "gzip -dc > /dev/null" "$rep" - gzip -dc "$art/data.gz"
    measure "$name" run "cat installer > /dev/null" "$rep" - cat "$art/pagevine.sfx"
  done
  local leftovers
  leftovers=$(find "$scratch" "$memory" -mindepth 1 | head -n 3)
  rm -rf "$memory"
  [ -z "$leftovers" ] || { echo "bench: left behind: $leftovers" >&2; exit 1; }
}

# The installer always exits 0; a message is how it fails.
installer_quiet() {
  if [ -s "$work/stderr.out" ]; then echo "bench: the installer failed:" >&2; cat "$work/stderr.out" >&2; exit 1; fi
}

for size in $SIZES; do
  payload="$work/payload-$size"
  if [ ! -f "$payload/.complete" ]; then
    rm -rf "$payload" && mkdir -p "$payload"
    "$work/make_payload" "$payload" $((size << 20))
    chmod +x "$payload/setup.exe"
    touch "$payload/.complete"
  fi
  run_payload "$size MiB" "$payload"
done
if [ "$SMALL" != 0 ]; then
  payload="$work/payload-small-$SMALL"
  if [ ! -f "$payload/.complete" ]; then
    rm -rf "$payload" && mkdir -p "$payload"
    "$work/make_payload" --small "$payload" "$SMALL"
    chmod +x "$payload/setup.exe"
    touch "$payload/.complete"
  fi
  run_payload "$SMALL files" "$payload"
fi

# pack_payload NAME DIR: the packer against the usual compressors.
pack_payload() {
  local name=$1 payload=$2 rep
  mapfile -t files < <(payload_files "$payload")
  local out="$work/pack" && rm -rf "$out" && mkdir -p "$out"
  local jobs=$(nproc)
  cd "$payload"
  for rep in $(seq "$PACK_REPS"); do
    echo "bench: $name, packing, round $rep/$PACK_REPS" >&2
    measure "$name" pack "pagevine-pack -j $jobs (default: --best)" "$rep" "$out/a.sfx" "$bin/pagevine-pack" create -o "$out/a.sfx" "${files[@]}"
    if [ "$rep" -eq 1 ]; then  # slow: once
      measure "$name" pack "pagevine-pack -j 1 (default: --best)" "$rep" "$out/b.sfx" "$bin/pagevine-pack" create -j 1 -o "$out/b.sfx" "${files[@]}"
      cmp -s "$out/a.sfx" "$out/b.sfx" || { echo "bench: -j 1 and -j $jobs differ" >&2; exit 1; }
    fi
    measure "$name" pack "pagevine-pack -j $jobs --level 6" "$rep" "$out/g.sfx" "$bin/pagevine-pack" create --level 6 -o "$out/g.sfx" "${files[@]}"
    measure "$name" pack "pagevine-pack -j $jobs --fast" "$rep" "$out/h.sfx" "$bin/pagevine-pack" create --fast -o "$out/h.sfx" "${files[@]}"
    measure "$name" pack "gzip -6" "$rep" "$out/c.gz" sh -c "gzip -6 -c ${files[*]} > '$out/c.gz'"
    measure "$name" pack "pigz -6" "$rep" "$out/d.gz" sh -c "pigz -6 -c ${files[*]} > '$out/d.gz'"
    rm -f "$out/e.zip" "$out/f.zip"
    measure "$name" pack "zip -6" "$rep" "$out/e.zip" zip -q -6 "$out/e.zip" "${files[@]}"
    measure "$name" pack "zip -9" "$rep" "$out/f.zip" zip -q -9 "$out/f.zip" "${files[@]}"
  done
  cd "$root"
  rm -rf "$out"
}

for size in $PACK_SIZES; do
  [ -f "$work/payload-$size/.complete" ] || { echo "bench: PACK_SIZES must be among SIZES" >&2; exit 1; }
  pack_payload "$size MiB" "$work/payload-$size"
done
[ "$SMALL" = 0 ] || pack_payload "$SMALL files" "$work/payload-small-$SMALL"

# The Windows installers under Wine, against NSIS's; NSIS's sizes.
if [ "$WINE" != 0 ]; then
  wine_size=${SIZES##* }
  [ -n "$wine_size" ] || wine_size=0
  [ -z "${WINE_SIZE:-}" ] || wine_size=$WINE_SIZE
  BENCH_WORK="$work" SIZE="$wine_size" SMALL="$SMALL" REPS="$WINE_REPS" WINE32="$WINE32" bench/wine.sh
fi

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

echo "load at end: $(uptime)" >> "$machine"
python3 bench/report.py "$work" "$results"
echo "bench: results in bench/results/" >&2
