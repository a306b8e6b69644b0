#!/usr/bin/env bash
# The Debian package as Debian's tools judge it: cpack makes the .deb from the
# native build, and lintian may report no error and no warning that the
# package does not override with its reason. The copyright file must name
# every shared library the shipped programs need, and ISA-L, which the
# installer loads at run time, and each file it has a stanza for must be in
# the package.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=$PWD/build/package-check
rm -rf "$out"
mkdir -p "$out"

for tool in help2man lintian; do
  command -v "$tool" >/dev/null ||
    { echo "47-package: $tool is missing (scripts/install-deps.sh package)" >&2; exit 1; }
done

echo "-- the .deb from the native build (log: $out/cpack.log)"
# The existing cache is kept (45-cmake-package gives it the Windows program).
cmake --preset native >"$out/configure.log" 2>&1 || { cat "$out/configure.log"; exit 1; }
# The man pages are made when help2man is found; a build configured before
# it was installed looks again.
grep -q '^PV_HELP2MAN:FILEPATH=/' build/CMakeCache.txt ||
  { echo "47-package: the build did not find help2man" >&2; exit 1; }
(cd build && SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) ||
  { tail -n 40 "$out/cpack.log"; exit 1; }
deb=$(echo "$out"/pagevine-setup_*.deb)
[ -f "$deb" ] || { echo "47-package: cpack made no .deb in $out" >&2; exit 1; }

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

echo "-- lintian $deb"
lintian --tag-display-limit 0 "$deb" >"$out/lintian.txt" 2>&1 || true
cat "$out/lintian.txt"
grep -Eq '^(E|W): ' "$out/lintian.txt" && fail "lintian reports errors or warnings (above)"

echo "-- the copyright file names what the programs link"
root=$out/root
dpkg-deb -x "$deb" "$root"
copyright=$root/usr/share/doc/pagevine-setup/copyright
[ -f "$copyright" ] || fail "no copyright file in the package"
# A shared library the programs need, and the name the copyright file
# gives it. The C library and its loader are the system's own.
declare -A library_name=(
  [libz.so.1]=zlib [libdeflate.so.0]=libdeflate [libsqlite3.so.0]=SQLite [libstdc++.so.6]=libstdc++
  [libgcc_s.so.1]=libgcc [libm.so.6]="" [libc.so.6]="" [ld-linux-x86-64.so.2]=""
)
while IFS= read -r program; do
  for needed in $(objdump -p "$program" | awk '$1 == "NEEDED" {print $2}'); do
    if [ -z "${library_name[$needed]+set}" ]; then
      fail "${program#"$root"} needs $needed, which neither the copyright file nor this stage knows"
    elif [ -n "${library_name[$needed]}" ] && ! grep -q "${library_name[$needed]}" "$copyright"; then
      fail "${program#"$root"} needs $needed, and the copyright file does not name ${library_name[$needed]}"
    fi
  done
done < <(find "$root" -type f -exec sh -c 'head -c 4 "$1" | grep -q ELF' _ {} \; -print)
if grep -aq 'libisal\.so' "$root/usr/lib/pagevine/pagevine-sfx" && ! grep -q 'ISA-L' "$copyright"; then
  fail "the installer loads ISA-L, and the copyright file does not name it"
fi

echo "-- every file the copyright file names is in the package"
# The Files fields, continuation lines included; * is the package as a whole.
named=$(awk '/^Files:/ {files = 1; sub(/^Files:/, ""); print; next}
             /^ / && files {print; next}
             {files = 0}' "$copyright" | tr ' ' '\n' | grep -v -e '^$' -e '^\*$' || true)
[ -n "$named" ] || fail "the copyright file names no program of the package"
for file in $named; do
  [ -f "$root/$file" ] || fail "the copyright file names $file, which the package does not carry"
done

echo "-- a man page for every command"
for command in "$root"/usr/bin/*; do
  page=$root/usr/share/man/man1/$(basename "$command").1.gz
  [ -f "$page" ] || { fail "no man page for $(basename "$command")"; continue; }
  for section in NAME SYNOPSIS '"EXIT STATUS"' '"SEE ALSO"'; do
    zcat "$page" | grep -q "^\.SH $section\$" || fail "$(basename "$page") has no $section section"
  done
  # The --help's exit codes are the EXIT STATUS section's, not repeated.
  if zcat "$page" | grep -q '^\.SS "Exit status:"'; then fail "$(basename "$page") repeats the exit codes"; fi
done

[ "$failures" -eq 0 ] || { echo "47-package: $failures check(s) failed (files in $out)" >&2; exit 1; }
echo "47-package: $(basename "$deb"): lintian reports no error or warning; copyright and man pages complete"
