#!/usr/bin/env bash
# The changes install-deps.sh makes to the machine's Debian source entries
# (scripts/apt-sources.sh), on an apt folder of its own: each file that
# changes is named with what changes, one line each, and a file that has
# what is asked for already is neither named nor written.
# usage: apt_sources.sh SOURCE-DIR
set -euo pipefail
source "$1/scripts/apt-sources.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

deb="deb http://deb.example/debian bookworm main"
src="deb-src http://deb.example/debian bookworm main"
bpo="deb http://deb.example/debian bookworm-backports main"
sources="Types: deb\nURIs: http://deb.example/debian\nSuites: bookworm bookworm-updates\nComponents: main"
case_number=0
# file | content before | the call | the line it must say ("" for none) | content after
while IFS='|' read -r file before call said after; do
  apt="$work/case$((++case_number))"
  mkdir -p "$apt/sources.list.d"
  printf '%b\n' "$before" >"$apt/$file"
  touch -d '2000-01-01' "$apt/$file"
  stamp=$(stat -c %Y "$apt/$file")
  read -r function arguments <<<"$call"
  # shellcheck disable=SC2086 # the call's words
  output=$("$function" "$apt" $arguments 2>&1)
  expected_line=""
  [ -z "$said" ] || expected_line="install-deps: $said in $apt/$file"
  [ "$output" == "$expected_line" ] || fail "$call on [$before]: said [$output], wanted [$expected_line]"
  [ "$(cat "$apt/$file")" == "$(printf '%b' "$after")" ] ||
    fail "$call on [$before]: got [$(cat "$apt/$file")], wanted [$(printf '%b' "$after")]"
  [ -n "$said" ] || [ "$(stat -c %Y "$apt/$file")" == "$stamp" ] || fail "$call on [$before]: an unchanged file was written"
  [ -z "$(find "$apt" -name '*pagevine*')" ] || fail "$call left files behind: $(ls -R "$apt")"
done <<CASES
sources.list|$deb|enable_deb_src|adding deb-src entries beside the deb ones (for apt-get source)|$deb\n$src
sources.list|$deb\n$src|enable_deb_src||$deb\n$src
sources.list.d/debian.sources|$sources|enable_deb_src|adding deb-src entries beside the deb ones (for apt-get source)|${sources/deb/deb deb-src}
sources.list.d/debian.sources|${sources/deb/deb deb-src}|enable_deb_src||${sources/deb/deb deb-src}
sources.list|$deb|add_suite_beside bookworm bookworm-backports|adding the suite bookworm-backports beside bookworm|$deb\n$bpo
sources.list|$deb\n$bpo|add_suite_beside bookworm bookworm-backports||$deb\n$bpo
sources.list.d/debian.sources|$sources|add_suite_beside bookworm bookworm-backports|adding the suite bookworm-backports beside bookworm|${sources/bookworm /bookworm bookworm-backports }
sources.list.d/debian.sources|$sources|add_suite_beside trixie trixie-backports||$sources
CASES

if [ "$failures" -ne 0 ]; then
  echo "apt sources: $failures check(s) failed" >&2
  exit 1
fi
echo "apt sources: every change said, nothing else written"
