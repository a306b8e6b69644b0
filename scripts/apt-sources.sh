# Sourced by install-deps.sh: the changes it makes to the machine's Debian
# source entries (one-line .list files and deb822 .sources files) under an
# apt configuration folder, /etc/apt on the machine. Each file that changes
# is named, with what changes in it, on a line of its own before it is
# written; a file that already has what is asked for is left alone.

# The source entry files of the folder APT.
apt_source_files() {
  local apt=$1 file
  for file in "$apt/sources.list" "$apt"/sources.list.d/*.list "$apt"/sources.list.d/*.sources; do
    [ -f "$file" ] && printf '%s\n' "$file"
  done
}

# change_source_file FILE WHAT COMMAND...: COMMAND reads FILE on its standard
# input and writes it changed; when that differs, says WHAT in FILE, then
# writes it in place (the file keeps its owner and mode).
change_source_file() {
  local file=$1 what=$2 new
  shift 2
  new=$(mktemp)
  "$@" <"$file" >"$new"
  if ! cmp -s "$file" "$new"; then
    echo "install-deps: $what in $file"
    cat "$new" >"$file"
  fi
  rm -f "$new"
}

deb_src_beside_list() { awk '{ print } $1 == "deb" { line = $0; sub(/deb/, "deb-src", line); print line }'; }
deb_src_beside_sources() {
  sed -E '/^Types:/ { /[[:space:]]deb-src([[:space:]]|$)/! s/^(Types:.*[[:space:]]deb)([[:space:]]|$)/\1 deb-src\2/ }'
}

# enable_deb_src APT: deb-src beside deb in every Debian source entry, with
# the same address, suites and components.
enable_deb_src() {
  local file what="adding deb-src entries beside the deb ones (for apt-get source)"
  while read -r file; do
    if [[ $file == *.sources ]]; then
      change_source_file "$file" "$what" deb_src_beside_sources
    elif ! grep -Eq '^[[:space:]]*deb-src[[:space:]]' "$file"; then
      change_source_file "$file" "$what" deb_src_beside_list
    fi
  done < <(apt_source_files "$1")
}

suite_beside_list() {
  awk -v release="$1" -v suite="$2" '
    { print }
    $1 ~ /^deb(-src)?$/ {
      for (i = 2; i <= NF; i++) if ($i == release) { line = $0; sub("[[:space:]]" release "([[:space:]]|$)", " " suite " ", line); print line; break }
    }'
}
suite_beside_sources() { sed -E "s/^(Suites:(.*[[:space:]])?)$1([[:space:]]|\$)/\\1$1 $2\\3/"; }

# add_suite_beside APT RELEASE SUITE: SUITE beside RELEASE in every Debian
# source entry that names RELEASE, keeping its address, options and components.
add_suite_beside() {
  local release=$2 suite=$3 file what="adding the suite $3 beside $2"
  while read -r file; do
    if [[ $file == *.sources ]]; then
      grep -Eq "^Suites:.*[[:space:]]$suite([[:space:]]|\$)" "$file" ||
        change_source_file "$file" "$what" suite_beside_sources "$release" "$suite"
    else
      grep -Eq "^[[:space:]]*deb(-src)?[[:space:]].*[[:space:]]$suite([[:space:]]|\$)" "$file" ||
        change_source_file "$file" "$what" suite_beside_list "$release" "$suite"
    fi
  done < <(apt_source_files "$1")
}
