#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages/*.txt (or only the
# lists named as arguments, without .txt). Needs root; does nothing when all
# of them are present already.
#
# A line is a package name, optionally with an architecture (wine32:i386,
# which adds that architecture to dpkg) and a lowest usable upstream version
# (qemu-user 8): when the release's own candidate is older, the package comes
# from the release's backports suite, which is then enabled beside the
# release in the machine's existing entries of Debian's own archive.
#
# A line "source BINARY SOURCE" unpacks the sources of the installed Debian
# package BINARY, at its installed version, into /var/cache/pagevine/BINARY
# (deb-src is then enabled in the machine's existing entries of Debian's own
# archive), so
# that a build can compile parts of it without downloading anything.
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
done < <(grep -hv '^\s*#' "${lists[@]}" | awk 'NF && $1 != "source" {print $1, $2}' | sort -u)
mapfile -t source_lines < <(grep -hv '^\s*#' "${lists[@]}" | awk '$1 == "source" {print $2, $3}' | sort -u)

source_cache=/var/cache/pagevine
# The machine's apt configuration, whose Debian source entries this script
# changes where a package needs it (scripts/apt-sources.sh), each change said
# first; APT_ROOT (default /) names another root.
source scripts/apt-sources.sh
# update_after_source_change: apt-get update; when it fails, the source files
# changed just before are restored as they were, so that later updates work.
update_after_source_change() {
  if apt-get update -qq; then
    forget_source_backups
    return 0
  fi
  echo "install-deps: apt-get update failed after the change of the source entries" >&2
  restore_source_files >&2 || echo "install-deps: not every source file could be restored" >&2
  exit 1
}
# The upstream version without Debian's repacking mark (1.2.13+dfsg: 1.2.13).
plain_upstream() { upstream "$1" | sed -E 's/[.+~]dfsg[0-9]*$//'; }
# For each "source BINARY SOURCE" line: unpacks the sources of the installed
# package BINARY into /var/cache/pagevine/BINARY, taken from BINARY's own
# source package at its version or, where the archive does not serve that,
# from the Debian source package SOURCE at the same upstream version. Nothing
# is done when the folder holds them for the installed version already.
fetch_sources() {
  local line name binary have own own_version folder work unpacked candidate version
  for line in "${source_lines[@]}"; do
    read -r binary name <<<"$line"
    have=$(installed_version "$binary")
    if [ -z "$have" ]; then
      echo "install-deps: $binary is not installed; its sources follow it" >&2
      exit 1
    fi
    folder=$source_cache/$binary
    if [ "$(head -n 1 "$folder/.pagevine-version" 2>/dev/null)" == "$binary $have" ]; then
      echo "install-deps: sources for $binary $have present in $folder"
      continue
    fi
    if [ "$(id -u)" -ne 0 ]; then
      echo "install-deps: run as root (apt-get) to unpack the sources for $binary $have into $folder" >&2
      exit 1
    fi
    # Only a folder this script unpacked is ever replaced.
    if [ -e "$folder" ] && [ ! -f "$folder/.pagevine-version" ]; then
      echo "install-deps: $folder exists and was not unpacked here; move it away first" >&2
      exit 1
    fi
    echo "install-deps: unpacking the sources for $binary $have into $folder"
    enable_deb_src || { restore_source_files; exit 1; }
    update_after_source_change
    mkdir -p "$source_cache"
    own=$(dpkg-query -W -f='${source:Package}' "$binary")
    own_version=$(dpkg-query -W -f='${source:Version}' "$binary")
    unpacked=
    for candidate in "$own=$own_version" $(apt-cache showsrc "$name" 2>/dev/null | sed -n 's/^Version: //p' |
        sort -u | sort -r -V | while read -r version; do
          [ "$(plain_upstream "$version")" == "$(plain_upstream "$have")" ] && echo "$name=$version"
        done); do
      work=$(mktemp -d "$source_cache/.unpack-XXXXXX")
      # apt's own download user writes into the folder.
      chown _apt "$work" 2>/dev/null || true
      if (cd "$work" && apt-get source -qq "$candidate" >"$work.log" 2>&1); then
        unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d)
        [ -n "$unpacked" ] && [ "$(wc -l <<<"$unpacked")" -eq 1 ] && break
        unpacked=
      fi
      echo "install-deps: apt-get source $candidate failed: $(grep -m 1 '^E:' "$work.log" || tail -n 1 "$work.log")"
      rm -rf "$work" "$work.log"
    done
    if [ -z "$unpacked" ]; then
      echo "install-deps: no sources for $binary $have to be had" >&2
      exit 1
    fi
    printf '%s\n%s\n' "$binary $have" "from ${candidate}" >"$unpacked/.pagevine-version"
    rm -rf "$folder"
    mv "$unpacked" "$folder"
    rm -rf "$work" "$work.log"
    echo "install-deps: $folder holds the sources of $candidate"
  done
}

missing=()
for package in "${wanted[@]}"; do
  have=$(installed_version "$package")
  if [ -z "$have" ] || { [ -n "${minimum[$package]:-}" ] && older "$have" "${minimum[$package]}"; }; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  fetch_sources
  exit 0
fi
echo "install-deps: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: run as root (apt-get) to install: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive

for package in "${missing[@]}"; do
  if [[ $package == *:* ]]; then
    arch=${package#*:}
    dpkg --print-foreign-architectures | grep -qx "$arch" || [ "$(dpkg --print-architecture)" == "$arch" ] ||
      { echo "install-deps: adding the $arch architecture to dpkg (dpkg --add-architecture $arch)"
        dpkg --add-architecture "$arch"; }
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
  add_suite_beside "$release" "$release-backports" || { restore_source_files; exit 1; }
  update_after_source_change
  apt-get install -y -qq --no-install-recommends -t "$release-backports" "${backports[@]}"
  for package in "${backports[@]}"; do
    have=$(installed_version "$package")
    if [ -z "$have" ] || older "$have" "${minimum[$package]}"; then
      echo "install-deps: $package ${have:-missing}, wanted ${minimum[$package]} or later" >&2
      exit 1
    fi
  done
fi
fetch_sources
