#!/usr/bin/env bash
# A short libFuzzer run of the archive reader, of extraction (with zlib and,
# where the machine has it, ISA-L), of signed installers and of the REGEDIT4
# reader, under AddressSanitizer and UndefinedBehaviorSanitizer, from the
# seed corpora. Four targets of 15 seconds: the minute the stage always took.
# A long run (see bench/README.md):
#   FUZZ_SECONDS=3600 scripts/test.d/30-fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-15}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_parse fuzz_extract fuzz_signed fuzz_regfile
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in parse extract signed regfile; do
  mkdir -p "$work/$target"
  seeds=tests/fuzz/corpus
  [ "$target" = regfile ] && seeds=tests/fuzz/corpus-regfile
  [ "$target" = signed ] && seeds=tests/fuzz/corpus-signed
  # New inputs go to the scratch corpus; the seeds in the repository stay as they are.
  TMPDIR="$work" build-fuzz/bin/fuzz_$target -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/$target" "$seeds" 2>"$work/$target.log" || {
    tail -n 60 "$work/$target.log"
    echo "30-fuzz: fuzz_$target found a problem; the input is in $work (kept)" >&2
    trap - EXIT
    exit 1
  }
  grep -E "^Done|stat::number_of_executed_units|stat::peak_rss_mb" "$work/$target.log" | sed "s/^/fuzz_$target: /"
done
