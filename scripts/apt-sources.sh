# Sourced by install-deps.sh: the changes it makes to the machine's Debian
# source entries (one-line .list files and deb822 .sources files). Only
# entries of Debian's own archive change: a third-party archive may serve no
# sources or no backports suite, and apt-get update would then fail. An entry
# is Debian's when its Signed-By names the Debian archive keyring or the
# Release file apt keeps for it says "Origin: Debian"; a disabled entry is
# left as it is. Each file that changes is named, with what changes in it, on
# a line of its own before it is replaced (a new file renamed over it, with
# its owner and mode); a file that already has what is asked for is left
# alone. APT_ROOT (default /) is the root whose etc/apt and var/lib/apt/lists
# are meant.

apt_config_dir() { printf '%s/etc/apt\n' "${APT_ROOT:-}"; }
apt_lists_dir() { printf '%s/var/lib/apt/lists\n' "${APT_ROOT:-}"; }

# The source entry files.
apt_source_files() {
  local apt file
  apt=$(apt_config_dir)
  for file in "$apt/sources.list" "$apt"/sources.list.d/*.list "$apt"/sources.list.d/*.sources; do
    [ -f "$file" ] && printf '%s\n' "$file"
  done
}

# Each file changed in this run and the copy of what it held before, for
# restore_source_files.
changed_source_files=()
source_backups=()

# replace_file_atomically FILE CONTENT-FILE: CONTENT-FILE's bytes become
# FILE's by a rename in FILE's folder, so a reader never sees half a file.
replace_file_atomically() {
  local file new
  file=$(readlink -f -- "$1")
  new=$(mktemp "$(dirname -- "$file")/.pagevine-sources.XXXXXX") || return 1
  if cat -- "$2" >"$new" && chmod --reference="$file" -- "$new" &&
      { chown --reference="$file" -- "$new" 2>/dev/null || [ "$(id -u)" -ne 0 ]; } &&
      mv -f -- "$new" "$file"; then
    return 0
  fi
  rm -f -- "$new"
  echo "install-deps: cannot replace $file" >&2
  return 1
}

# change_source_file FILE WHAT COMMAND...: COMMAND reads FILE (named as its
# last argument) and writes it changed; when that differs, says WHAT in FILE,
# keeps a copy of FILE as it was, then replaces it.
change_source_file() {
  local file=$1 what=$2 new backup
  shift 2
  new=$(mktemp)
  # A reading or writing that fails leaves the file as it is.
  if ! "$@" "$file" >"$new"; then
    rm -f -- "$new"
    echo "install-deps: cannot read or change $file" >&2
    return 1
  fi
  if ! cmp -s "$file" "$new"; then
    echo "install-deps: $what in $file"
    backup=$(mktemp)
    cp -- "$file" "$backup"
    if ! replace_file_atomically "$file" "$new"; then
      rm -f -- "$new" "$backup"
      return 1
    fi
    changed_source_files+=("$file")
    source_backups+=("$backup")
  fi
  rm -f -- "$new"
}

# restore_source_files: every file changed in this run holds again what it
# held before, each one said.
restore_source_files() {
  local i status=0
  for i in "${!changed_source_files[@]}"; do
    echo "install-deps: restoring ${changed_source_files[$i]} as it was"
    replace_file_atomically "${changed_source_files[$i]}" "${source_backups[$i]}" || status=1
    rm -f -- "${source_backups[$i]}"
  done
  changed_source_files=()
  source_backups=()
  return "$status"
}

forget_source_backups() {
  rm -f -- "${source_backups[@]}"
  changed_source_files=()
  source_backups=()
}

# The awk functions both editors share: whether an archive address and suite
# are Debian's, by the keyring named or apt's copy of its Release file.
# shellcheck disable=SC2016 # awk's own variables
apt_awk_common='
function release_file_stem(uri, suite,   name) {
  name = uri
  sub(/^[a-zA-Z0-9+.-]+:\/*/, "", name)
  sub(/^[^\/@]*@/, "", name)
  sub(/\/+$/, "", name)
  name = name "/dists/" suite
  gsub(/\//, "_", name)
  return lists "/" name
}
function origin_is_debian(file,   line, found) {
  found = 0
  while ((getline line < file) > 0) {
    sub(/\r$/, "", line)
    if (line ~ /^Origin:[ \t]*Debian[ \t]*$/) { found = 1; break }
  }
  close(file)
  return found
}
function is_debian(uri, suite, signed_by,   stem) {
  if (signed_by ~ /debian-archive-keyring/) return 1
  stem = release_file_stem(uri, suite)
  return origin_is_debian(stem "_InRelease") || origin_is_debian(stem "_Release")
}
function has_word(list, word,   n, i, w) {
  n = split(list, w, /[ \t]+/)
  for (i = 1; i <= n; i++) if (w[i] == word) return 1
  return 0
}
'

# One-line entries: TYPE [OPTIONS] URI SUITE [COMPONENT...]. The awk program
# splits each into the fields type, options, uri, suite, components and calls
# entry(line) for each; other lines are printed as they are.
# shellcheck disable=SC2016
apt_awk_list='
function parse(line,   rest, n) {
  type = ""; options = ""; uri = ""; suite = ""; components = ""
  rest = line
  sub(/^[ \t]+/, "", rest)
  if (rest !~ /^deb(-src)?[ \t]/) return 0
  type = rest; sub(/[ \t].*/, "", type)
  sub(/^[^ \t]+[ \t]+/, "", rest)
  if (rest ~ /^\[/) {
    n = index(rest, "]")
    if (n == 0) return 0
    options = substr(rest, 1, n); rest = substr(rest, n + 1); sub(/^[ \t]+/, "", rest)
  }
  uri = rest; sub(/[ \t].*/, "", uri); sub(/^[^ \t]+[ \t]*/, "", rest)
  suite = rest; sub(/[ \t].*/, "", suite); sub(/^[^ \t]+[ \t]*/, "", rest)
  components = rest; sub(/[ \t]+$/, "", components)
  signed_by = ""
  if (match(options, /signed-by=[^] \t]*/)) signed_by = substr(options, RSTART, RLENGTH)
  return suite != ""
}
function entry_line(t, s,   line) {
  line = t
  if (options != "") line = line " " options
  line = line " " uri " " s
  if (components != "") line = line " " components
  return line
}
function key(t, s) { return t SUBSEP options SUBSEP uri SUBSEP s SUBSEP components }
NR == FNR { if (parse($0)) have[key(type, suite)] = 1; next }
{ print; if (parse($0)) entry() }
'

deb_src_beside_list() {
  awk -v lists="$(apt_lists_dir)" "$apt_awk_common$apt_awk_list"'
    function entry() {
      if (type == "deb" && !have[key("deb-src", suite)] && is_debian(uri, suite, signed_by)) {
        print entry_line("deb-src", suite); have[key("deb-src", suite)] = 1
      }
    }' "$1" "$1"
}

suite_beside_list() {
  awk -v lists="$(apt_lists_dir)" -v release="$1" -v wanted="$2" "$apt_awk_common$apt_awk_list"'
    function entry() {
      if (suite == release && !have[key(type, wanted)] && is_debian(uri, suite, signed_by)) {
        print entry_line(type, wanted); have[key(type, wanted)] = 1
      }
    }' "$3" "$3"
}

# deb822 stanzas: fields are gathered per stanza (names in lower case, each
# value on one line), then the stanza is printed with edit() choosing the
# lines to replace. Comment lines stay where they are.
# shellcheck disable=SC2016
apt_awk_sources='
function reset() { delete value; delete first_line; n_lines = 0; last = "" }
function field_line(i,   name) {
  name = line_text[i]
  if (name ~ /^[ \t]/ || name ~ /^#/ || index(name, ":") == 0) return ""
  sub(/:.*/, "", name)
  return name
}
function flush(   i, name) {
  if (n_lines == 0) return
  edit()
  for (i = 1; i <= n_lines; i++) if (!(i in drop)) emit((i in replace) ? replace[i] : line_text[i])
  delete replace; delete drop
  reset()
}
function set_field(name, text,   i, j, lower) {
  lower = tolower(name)
  i = first_line[lower]
  replace[i] = line_text_name[i] ": " text
  for (j = i + 1; j <= n_lines && (line_text[j] ~ /^[ \t]/ && line_text[j] !~ /^[ \t]*$/); j++) drop[j] = 1
}
function stanza_is_debian(   uris, suites, nu, ns, u, s, ok) {
  nu = split(value["uris"], uris, /[ \t]+/)
  ns = split(value["suites"], suites, /[ \t]+/)
  if (nu == 0 || ns == 0) return 0
  for (u = 1; u <= nu; u++) {
    ok = 0
    for (s = 1; s <= ns && !ok; s++) ok = is_debian(uris[u], suites[s], value["signed-by"])
    if (!ok) return 0
  }
  return 1
}
function enabled() { return tolower(value["enabled"]) != "no" }
function emit(s) { if (pass != 1) print s }
BEGIN { reset() }
FNR == 1 && NR != 1 { flush(); pass = 2 }
/^[ \t]*$/ { flush(); emit($0); next }
{
  line_text[++n_lines] = $0
  if ($0 ~ /^#/) next
  if ($0 ~ /^[ \t]/) { if (last != "") value[last] = value[last] " " trim($0); next }
  name = $0; sub(/:.*/, "", name)
  text = $0; sub(/^[^:]*:/, "", text)
  last = tolower(name)
  line_text_name[n_lines] = name
  first_line[last] = n_lines
  value[last] = trim(text)
}
END { flush() }
function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t]+$/, "", s); return s }
'

deb_src_beside_sources() {
  awk -v lists="$(apt_lists_dir)" -v pass=2 "$apt_awk_common$apt_awk_sources"'
    function edit() {
      if (enabled() && has_word(value["types"], "deb") && !has_word(value["types"], "deb-src") && stanza_is_debian())
        set_field("types", value["types"] " deb-src")
    }' "$1"
}

# The suites already served by an enabled stanza of the file, per type and
# address, are gathered first so that no second stanza adds them again.
suite_beside_sources() {
  awk -v lists="$(apt_lists_dir)" -v pass=1 -v release="$1" -v wanted="$2" "$apt_awk_common$apt_awk_sources"'
    function served(   t, u, nt, nu, types, uris) {
      nt = split(value["types"], types, /[ \t]+/); nu = split(value["uris"], uris, /[ \t]+/)
      for (t = 1; t <= nt; t++) for (u = 1; u <= nu; u++) if (!served_by[types[t] SUBSEP uris[u]]) return 0
      return 1
    }
    function edit(   t, u, nt, nu, types, uris, n, s, out, suites) {
      nt = split(value["types"], types, /[ \t]+/); nu = split(value["uris"], uris, /[ \t]+/)
      if (pass == 1) {
        if (enabled() && has_word(value["suites"], wanted))
          for (t = 1; t <= nt; t++) for (u = 1; u <= nu; u++) served_by[types[t] SUBSEP uris[u]] = 1
        return
      }
      if (!enabled() || !has_word(value["suites"], release) || has_word(value["suites"], wanted)) return
      if (served() || !stanza_is_debian()) return
      n = split(value["suites"], suites, /[ \t]+/); out = ""
      for (s = 1; s <= n; s++) out = out (out == "" ? "" : " ") suites[s] (suites[s] == release ? " " wanted : "")
      set_field("suites", out)
    }' "$3" "$3"
}

# enable_deb_src: deb-src beside deb in every Debian source entry, with the
# same address, suites and components.
enable_deb_src() {
  local file what="adding deb-src entries beside the deb ones (for apt-get source)"
  while read -r file; do
    if [[ $file == *.sources ]]; then
      change_source_file "$file" "$what" deb_src_beside_sources || return 1
    else
      change_source_file "$file" "$what" deb_src_beside_list || return 1
    fi
  done < <(apt_source_files)
}

# add_suite_beside RELEASE SUITE: SUITE beside RELEASE in every Debian source
# entry that names RELEASE, keeping its address, options and components.
add_suite_beside() {
  local file what="adding the suite $2 beside $1"
  while read -r file; do
    if [[ $file == *.sources ]]; then
      change_source_file "$file" "$what" suite_beside_sources "$1" "$2" || return 1
    else
      change_source_file "$file" "$what" suite_beside_list "$1" "$2" || return 1
    fi
  done < <(apt_source_files)
}
