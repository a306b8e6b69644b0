#!/usr/bin/env bash
# A short libFuzzer run of the archive reader, of extraction (with zlib and,
# where the machine has it, ISA-L), of signed installers, of the REGEDIT4
# reader and of the Linux registry's store, under AddressSanitizer and
# UndefinedBehaviorSanitizer, from the seed corpora. Four targets of 15
# seconds, and the store's of twice that (each of its runs opens, writes and
# syncs a store): about a minute and a half.
# A long run (see bench/README.md):
#   FUZZ_SECONDS=3600 scripts/test.d/30-fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-15}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_parse fuzz_extract fuzz_signed fuzz_regfile fuzz_store
# The store's seeds are made by the tools of the native build (already built by 10-native.sh).
cmake --preset native >/dev/null
cmake --build --preset native --target pagevine-reg
work=$(mktemp -d)
# The store's runs sync every write: on a memory file system where there is
# one, so that they wait for no disk.
shm=$(mktemp -d -p /dev/shm 2>/dev/null || true)
trap 'rm -rf "$work" ${shm:+"$shm"}' EXIT
# The store's seeds are stores the tools made, changed by rows and pages.
tests/fuzz/make-store-corpus.sh build/bin/pagevine-reg "$work/seeds-store"
for target in parse extract signed regfile store; do
  mkdir -p "$work/$target"
  seeds=tests/fuzz/corpus
  limits=(-max_total_time="$seconds" -max_len=8192)
  scratch="$work"
  [ "$target" = regfile ] && seeds=tests/fuzz/corpus-regfile
  [ "$target" = signed ] && seeds=tests/fuzz/corpus-signed
  # A store is pages of 4 KiB; a run that takes seconds is a hang.
  if [ "$target" = store ]; then
    seeds="$work/seeds-store"
    limits=(-max_total_time=$((seconds * 2)) -max_len=32768 -timeout=10)
    scratch="${shm:-$work}"
  fi
  # New inputs go to the scratch corpus; the seeds in the repository stay as they are.
  TMPDIR="$scratch" build-fuzz/bin/fuzz_$target "${limits[@]}" -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/$target" "$seeds" 2>"$work/$target.log" || {
    tail -n 60 "$work/$target.log"
    echo "30-fuzz: fuzz_$target found a problem; the input is in $work (kept)" >&2
    trap - EXIT
    [ -z "$shm" ] || rm -rf "$shm"
    exit 1
  }
  grep -E "^Done|stat::number_of_executed_units|stat::peak_rss_mb" "$work/$target.log" | sed "s/^/fuzz_$target: /"
done
