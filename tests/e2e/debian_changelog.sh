#!/usr/bin/env bash
# CHANGELOG.md as the package's Debian changelog (cmake/debian_changelog.cmake):
# each case is a changelog, the version being built and the exact Debian
# changelog expected, or the words of the refusal. dpkg-parsechangelog, where
# installed, must read every result.
# usage: debian_changelog.sh CMAKE SCRIPT
set -euo pipefail
cmake=$1
script=$2
source "$(dirname "${BASH_SOURCE[0]}")/script_checks.sh"
maintainer="M <m@example.invalid>"

# check NAME VERSION: converts $work/NAME.md for VERSION and compares with
# $work/NAME.want, or, where that is missing, expects a refusal holding the
# text of $work/NAME.refusal.
check() {
  local name=$1 version=$2 status=0
  "$cmake" -DCHANGELOG="$work/$name.md" -DOUT="$work/$name.out" -DPACKAGE=p -DVERSION="$version" \
    -DMAINTAINER="$maintainer" -P "$script" >"$work/$name.log" 2>&1 || status=$?
  if [ -f "$work/$name.refusal" ]; then
    [ "$status" -ne 0 ] || { fail "$name: converted, wanted a refusal"; return; }
    grep -qF "$(cat "$work/$name.refusal")" "$work/$name.log" || fail "$name: refused with $(cat "$work/$name.log")"
    return
  fi
  [ "$status" -eq 0 ] || { fail "$name: refused: $(cat "$work/$name.log")"; return; }
  diff -u "$work/$name.want" "$work/$name.out" >"$work/$name.diff" || fail "$name: $(cat "$work/$name.diff")"
  if command -v dpkg-parsechangelog >/dev/null; then
    [ "$(dpkg-parsechangelog -l "$work/$name.out" -S Version 2>&1)" == "$version" ] ||
      fail "$name: dpkg-parsechangelog does not read version $version from it"
  fi
  awk -v name="$name" 'length($0) > 80 { print name ": line " NR " is longer than 80 characters"; bad = 1 }
                       END { exit bad }' "$work/$name.out" || fail "$name: lines too long"
}

# The unreleased changes join the entry of the version being built, which
# keeps its date; older releases follow; group headings are dropped.
cat >"$work/merged.md" <<'MD'
# Changelog

## [Unreleased]

### Fixed

- Unreleased fix.

## [1.1.0] - 2027-02-28

### Added

- Added in 1.1.0,
  over two lines.

## [1.0.0] - 2024-02-29

- First.

[1.0.0]: https://example.invalid/1.0.0
MD
cat >"$work/merged.want" <<'WANT'
p (1.1.0) unstable; urgency=medium

  * Unreleased fix.
  * Added in 1.1.0, over two lines.

 -- M <m@example.invalid>  Sun, 28 Feb 2027 00:00:00 +0000

p (1.0.0) unstable; urgency=medium

  * First.

 -- M <m@example.invalid>  Thu, 29 Feb 2024 00:00:00 +0000
WANT
check merged 1.1.0

# A version bumped before its release: the unreleased changes are its entry,
# dated by the newest release.
cp "$work/merged.md" "$work/bumped.md"
cat >"$work/bumped.want" <<'WANT'
p (1.2.0) unstable; urgency=medium

  * Unreleased fix.

 -- M <m@example.invalid>  Sun, 28 Feb 2027 00:00:00 +0000

p (1.1.0) unstable; urgency=medium

  * Added in 1.1.0, over two lines.

 -- M <m@example.invalid>  Sun, 28 Feb 2027 00:00:00 +0000

p (1.0.0) unstable; urgency=medium

  * First.

 -- M <m@example.invalid>  Thu, 29 Feb 2024 00:00:00 +0000
WANT
check bumped 1.2.0

# Characters CMake's lists and variables would take for their own pass
# through unchanged, and a long item wraps at 76 bytes.
cat >"$work/text.md" <<'MD'
## [2.0.0] - 2026-01-09

- A folder `C:\Apps\My Tools\` and a;b;c, [a link](https://example.invalid/a]b), ${VAR}, $ENV{HOME}, "q", \\ and café, then words enough to wrap the line once more.
MD
cat >"$work/text.want" <<'WANT'
p (2.0.0) unstable; urgency=medium

  * A folder `C:\Apps\My Tools\` and a;b;c, [a
    link](https://example.invalid/a]b), ${VAR}, $ENV{HOME}, "q", \\ and
    café, then words enough to wrap the line once more.

 -- M <m@example.invalid>  Fri, 09 Jan 2026 00:00:00 +0000
WANT
check text 2.0.0

# Without a dated release there is no date to give the entry.
printf '## [Unreleased]\n\n- Something.\n' >"$work/undated.md"
echo "has no dated release section" >"$work/undated.refusal"
check undated 1.0.0

finish "debian_changelog" "every case converted as expected"
