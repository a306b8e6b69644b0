#!/usr/bin/env bash
# An installer signed after packing: osslsigncode accepts it, pagevine-pack
# lists and verifies it and says it is signed, one changed archive byte is
# still found, and a signed stub is refused.
# usage: signed_installer.sh PACKER WINDOWS-STUB   (exit 77: cannot run here)
set -euo pipefail
pack=$1
stub=$2
for tool in osslsigncode openssl; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed" >&2; exit 77; }
done
[ -f "$stub" ] || { echo "SKIP: no Windows stub at $stub (build build-win64 first)" >&2; exit 77; }

source "$(dirname "${BASH_SOURCE[0]}")/script_checks.sh"

echo "-- a throw-away certificate"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=Pagevine test signer" 2>/dev/null
sign() { osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -h sha256 -n "Pagevine Setup" \
  -in "$1" -out "$2" >"$work/sign.log" 2>&1 || { cat "$work/sign.log" >&2; return 1; }; }

echo "-- packing and signing"
mkdir "$work/payload"
# A Windows program stands in for the bootstrapper: the installer is for Windows.
cp "$stub" "$work/payload/setup.exe"
head -c 70000 /dev/urandom >"$work/payload/Pagevine10.msi"
for i in $(seq 1 300); do echo "[Setup] line $i"; done >"$work/payload/Setup.Ini"
"$pack" create --stub "$stub" -o "$work/installer.exe" "$work/payload/Setup.Ini" "$work/payload/Pagevine10.msi" \
  "$work/payload/setup.exe"
"$pack" verify "$work/installer.exe" | grep -q ', not signed$' || fail "the unsigned installer is not said to be unsigned"
sign "$work/installer.exe" "$work/signed.exe"
cmp -s "$work/installer.exe" "$work/signed.exe" && fail "signing changed nothing"

echo "-- osslsigncode verify"
osslsigncode verify -CAfile "$work/cert.pem" -in "$work/signed.exe" >"$work/verify.log" 2>&1 ||
  { cat "$work/verify.log" >&2; fail "osslsigncode does not accept the signed installer"; }

echo "-- pagevine-pack list and verify"
"$pack" list "$work/installer.exe" >"$work/unsigned.list"
"$pack" list "$work/signed.exe" >"$work/signed.list" || fail "list cannot read the signed installer"
cmp -s "$work/unsigned.list" "$work/signed.list" || fail "list shows other entries once signed"
if "$pack" verify "$work/signed.exe" >"$work/verify.out" 2>&1; then
  grep -q ', signed$' "$work/verify.out" || fail "verify does not say the installer is signed: $(cat "$work/verify.out")"
  # The CRC reported is the one of the file as packed.
  crc() { sed -n 's/.*CRC-32 \([0-9A-F]*\),.*/\1/p'; }
  [ "$("$pack" verify "$work/installer.exe" | crc)" == "$(crc <"$work/verify.out")" ] ||
    fail "verify gives another CRC for the signed installer"
else
  fail "verify rejects the signed installer: $(cat "$work/verify.out")"
fi

echo "-- one archive byte changed after signing"
size=$(stat -c %s "$work/installer.exe")
for offset in $((size - 200)) $((size - 30)); do
  cp "$work/signed.exe" "$work/damaged.exe"
  byte=$(od -An -tu1 -j "$offset" -N1 "$work/damaged.exe" | tr -d ' ')
  printf "$(printf '\\%03o' $(((byte + 1) % 256)))" | dd of="$work/damaged.exe" bs=1 seek="$offset" conv=notrunc 2>/dev/null
  if "$pack" verify "$work/damaged.exe" >"$work/damaged.out" 2>&1; then
    fail "verify accepts the signed installer with byte $offset changed"
  else
    grep -q 'Invalid file format\.$' "$work/damaged.out" ||
      fail "byte $offset changed: not \"Invalid file format.\": $(cat "$work/damaged.out")"
  fi
done

echo "-- a signed stub is refused"
sign "$stub" "$work/signed-stub.exe"
if "$pack" create --stub "$work/signed-stub.exe" -o "$work/from-signed-stub.exe" "$work/payload/setup.exe" \
  2>"$work/refused.err"; then
  fail "the packer took a signed stub"
fi
grep -q 'sign the installer after packing' "$work/refused.err" || fail "no hint to sign after packing: $(cat "$work/refused.err")"
[ ! -e "$work/from-signed-stub.exe" ] || fail "an output was written from a signed stub"

finish "signed installer" "sound"
