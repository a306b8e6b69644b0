#!/usr/bin/env bash
# Writes the seed corpora: small installers made by pagevine-pack, each behind
# the mode byte 01 (the harness recomputes the trailer's CRC); for the signed
# target (corpus-signed) installers whose stub is a PE program, behind the
# mode byte and the four bytes of the second checksum.
# usage: tests/fuzz/make-corpus.sh [build-dir]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
pack="$root/${1:-build}/bin/pagevine-pack"
out="$root/tests/fuzz/corpus"
signed_out="$root/tests/fuzz/corpus-signed"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# The smallest stub the packer takes: "MZ" pointing at a "PE\0\0" header.
{ printf 'MZ'; head -c 58 /dev/zero; printf '\100\0\0\0PE\0\0'; printf 'stub%.0s' $(seq 16); } > stub
# The installers are for Windows: their setup.exe is a Windows program too.
cp stub setup.exe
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

# A PE program's headers as far as a signing tool reads them: DOS header, PE
# header at 0x80, an optional header (PE32 or PE32+) with 16 data directories.
pe_stub() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
plus = sys.argv[1] == "plus"
image = bytearray(1024)
image[0:2] = b"MZ"
struct.pack_into("<I", image, 0x3C, 0x80)
image[0x80:0x84] = b"PE\0\0"
struct.pack_into("<H", image, 0x80 + 20, 240 if plus else 224)
struct.pack_into("<H", image, 0x98, 0x20B if plus else 0x10B)
struct.pack_into("<I", image, 0x98 + (108 if plus else 92), 16)
open(sys.argv[2], "wb").write(image)
PY
}
pe_stub pe32 stub32
pe_stub plus stub64
signed_seed() {
  local name=$1 stub=$2; shift 2
  "$pack" create --stub "$stub" -o "$work/$name.sfx" "$@"
  mkdir -p "$signed_out"
  { printf '\x01\x11\x22\x33\x44'; cat "$work/$name.sfx"; } > "$signed_out/$name"
}
signed_seed pe32-one stub32 setup.exe
signed_seed pe32-three stub32 setup.exe readme.txt empty.dat
signed_seed pe32plus-binary stub64 bin.dat run.dat setup.exe
signed_seed pe32plus-stored stub64 --level 0 setup.exe readme.txt
