#!/usr/bin/env bash
# Writes the seeds of fuzz_store: registry stores that pagevine-reg made,
# and copies of them changed row by row (sqlite3) and page by page (python3),
# as a damaged, crafted or older store would come. Made at test time; none
# is kept in the repository.
# usage: tests/fuzz/make-store-corpus.sh PAGEVINE-REG OUT-DIR
set -euo pipefail
reg=$(realpath "$1")
out=$2
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A store with a bit of everything the registrar writes, and one as small as
# a store can be.
cat > "$work/types.reg" <<'REG'
REGEDIT4

[HKEY_LOCAL_MACHINE\Software\Pagevine\Installed]
"InstalledPath"="/opt/Pagevine Viewer/"

[HKEY_LOCAL_MACHINE\Software\Pagevine\RegShell\.abc]
"ProgID"="Pagevine.abc"
"NewCreated"=dword:00000001

[HKEY_CLASSES_ROOT\.abc]
@="Pagevine.abc"

[HKEY_CLASSES_ROOT\Pagevine.abc\shell\ReadWithPagevine\command]
@="\"/opt/Pagevine Viewer/Pagevine.exe\" \"%1\""

[HKEY_CURRENT_USER\Software\Käse]
"bin"=hex:00,01,ff
"multi"=hex(7):61,00,62,00,00
REG
make_store() {
  PAGEVINE_REGISTRY="$work/$1.sqlite3" "$reg" import "$2" >/dev/null
  cp "$work/$1.sqlite3" "$out/$1"
}
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Pagevine]\n' > "$work/empty.reg"
make_store types "$work/types.reg"
make_store bare "$work/empty.reg"

# Row by row: each a copy of the full store changed by one statement.
row_seed() {
  local name=$1 sql=$2
  cp "$work/types.sqlite3" "$work/$name"
  sqlite3 "$work/$name" "$sql" >/dev/null
  cp "$work/$name" "$out/$name"
}
row_seed small-pages "PRAGMA journal_mode = DELETE; PRAGMA page_size = 512; VACUUM; PRAGMA journal_mode = WAL;"
row_seed rollback-journal "PRAGMA journal_mode = DELETE;"
row_seed older-version "PRAGMA user_version = 1;"
row_seed not-ours "PRAGMA application_id = 0;"
row_seed key-missing-parent "UPDATE keys SET parent = 999 WHERE id = (SELECT max(id) FROM keys);"
row_seed value-missing-key "UPDATE key_values SET key = 999 WHERE id = (SELECT min(id) FROM key_values);"
row_seed names-as-text "UPDATE keys SET name = CAST(name AS TEXT); UPDATE key_values SET data = 42;"
row_seed fold-differs "UPDATE keys SET fold = fold || X'FF' WHERE parent IS NOT NULL;"
row_seed own-parent "UPDATE keys SET parent = id WHERE id = (SELECT max(id) FROM keys);"
row_seed second-root "INSERT INTO keys (parent, name, fold) SELECT NULL, name, fold FROM keys WHERE id = 3;"
row_seed root-renamed "UPDATE keys SET name = CAST('HKEY_OTHER' AS BLOB), fold = CAST('HKEY_OTHER' AS BLOB) WHERE id = 3;"
row_seed indexes-swapped "PRAGMA writable_schema = ON; UPDATE sqlite_master SET rootpage = (SELECT sum(rootpage)
  FROM sqlite_master WHERE name LIKE 'sqlite_autoindex_%') - rootpage WHERE name LIKE 'sqlite_autoindex_%';"
row_seed big-value "UPDATE key_values SET data = zeroblob(6000) WHERE id = (SELECT min(id) FROM key_values);"
row_seed no-software "DELETE FROM keys WHERE name = CAST('Software' AS BLOB) AND parent = 3;"
row_seed trigger "CREATE TRIGGER t AFTER INSERT ON key_values BEGIN UPDATE key_values SET data = X'00'; END;"
row_seed view "CREATE VIEW v AS SELECT name FROM keys;"
row_seed index "CREATE INDEX i ON key_values(data);"

# Page by page: the full store's pages cut, zeroed, swapped or bit-flipped.
python3 - "$work/types.sqlite3" "$out" <<'PY'
import os, sys
data = open(sys.argv[1], "rb").read()
out = sys.argv[2]
page = int.from_bytes(data[16:18], "big") or 65536
pages = [data[i:i + page] for i in range(0, len(data), page)]
def seed(name, body):
    with open(os.path.join(out, name), "wb") as f:
        f.write(body)
seed("cut-last-page", b"".join(pages[:-1]))
seed("cut-mid-page", data[: page + page // 2])
seed("zero-page-2", b"".join(p if i != 1 else bytes(len(p)) for i, p in enumerate(pages)))
if len(pages) > 3:
    swapped = list(pages)
    swapped[1], swapped[2] = swapped[2], swapped[1]
    seed("swap-pages", b"".join(swapped))
for i in range(1, len(pages)):
    body = bytearray(data)
    body[i * page + 8] ^= 0x40  # a page's header: its cell count or free block
    seed("flip-page-%d" % (i + 1), bytes(body))
header = bytearray(data)
header[18] = header[19] = 1  # the header says rollback journal, the file is the log's
seed("header-rollback", bytes(header))
PY
echo "make-store-corpus: $(ls "$out" | wc -l) seeds in $out"
