#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages/*.txt (or only the
# lists named as arguments, without .txt). Needs root; does nothing when all
# of them are present already.
#
# A line is a package name, optionally with an architecture (wine32:i386,
# which adds that architecture to dpkg) and a lowest usable upstream version
# (qemu-user 8): when the release's own candidate is older, the package comes
# from the release's backports suite, which is then enabled beside the
# release in the machine's existing Debian source entry.
set -euo pipefail
cd "$(dirname "$0")/.."

lists=()
if [ $# -eq 0 ]; then
  lists=(scripts/packages/*.txt)
else
  for name in "$@"; do lists+=("scripts/packages/$name.txt"); done
fi

# The upstream part of a Debian version: no epoch, no revision.
upstream() { sed -E 's/^[0-9]+://; s/-[^-]*$//' <<<"$1"; }
# older VERSION MINIMUM: true when the upstream VERSION is below MINIMUM.
older() { dpkg --compare-versions "$(upstream "$1")" lt "$2"; }
installed_version() { { dpkg-query -W -f='${Status} ${Version}' "$1" 2>/dev/null || true; } | sed -n 's/^install ok installed //p'; }
candidate_version() { apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: //p' | grep -v '^(none)$' || true; }

declare -A minimum=()
wanted=()
while read -r package version; do
  wanted+=("$package")
  [ -n "$version" ] && minimum[$package]=$version
done < <(grep -hv '^\s*#' "${lists[@]}" | awk 'NF {print $1, $2}' | sort -u)

missing=()
for package in "${wanted[@]}"; do
  have=$(installed_version "$package")
  if [ -z "$have" ] || { [ -n "${minimum[$package]:-}" ] && older "$have" "${minimum[$package]}"; }; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi
echo "install-deps: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: run as root (apt-get) to install: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive

# Adds SUITE beside RELEASE in every Debian source entry (one-line or deb822)
# that names RELEASE, keeping its address, options and components.
add_suite_beside() {
  local release=$1 suite=$2 file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    if [[ $file == *.sources ]]; then
      grep -Eq "^Suites:.*[[:space:]]$suite([[:space:]]|\$)" "$file" && continue
      sed -i -E "s/^(Suites:(.*[[:space:]])?)$release([[:space:]]|\$)/\\1$release $suite\\3/" "$file"
    else
      grep -Eq "^[[:space:]]*deb(-src)?[[:space:]].*[[:space:]]$suite([[:space:]]|\$)" "$file" && continue
      awk -v release="$release" -v suite="$suite" '
        { print }
        $1 ~ /^deb(-src)?$/ {
          for (i = 2; i <= NF; i++) if ($i == release) { line = $0; sub("[[:space:]]" release "([[:space:]]|$)", " " suite " ", line); print line; break }
        }' "$file" >"$file.pagevine-new"
      cat "$file.pagevine-new" >"$file"
      rm -f "$file.pagevine-new"
    fi
  done
}

for package in "${missing[@]}"; do
  if [[ $package == *:* ]]; then
    arch=${package#*:}
    dpkg --print-foreign-architectures | grep -qx "$arch" || [ "$(dpkg --print-architecture)" == "$arch" ] ||
      { echo "install-deps: adding the $arch architecture"; dpkg --add-architecture "$arch"; }
  fi
done
apt-get update -qq

plain=()
backports=()
release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
for package in "${missing[@]}"; do
  if [ -n "${minimum[$package]:-}" ] && older "$(candidate_version "$package")" "${minimum[$package]}"; then
    backports+=("$package")
  else
    plain+=("$package")
  fi
done
[ ${#plain[@]} -eq 0 ] || apt-get install -y -qq --no-install-recommends "${plain[@]}"
if [ ${#backports[@]} -ne 0 ]; then
  [ -n "$release" ] || { echo "install-deps: cannot tell the Debian release" >&2; exit 1; }
  echo "install-deps: ${backports[*]} from $release-backports"
  add_suite_beside "$release" "$release-backports"
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends -t "$release-backports" "${backports[@]}"
  for package in "${backports[@]}"; do
    have=$(installed_version "$package")
    if [ -z "$have" ] || older "$have" "${minimum[$package]}"; then
      echo "install-deps: $package ${have:-missing}, wanted ${minimum[$package]} or later" >&2
      exit 1
    fi
  done
fi
