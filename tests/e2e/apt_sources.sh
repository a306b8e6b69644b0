#!/usr/bin/env bash
# The changes install-deps.sh makes to the machine's Debian source entries
# (scripts/apt-sources.sh), on an apt folder of its own: each file that
# changes is named with what changes, one line each, and a file that has
# what is asked for already is neither named nor written. Only entries of
# Debian's archive change; a third party's stays as it is.
# usage: apt_sources.sh SOURCE-DIR
set -euo pipefail
source "$1/scripts/apt-sources.sh"
source "$(dirname "${BASH_SOURCE[0]}")/script_checks.sh"

deb="deb http://deb.example/debian bookworm main"
src="deb-src http://deb.example/debian bookworm main"
bpo="deb http://deb.example/debian bookworm-backports main"
sources="Types: deb\nURIs: http://deb.example/debian\nSuites: bookworm bookworm-updates\nComponents: main"
vendor="deb https://vendor.example/apt bookworm stable"
vendor_sources="Types: deb\nURIs: https://vendor.example/apt\nSuites: bookworm\nComponents: stable"
keyring="/usr/share/keyrings/debian-archive-keyring.gpg"
said_src="adding deb-src entries beside the deb ones (for apt-get source)"
said_bpo="adding the suite bookworm-backports beside bookworm"
case_number=0
# file | content before | the call | the line it must say ("" for none) | content after
while IFS='|' read -r file before call said after; do
  export APT_ROOT="$work/case$((++case_number))"
  apt=$APT_ROOT/etc/apt
  lists=$APT_ROOT/var/lib/apt/lists
  mkdir -p "$apt/sources.list.d" "$lists"
  # apt's copies of the Release files: deb.example is Debian's archive,
  # vendor.example a third party's.
  printf 'Origin: Debian\nSuite: stable\n' >"$lists/deb.example_debian_dists_bookworm_InRelease"
  printf 'Origin: Vendor\nSuite: bookworm\n' >"$lists/vendor.example_apt_dists_bookworm_Release"
  printf '%b\n' "$before" >"$apt/$file"
  chmod 604 "$apt/$file"
  touch -d '2000-01-01' "$apt/$file"
  stamp=$(stat -c %Y "$apt/$file")
  read -r function arguments <<<"$call"
  changed_source_files=()
  # shellcheck disable=SC2086 # the call's words
  output=$("$function" $arguments 2>&1)
  expected_line=""
  [ -z "$said" ] || expected_line="install-deps: $said in $apt/$file"
  [ "$output" == "$expected_line" ] || fail "$call on [$before]: said [$output], wanted [$expected_line]"
  [ "$(cat "$apt/$file")" == "$(printf '%b' "$after")" ] ||
    fail "$call on [$before]: got [$(cat "$apt/$file")], wanted [$(printf '%b' "$after")]"
  [ -n "$said" ] || [ "$(stat -c %Y "$apt/$file")" == "$stamp" ] || fail "$call on [$before]: an unchanged file was written"
  [ "$(stat -c %a "$apt/$file")" == 604 ] || fail "$call on [$before]: the mode became $(stat -c %a "$apt/$file")"
  [ -z "$(find "$apt" -name '*pagevine*')" ] || fail "$call left files behind: $(ls -R "$apt")"
done <<CASES
sources.list|$deb|enable_deb_src|$said_src|$deb\n$src
sources.list|$deb\n$src|enable_deb_src||$deb\n$src
sources.list|$vendor|enable_deb_src||$vendor
sources.list|$deb\n$vendor|enable_deb_src|$said_src|$deb\n$src\n$vendor
sources.list|deb [signed-by=$keyring] http://mirror.example/d bookworm main|enable_deb_src|$said_src|deb [signed-by=$keyring] http://mirror.example/d bookworm main\ndeb-src [signed-by=$keyring] http://mirror.example/d bookworm main
sources.list|deb http://unknown.example/d bookworm main|enable_deb_src||deb http://unknown.example/d bookworm main
sources.list|$deb\n$src\ndeb http://deb.example/debian bookworm contrib|enable_deb_src|$said_src|$deb\n$src\ndeb http://deb.example/debian bookworm contrib\ndeb-src http://deb.example/debian bookworm contrib
sources.list|# $deb|enable_deb_src||# $deb
sources.list.d/debian.sources|$sources|enable_deb_src|$said_src|${sources/deb/deb deb-src}
sources.list.d/debian.sources|${sources/deb/deb deb-src}|enable_deb_src||${sources/deb/deb deb-src}
sources.list.d/debian.sources|${sources/Types: deb/types:deb}|enable_deb_src|$said_src|${sources/Types: deb/types: deb deb-src}
sources.list.d/debian.sources|$sources\nEnabled: no|enable_deb_src||$sources\nEnabled: no
sources.list.d/vendor.sources|$vendor_sources|enable_deb_src||$vendor_sources
sources.list.d/mixed.sources|$sources\n\n$vendor_sources|enable_deb_src|$said_src|${sources/deb/deb deb-src}\n\n$vendor_sources
sources.list|$deb|add_suite_beside bookworm bookworm-backports|$said_bpo|$deb\n$bpo
sources.list|$deb\n$bpo|add_suite_beside bookworm bookworm-backports||$deb\n$bpo
sources.list|$vendor|add_suite_beside bookworm bookworm-backports||$vendor
sources.list|deb http://deb.example/debian bookworm|add_suite_beside bookworm bookworm-backports|$said_bpo|deb http://deb.example/debian bookworm\ndeb http://deb.example/debian bookworm-backports
sources.list.d/debian.sources|$sources|add_suite_beside bookworm bookworm-backports|$said_bpo|${sources/bookworm /bookworm bookworm-backports }
sources.list.d/debian.sources|$sources|add_suite_beside trixie trixie-backports||$sources
sources.list.d/debian.sources|${sources/Suites: /suites:}|add_suite_beside bookworm bookworm-backports|$said_bpo|${sources/Suites: bookworm /suites: bookworm bookworm-backports }
sources.list.d/debian.sources|$sources\n\n${sources/bookworm bookworm-updates/bookworm-backports}\nEnabled: no|add_suite_beside bookworm bookworm-backports|$said_bpo|${sources/bookworm /bookworm bookworm-backports }\n\n${sources/bookworm bookworm-updates/bookworm-backports}\nEnabled: no
sources.list.d/debian.sources|$sources\n\n${sources/bookworm bookworm-updates/bookworm-backports}|add_suite_beside bookworm bookworm-backports||$sources\n\n${sources/bookworm bookworm-updates/bookworm-backports}
sources.list.d/vendor.sources|$vendor_sources|add_suite_beside bookworm bookworm-backports||$vendor_sources
CASES

finish "apt sources" "every change said, nothing else written"
