#!/usr/bin/env bash
# Writes the seed corpus: small installers made by pagevine-pack, each behind
# the mode byte 01 (the harness recomputes the trailer's CRC).
# usage: tests/fuzz/make-corpus.sh [build-dir]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
pack="$root/${1:-build}/bin/pagevine-pack"
out="$root/tests/fuzz/corpus"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# The smallest stub the packer takes: "MZ" pointing at a "PE\0\0" header.
{ printf 'MZ'; head -c 58 /dev/zero; printf '\100\0\0\0PE\0\0'; printf 'stub%.0s' $(seq 16); } > stub
printf '#!/bin/sh\nexit 0\n' > setup.exe
printf 'pagevine setup archive\n%.0s' $(seq 40) > readme.txt
: > empty.dat
head -c 300 /dev/zero | tr '\0' 'x' > run.dat
printf '\x00\x01\x02\xff\xfe%.0s' $(seq 20) > bin.dat
mkdir -p sub && printf 'nested\n' > sub/Setup.Ini

seed() {
  local name=$1; shift
  "$pack" create --stub stub -o "$work/$name.sfx" "$@"
  mkdir -p "$out"
  { printf '\x01'; cat "$work/$name.sfx"; } > "$out/$name"
}
seed one setup.exe
seed three setup.exe readme.txt empty.dat
seed binary bin.dat run.dat setup.exe
seed paths --keep-paths setup.exe sub/Setup.Ini
seed stored --level 0 setup.exe readme.txt
# The same bytes with the stored CRC kept as it is.
{ printf '\x00'; cat "$work/three.sfx"; } > "$out/three-raw"
