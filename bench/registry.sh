#!/usr/bin/env bash
# Times the Linux registry tools where their cost once grew with the square
# of the work. Each case runs at a size N and at 2N: linear work about
# doubles. Prints one Markdown table on standard output.
#
#   bench/registry.sh                 the tools in build/bin, the sizes of the report
#   SCALE=0.25 bench/registry.sh      every size times 0.25 (for a slow build)
#   BIN=/path/to/bin bench/registry.sh
#
# Cases: import of an exported hex value (continuation lines); export of
# HKCR with N subkeys; pagevine-regshell list and add with N bookkeeping
# entries; import of N keys; export of a chain of N levels written into the
# store directly (what an older store may hold: refused by name beyond 512);
# pagevine-regshell set of N types, each given the verb (an empty store).
#
#   CASES="set" bench/registry.sh     only the cases named (hex, subkeys,
#                                     regshell, keys, chain, set)
set -euo pipefail
case "${1-}" in
  -h|--help) sed -n '2,19s/^# \{0,1\}//p' "$0"; exit 0 ;;
  "") ;;
  *) echo "bench/registry.sh takes no arguments (see --help)" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
BIN=${BIN:-$root/build/bin}
SCALE=${SCALE:-1}
for tool in pagevine-reg pagevine-regshell; do
  [[ -x $BIN/$tool ]] || { echo "no $BIN/$tool: build it first (cmake --build build --target $tool)" >&2; exit 1; }
done
command -v python3 >/dev/null || { echo "needs python3" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/pagevine-bench-reg.XXXXXX")
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8

size() { python3 -c "print(max(1, int($1 * $SCALE)))"; }
CASES=${CASES:-hex subkeys regshell keys chain set}
want() { [[ " $CASES " == *" $1 "* ]]; }

# A fresh store made by the tool itself, then filled by SQL: the same for
# every build being compared, and not timed.
fresh_store() {
  export PAGEVINE_REGISTRY=$work/store-$1.sqlite3
  rm -f "$PAGEVINE_REGISTRY"*
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Bench]\n' > "$work/seed.reg"
  "$BIN/pagevine-reg" import "$work/seed.reg"
}

fill_sql() {
  python3 - "$PAGEVINE_REGISTRY" "$@" <<'PY'
import sqlite3, sys, struct
db = sqlite3.connect(sys.argv[1]); kind = sys.argv[2]; n = int(sys.argv[3])
def key(parent, name):
    cur = db.execute("INSERT INTO keys (parent, name, fold) VALUES (?, ?, ?)",
                     (parent, name.encode(), name.upper().encode()))
    return cur.lastrowid
def find(parent, name):
    return db.execute("SELECT id FROM keys WHERE parent = ? AND fold = ?", (parent, name.upper().encode())).fetchone()[0]
if kind == "subkeys":
    for i in range(n): key(1, "Bench.%06d" % i)
elif kind == "chain":
    k = find(find(2, "Software"), "Bench")
    for i in range(n): k = key(k, "k")
elif kind == "bookkeeping":
    k = find(3, "Software")
    for level in ("Pagevine", "RegShell"): k = key(k, level)
    for i in range(n):
        e = key(k, ".e%06d" % i)
        db.execute("INSERT INTO key_values (key, name, fold, type, data) VALUES (?, ?, ?, 1, ?)",
                   (e, b"", b"", ("Pagevine.e%06d" % i).encode() + b"\0"))
        db.execute("INSERT INTO key_values (key, name, fold, type, data) VALUES (?, ?, ?, 4, ?)",
                   (e, b"NewCreated", b"NEWCREATED", struct.pack("<I", 1)))
db.commit()
PY
}

hex_file() {  # an exported REGEDIT4 file with one REG_BINARY value of $1 bytes
  python3 - "$1" > "$work/hex.reg" <<'PY'
import sys
n = int(sys.argv[1]); out = ['REGEDIT4', '', r'[HKEY_CURRENT_USER\Software\Bench\Hex]']
line = '"v"=hex:'; parts = []
for i in range(n):
    byte = '%02x' % (i * 7 % 256)
    if i and len(line) + 3 > 76:
        parts.append(line + ',\\'); line = '  ' + byte
    else:
        line += (',' if i else '') + byte
parts.append(line); out += parts + ['']
print('\n'.join(out))
PY
}

keys_file() {  # $1 keys with one value each
  python3 - "$1" > "$work/keys.reg" <<'PY'
import sys
print('REGEDIT4\n')
for i in range(int(sys.argv[1])):
    print('[HKEY_CURRENT_USER\\Software\\Bench\\Key%06d]\n"v"=dword:%08x\n' % (i, i))
PY
}

# Runs a command; prints "wall | cpu" seconds (cpu: user + system of the
# command, which a loaded machine inflates less than wall time). Its exit
# status goes to $work/status.
seconds() {
  python3 - "$work" "$@" <<'PY'
import resource, subprocess, sys, time
work, argv = sys.argv[1], sys.argv[2:]
start = time.monotonic()
with open(work + "/out", "wb") as out, open(work + "/err", "wb") as err:
    status = subprocess.call(argv, stdout=out, stderr=err)
wall = time.monotonic() - start
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
open(work + "/status", "w").write(str(status))
print("%.2f | %.2f" % (wall, usage.ru_utime + usage.ru_stime))
PY
}

row() {  # case, size, "wall | cpu"
  local status; status=$(cat "$work/status")
  local note=""; [[ $status == 0 ]] || note=" (exit $status: $(head -c 120 "$work/err" | tr '\n' ' '))"
  printf '| %s | %s | %s%s |\n' "$1" "$2" "$3" "$note"
}

echo "| case | size | wall s | cpu s |"
echo "|---|---|---|---|"
want hex && for factor in 1 2; do
  n=$(( $(size 400000) * factor ))
  fresh_store hex; hex_file "$n"
  row "import of an exported hex value" "$n bytes" "$(seconds "$BIN/pagevine-reg" import "$work/hex.reg")"
done
want subkeys && for factor in 1 2; do
  n=$(( $(size 40000) * factor ))
  fresh_store subkeys; fill_sql subkeys "$n"
  row "export of HKCR with its subkeys" "$n subkeys" "$(seconds "$BIN/pagevine-reg" export HKCR)"
done
want regshell && for factor in 1 2; do
  n=$(( $(size 20000) * factor ))
  fresh_store regshell; fill_sql bookkeeping "$n"
  row "pagevine-regshell list" "$n entries" "$(seconds "$BIN/pagevine-regshell" list)"
  row "pagevine-regshell add" "$n entries" "$(seconds "$BIN/pagevine-regshell" add .new=Pagevine.new)"
done
want keys && for factor in 1 2; do
  n=$(( $(size 8000) * factor ))
  fresh_store keys; keys_file "$n"
  row "import of keys, one value each" "$n keys" "$(seconds "$BIN/pagevine-reg" import "$work/keys.reg")"
done
want chain && for levels in $(size 5000) $(( $(size 5000) * 2 )) 510; do
  fresh_store chain; fill_sql chain "$levels"
  row "export of a chain of levels below HKCU\\Software\\Bench" "$levels levels" \
      "$(seconds "$BIN/pagevine-reg" export 'HKCU\Software\Bench')"
done
want set && for factor in 1 2; do
  # Every type is new, so each is matched against the ones held and given
  # the verb; the arguments stay far below the system's limit on them.
  n=$(( $(size 10000) * factor ))
  fresh_store set
  python3 -c "import sys; sys.stdout.write('\\0'.join('.s%06d=Pv.s%06d' % (i, i) for i in range($n)))" > "$work/types"
  mapfile -d '' types < "$work/types"
  row "pagevine-regshell set, every type given the verb" "$n types" \
      "$(seconds "$BIN/pagevine-regshell" set "${types[@]}")"
done
true
