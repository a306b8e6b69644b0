# Sourced by the Wine stages: the installer end to end, with a probe as its
# setup.exe, for one build. Expects $wine, $bin (pagevine-pack.exe), $sfx
# (the installer program under test), $probe and $probe_console (the probe program as a GUI
# and as a console program), $hold_probe (another program holding a file), $pack (the Linux packer),
# $work (an empty folder), a running server for $WINEPREFIX and TZ=JST-9.
# Message boxes are read from Wine's relay trace of user32.MessageBoxA;
# without a display each box returns at once.

# The calls a program made itself before its first call of a function.
first_calls() { python3 scripts/windows/relay_first_calls.py "$1" "$2" "$3"; }

echo "-- the installer's first act limits the DLL search to the system folder"
# Every call the bare stub makes, from its first (it shows its one error box
# and ends). Before the call only the runtime's thread-local set-up (ntdll)
# and the look-up of the function may run: none of them loads a library.
env WINEDEBUG=-all,+relay timeout 300 "$wine" "$sfx" >/dev/null 2>"$work/startup.trace" || true
startup=$(first_calls "$sfx" "$work/startup.trace" kernel32.SetDefaultDllDirectories)
expect_eq "the call" "$(tail -n 1 <<<"$startup")" "KERNEL32.SetDefaultDllDirectories(00000800)"
while read -r call; do
  [ -n "$call" ] || continue
  case $call in
    ntdll.RtlInitializeCriticalSection | ntdll.RtlAddVectoredExceptionHandler | \
      KERNEL32.GetModuleHandleW | KERNEL32.GetProcAddress | KERNEL32.SetDefaultDllDirectories*) ;;
    *) fail "the installer called $call before SetDefaultDllDirectories" ;;
  esac
done <<<"$startup"

# The relay trace shows the arguments of just these calls.
"$wine" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ \
  /d 'user32.MessageBoxA;kernel32.CreateProcessA;kernel32.SetFileTime' /f >/dev/null 2>&1

win_temp=$("$wine" cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r\n')
unix_temp=$("$wine" winepath -u "$win_temp" 2>/dev/null | tr -d '\r\n')
[ -d "$unix_temp" ] || { echo "cannot find Wine's temporary folder ($win_temp)" >&2; exit 1; }
win_folder="$win_temp\\Pagevine10"
unix_folder="$unix_temp/Pagevine10"
echo "temporary folder: $win_temp ($unix_temp)"

# Wine's view of a path of this machine.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
# The text as Wine's trace writes it: backslashes doubled, line feeds as \n.
traced() {
  local text=${1//\\/\\\\}
  printf '%s' "${text//$'\n'/\\n}"
}
# The calls of one function in a trace, one line each (relay_calls.py).
calls() { python3 scripts/windows/relay_calls.py "$1" "$2"; }
boxes() { calls "$1" user32.MessageBoxA; }
error_box() {  # the one box every failure shows: no owner, the error icon
  printf '00000000 | "%s" | "Pagevine" | 00000010' "$(traced "$1"$'\nQuit setup.')"
}
# Everything in a folder with size and times, to tell whether it changed.
snapshot() { (cd "$1" && find . -mindepth 1 -printf '%p %y %s %T@ %C@\n' | sort); }

run_status=0
# run NAME PROGRAM [VAR=VALUE...]: runs an installer, its trace in NAME.trace.
run() {
  local name=$1 program=$2
  shift 2
  run_status=0
  env "$@" WINEDEBUG=-all,+relay timeout 120 "$wine" "$program" >"$work/$name.out" 2>"$work/$name.trace" ||
    run_status=$?
}

echo "-- packing the installers"
payload=$work/payload
mkdir -p "$payload"
cp "$probe" "$payload/setup.exe"
head -c 300000 /dev/urandom >"$payload/Pagevine10.msi"
for i in $(seq 1 400); do echo "[Setup] line $i of the settings"; done >"$payload/Setup.Ini"
: >"$payload/empty.dat"
"$pack" create --stub "$sfx" -o "$work/good.exe" \
  "$payload/Setup.Ini" "$payload/Pagevine10.msi" "$payload/empty.dat" "$payload/setup.exe"
# The packer refuses an installer without setup.exe; this one is made by hand.
python3 scripts/windows/append_archive.py "$sfx" "$work/no-setup.exe" \
  "$payload/Setup.Ini" "$payload/Pagevine10.msi"
"$pack" list "$work/no-setup.exe" >/dev/null || fail "the installer without setup.exe cannot be read"
cp "$work/good.exe" "$work/damaged.exe"
# One byte inside the first packed file: only the whole-file CRC can tell.
offset=$(( $(stat -c %s "$sfx") + 100 ))
printf '\xA5' | dd of="$work/damaged.exe" bs=1 seek="$offset" conv=notrunc status=none
cmp -s "$work/good.exe" "$work/damaged.exe" && fail "the damaged copy is not damaged"
payload_names=$(cd "$payload" && ls | sort)

echo "-- pagevine-pack.exe reads what the Linux packer wrote"
"$wine" "$bin/pagevine-pack.exe" verify "$(winpath "$work/good.exe")" >"$work/verify.out" 2>&1 ||
  fail "pagevine-pack.exe verify: $(cat "$work/verify.out")"
"$wine" "$bin/pagevine-pack.exe" list "$(winpath "$work/good.exe")" 2>/dev/null | tr -d '\r' >"$work/list-win.out"
"$pack" list "$work/good.exe" >"$work/list-linux.out"
cmp -s "$work/list-win.out" "$work/list-linux.out" || fail "pagevine-pack.exe lists the installer differently"

temp_before=$(snapshot "$unix_temp")
[ -e "$unix_folder" ] && fail "$unix_folder exists before the first run"

echo "-- a good installer unpacks, runs setup.exe and cleans up"
mkdir -p "$work/copy"
run good "$work/good.exe" PV_PROBE_REPORT="$(winpath "$work/good.report")" PV_PROBE_COPY="$(winpath "$work/copy")"
expect_eq "exit code" "$run_status" 0
expect_eq "message boxes" "$(boxes "$work/good.trace")" ""
report=$(tr -d '\r' <"$work/good.report" 2>/dev/null || true)
expect_eq "current folder of setup.exe" "$(sed -n 's/^folder=//p' <<<"$report")" "$win_folder"
expect_eq "setup.exe started" "$(sed -n 's/^module=//p' <<<"$report")" "$win_folder\\setup.exe"
# What the installer asked for: the full path, an empty command line, no
# security attributes, no inherited handles, no flags, its own environment,
# the folder as current directory.
expect_eq "CreateProcessA call" "$(calls "$work/good.trace" kernel32.CreateProcessA | cut -d'|' -f1-8)" \
  "\"$(traced "$win_folder\\setup.exe")\" | \"\" | 00000000 | 00000000 | 00000000 | 00000000 | 00000000 | \"$(traced "$win_folder\\")\" "
# Wine hands the child the quoted program path for an empty command line, as
# it does for none at all; Windows hands it the empty one.
command_line=$(sed -n 's/^command_line=//p' <<<"$report")
[ "$command_line" == "[]" ] || [ "$command_line" == "[\"$win_folder\\setup.exe\"]" ] ||
  fail "setup.exe got the command line $command_line"
# Wine stores no creation time on this file system and reports one derived
# from the others, so the call shows whether it was set: one time for all
# three stamps, once per file.
calls "$work/good.trace" kernel32.SetFileTime >"$work/good.stamps"
expect_eq "SetFileTime calls" "$(wc -l <"$work/good.stamps")" "$(wc -l <<<"$payload_names")"
while IFS=' |' read -r _ created accessed written; do
  [ "$created" != 00000000 ] && [ "$created" == "$accessed" ] && [ "$created" == "$written" ] ||
    fail "SetFileTime did not get one time for all three stamps: $created $accessed $written"
done <"$work/good.stamps"
stamp="2002-12-26 00:00:00.000"
while read -r line; do
  name=$(sed 's/^file=\([^ ]*\) .*/\1/' <<<"$line")
  expect_eq "size of $name" "$(sed 's/.* size=\([0-9]*\) .*/\1/' <<<"$line")" "$(stat -c %s "$payload/$name")"
  expect_eq "creation time of $name" "$(sed 's/.* created=\(.*\) written=.*/\1/' <<<"$line")" "$stamp"
  expect_eq "last-write time of $name" "$(sed 's/.* written=\(.*\) accessed=.*/\1/' <<<"$line")" "$stamp"
  # Starting setup.exe reads it, which moves its access time on.
  [ "$name" == setup.exe ] ||
    expect_eq "last-access time of $name" "$(sed 's/.* accessed=//' <<<"$line")" "$stamp"
  cmp -s "$payload/$name" "$work/copy/$name" || fail "$name was not unpacked byte for byte"
done < <(grep '^file=' <<<"$report")
[ -e "$unix_folder" ] && fail "$unix_folder is left after the run"
expect_eq "the temporary folder afterwards" "$(snapshot "$unix_temp")" "$temp_before"

echo "-- a name beyond ASCII arrives as given"
# The installer creates files with the ANSI calls, in Wine's code page 1252
# here: packed as UTF-8 bytes, this name was unpacked as
# "Read me â€“ Ãœbersicht Ã¤.txt". setup.exe sees it through the ANSI calls too
# (its report, in 1252) and copies it out, where Wine writes it in UTF-8.
western="Read me – Übersicht ä.txt"
mkdir -p "$work/western" "$work/western-copy"
printf 'one name, two character sets\n' >"$work/western/$western"
LC_ALL=C.UTF-8 "$pack" create --stub "$sfx" --code-page 1252 -o "$work/western.exe" \
  "$payload/setup.exe" "$work/western/$western" || fail "the packer refused $western for code page 1252"
run western "$work/western.exe" PV_PROBE_REPORT="$(winpath "$work/western.report")" \
  PV_PROBE_COPY="$(winpath "$work/western-copy")"
expect_eq "exit code" "$run_status" 0
expect_eq "message boxes" "$(boxes "$work/western.trace")" ""
expect_eq "names setup.exe saw" \
  "$(iconv -f CP1252 -t UTF-8 "$work/western.report" 2>/dev/null | tr -d '\r' | sed -n 's/^file=\(.*\) size=.*/\1/p' | sort)" \
  "$(printf '%s\n' "$western" setup.exe | sort)"
cmp -s "$work/western/$western" "$work/western-copy/$western" || fail "$western was not unpacked under its name"
[ -e "$unix_folder" ] && fail "$unix_folder is left after the run"

echo "-- a second copy while the first waits for setup.exe"
run_status=0
env WINEDEBUG=-all,+relay PV_PROBE_REPORT="$(winpath "$work/first.report")" \
  PV_PROBE_HOLD="$(winpath "$work/release")" PV_PROBE_EXIT=7 \
  timeout 180 "$wine" "$work/good.exe" >"$work/first.out" 2>"$work/first.trace" &
first=$!
for _ in $(seq 1 600); do
  [ -f "$work/first.report" ] && break
  sleep 0.1
done
if [ -f "$work/first.report" ]; then
  # Seen from this side: midnight in Tokyo is 15:00 UTC of the day before.
  for name in $payload_names; do
    [ "$name" == setup.exe ] && continue
    expect_eq "UTC write time of $name" "$(TZ=UTC stat -c %y "$unix_folder/$name")" \
      "2002-12-25 15:00:00.000000000 +0000"
  done
  held=$(snapshot "$unix_temp")
  run second "$work/good.exe"
  expect_eq "exit code of the second copy" "$run_status" 0
  expect_eq "message box of the second copy" "$(boxes "$work/second.trace")" "$(error_box \
"Another version of setup is already running.
Only one version of this application can run at a single time.")"
  expect_eq "the temporary folder after the second copy" "$(snapshot "$unix_temp")" "$held"
  expect_eq "files stamped or programs started by the second copy" \
    "$(calls "$work/second.trace" kernel32.SetFileTime; calls "$work/second.trace" kernel32.CreateProcessA)" ""
else
  fail "the first copy never started setup.exe"
fi
touch "$work/release"
first_status=0
wait "$first" || first_status=$?
expect_eq "exit code after setup.exe ended with 7" "$first_status" 0
expect_eq "message boxes of the first copy" "$(boxes "$work/first.trace")" ""
[ -e "$unix_folder" ] && fail "$unix_folder is left after the held run"

echo "-- a damaged installer"
run damaged "$work/damaged.exe"
expect_eq "exit code" "$run_status" 0
expect_eq "message box" "$(boxes "$work/damaged.trace")" "$(error_box "Invalid file format.")"
[ -e "$unix_folder" ] && fail "the damaged installer made $unix_folder"
expect_eq "the temporary folder afterwards" "$(snapshot "$unix_temp")" "$temp_before"

echo "-- an installer without setup.exe"
run no-setup "$work/no-setup.exe"
expect_eq "exit code" "$run_status" 0
expect_eq "message box" "$(boxes "$work/no-setup.trace")" "$(error_box "Failed to execute $win_folder\\setup.exe.")"
[ -e "$unix_folder" ] && fail "$unix_folder is left after the failed run"

echo "-- names Windows writes elsewhere: a device name, a trailing dot"
# Before the installer refused them, nul.txt and its neighbours were gone
# while the run "succeeded", and setup.exe. replaced setup.exe.
mkdir -p "$work/devices"
cp "$payload/Setup.Ini" "$work/devices/nul.txt"
cp "$payload/Setup.Ini" "$work/devices/setup.exe."
# The files of each case are named by number: a name starting with "nul." is
# the device on Windows, whatever follows.
case_number=0
for name in nul.txt setup.exe.; do
  case_number=$((case_number + 1))
  installer="$work/device-case-$case_number.exe"
  base="$work/device-case-$case_number"
  python3 scripts/windows/append_archive.py "$bin/pagevine-sfx.exe" "$installer" \
    "$payload/Setup.Ini" "$work/devices/$name" "$payload/setup.exe"
  "$wine" "$bin/pagevine-pack.exe" verify "$(winpath "$installer")" 2>&1 | tr -d '\r' \
    >"$base-verify.out" && fail "pagevine-pack.exe verify takes $name"
  grep -qF "entry \"$name\": \"$name\"" "$base-verify.out" ||
    fail "pagevine-pack.exe verify does not name $name: $(cat "$base-verify.out")"
  run "device-case-$case_number" "$installer" PV_PROBE_REPORT="$(winpath "$base.report")"
  expect_eq "exit code" "$run_status" 0
  expect_eq "message box" "$(boxes "$base.trace")" "$(error_box "Invalid self_extraction file format.")"
  [ -e "$base.report" ] && fail "setup.exe ran from the installer holding $name"
  [ -e "$unix_folder" ] && fail "the installer holding $name made $unix_folder"
done
expect_eq "the temporary folder afterwards" "$(snapshot "$unix_temp")" "$temp_before"

echo "-- a long name and a name shaped like its short alias"
# Wine makes 8.3 aliases ("LONG~XJ3.TXT" for longname_file.txt), NTFS too
# ("LONGNA~1.TXT"): both names are one file there. The packer refuses the
# pair, naming both; an installer made by hand is refused by the installer,
# naming the file, not as a damaged download.
mkdir -p "$work/alias"
long_name=longname_file.txt
cp "$payload/Setup.Ini" "$work/alias/$long_name"
# Wine's cmd shows the alias in "dir /x", in front of the long name.
alias=$("$wine" cmd /c dir /x "$(winpath "$work/alias")" 2>/dev/null | tr -d '\r' |
  awk -v name="$long_name" '$NF == name && NF >= 6 { print $(NF - 1) }')
if [ -z "$alias" ] || [ "$alias" == "$long_name" ]; then
  echo "no short alias here; skipped"
else
  cp "$payload/Setup.Ini" "$work/alias/$alias"
  "$pack" create --stub "$sfx" -o "$work/alias-packed.exe" "$payload/setup.exe" "$work/alias/$long_name" \
    "$work/alias/$alias" >"$work/alias-pack.out" 2>&1 && fail "the packer takes $long_name beside $alias"
  grep -qF "$alias\" has the shape of a short (8.3) name" "$work/alias-pack.out" &&
    grep -qF "$work/alias/$long_name" "$work/alias-pack.out" ||
    fail "the packer does not name $alias and $long_name: $(cat "$work/alias-pack.out")"
  # Unpacked last file first: the long name, then its alias, which opens it.
  python3 scripts/windows/append_archive.py "$sfx" "$work/alias.exe" \
    "$work/alias/$alias" "$work/alias/$long_name" "$payload/setup.exe"
  "$wine" "$bin/pagevine-pack.exe" verify "$(winpath "$work/alias.exe")" >"$work/alias-verify.out" 2>&1 &&
    fail "pagevine-pack.exe verify takes $long_name beside $alias"
  run alias "$work/alias.exe" PV_PROBE_REPORT="$(winpath "$work/alias.report")"
  expect_eq "exit code" "$run_status" 0
  shown=$(boxes "$work/alias.trace")
  [ "$shown" == "$(error_box "Two files of this setup would be written as one file, $win_folder\\$long_name.")" ] ||
    [ "$shown" == "$(error_box "Two files of this setup would be written as one file, $win_folder\\$alias.")" ] ||
    fail "message box for $long_name beside $alias: $shown"
  [ -e "$work/alias.report" ] && fail "setup.exe ran from the installer holding $long_name and $alias"
  [ -e "$unix_folder" ] && fail "the installer holding $long_name and $alias left $unix_folder"
fi

echo "-- a console setup.exe"
# Its console host keeps the folder as current directory for a moment after
# setup.exe ends; the folder must still go.
mkdir -p "$work/console"
cp "$probe_console" "$work/console/setup.exe"
"$pack" create --stub "$sfx" -o "$work/console.exe" "$payload/Setup.Ini" "$work/console/setup.exe"
for attempt in 1 2 3; do
  run console "$work/console.exe" PV_PROBE_REPORT="$(winpath "$work/console.report")"
  expect_eq "exit code" "$run_status" 0
  expect_eq "message boxes" "$(boxes "$work/console.trace")" ""
  grep -q '^file=Setup.Ini ' "$work/console.report" 2>/dev/null || fail "the console setup.exe did not run"
  if [ -e "$unix_folder" ]; then
    fail "$unix_folder is left after the console setup.exe ended (run $attempt)"
    rm -rf "$unix_folder"
  fi
  rm -f "$work/console.report"
done

echo "-- a Pagevine10 folder that is there already"
mkdir -p "$unix_folder"
echo "not ours" >"$unix_folder/keep.txt"
run reused "$work/good.exe" PV_PROBE_REPORT="$(winpath "$work/reused.report")"
expect_eq "exit code" "$run_status" 0
expect_eq "message boxes" "$(boxes "$work/reused.trace")" ""
grep -q '^file=keep.txt ' "$work/reused.report" 2>/dev/null || fail "setup.exe did not see the old file"
expect_eq "left in the folder" "$(ls "$unix_folder" 2>/dev/null)" "keep.txt"
rm -rf "$unix_folder"


# A run of $1 (an installer) in the background whose setup.exe waits for
# $work/$2.release; its report is $work/$2.report once setup.exe runs.
held_run() {
  local installer=$1 name=$2
  rm -f "$work/$name.release" "$work/$name.report"
  env WINEDEBUG=-all,+relay PV_PROBE_REPORT="$(winpath "$work/$name.report")" \
    PV_PROBE_HOLD="$(winpath "$work/$name.release")" \
    timeout 180 "$wine" "$installer" >"$work/$name.out" 2>"$work/$name.trace" &
  held_pid=$!
  for _ in $(seq 1 600); do
    [ -f "$work/$name.report" ] && return 0
    sleep 0.1
  done
  fail "$name: setup.exe never ran"
}
wait_for() { for _ in $(seq 1 600); do [ -e "$1" ] && return 0; sleep 0.1; done; fail "never appeared: $1"; }

echo "-- another program holds setup.exe right after it is written"
# As a virus scanner does with a new program: opened without sharing for a
# moment. Unpacked first, then a larger file, so the hold begins before the
# installer starts setup.exe.
mkdir -p "$work/scan"
cp "$probe" "$work/scan/setup.exe"
head -c 3000000 /dev/urandom >"$work/scan/zz-large.bin"
"$pack" create --stub "$sfx" -o "$work/scan.exe" "$work/scan/zz-large.bin" "$work/scan/setup.exe"
# The first entry after the heading is unpacked first.
"$pack" list "$work/scan.exe" | sed -n 2p | grep -q ' setup\.exe$' ||
  fail "setup.exe is not unpacked first: $("$pack" list "$work/scan.exe")"
rm -f "$work/scan.marker"
"$wine" "$hold_probe" hold "$win_folder\\setup.exe" 1500 "$(winpath "$work/scan.marker")" 2>"$work/scan-hold.err" &
holder=$!
run scan "$work/scan.exe" PV_PROBE_REPORT="$(winpath "$work/scan.report")"
wait "$holder" || fail "the holding program failed: $(cat "$work/scan-hold.err")"
expect_eq "exit code" "$run_status" 0
expect_eq "message boxes" "$(boxes "$work/scan.trace")" ""
[ -f "$work/scan.marker" ] || fail "the other program never held setup.exe"
[ -f "$work/scan.report" ] || fail "setup.exe never ran"
[ "$(calls "$work/scan.trace" kernel32.CreateProcessA | wc -l)" -gt 1 ] ||
  fail "setup.exe was started at once: the hold did not meet the start (timing), nothing was waited out"
[ -e "$unix_folder" ] && fail "$unix_folder is left after the held setup.exe"

echo "-- another program holds a file for a moment at the clean-up"
held_run "$work/good.exe" shortly
rm -f "$work/shortly.marker"
"$wine" "$hold_probe" hold "$win_folder\\Setup.Ini" 2000 "$(winpath "$work/shortly.marker")" 2>/dev/null &
holder=$!
wait_for "$work/shortly.marker"
touch "$work/shortly.release"
wait "$held_pid" || true
wait "$holder" || true
expect_eq "message boxes" "$(boxes "$work/shortly.trace")" ""
[ -e "$unix_folder" ] && fail "$unix_folder is left after a file was held for a moment"

echo "-- a file held for good is named, and left"
held_run "$work/good.exe" for-good
rm -f "$work/for-good.marker"
"$wine" "$hold_probe" hold "$win_folder\\Setup.Ini" 15000 "$(winpath "$work/for-good.marker")" 2>/dev/null &
holder=$!
wait_for "$work/for-good.marker"
touch "$work/for-good.release"
wait "$held_pid" || true
box=$(boxes "$work/for-good.trace")
# The reason on the next line is the system's own words, which differ by version.
grep -qF "\"$(traced "Couldn't remove $win_folder\\Setup.Ini."$'\n')" <<<"$box" ||
  fail "the file left behind is not named: [$box]"
[ "$(wc -l <<<"$box")" == 1 ] || fail "more than one message box: $box"
wait "$holder" || true
[ -f "$unix_folder/Setup.Ini" ] || fail "the held file is gone though it was reported left"
rm -rf "$unix_folder"

echo "-- a link in the folder's place leads the clean-up nowhere"
# Windows refuses to rename the folder while the installer holds it open;
# Wine does not model that for folders, and its host can do it anyway: the
# folder moved away and a link to another folder of the same names left in
# its place. Nothing there is the installer's to delete.
held_run "$work/good.exe" linked
mv "$unix_folder" "$work/linked-moved"
mkdir -p "$work/linked-other"
for name in $payload_names; do echo "someone else's $name" >"$work/linked-other/$name"; done
ln -s "$work/linked-other" "$unix_folder"
touch "$work/linked.release"
wait "$held_pid" || true
expect_eq "message boxes" "$(boxes "$work/linked.trace")" ""
for name in $payload_names; do
  expect_eq "the other folder's $name" "$(cat "$work/linked-other/$name" 2>/dev/null)" "someone else's $name"
done
[ -L "$unix_folder" ] || fail "the link in the folder's place was removed"
rm -f "$unix_folder"
rm -rf "$work/linked-moved" "$work/linked-other"


echo "-- a signed installer"
# Signed after packing, as installers users download are: osslsigncode
# checks the signature, the installer its archive in front of it.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/sign-key.pem" -out "$work/sign-cert.pem" -days 2 \
  -subj "/CN=Pagevine test signer" 2>/dev/null
osslsigncode sign -certs "$work/sign-cert.pem" -key "$work/sign-key.pem" -h sha256 -n "Pagevine Setup" \
  -in "$work/good.exe" -out "$work/signed.exe" >"$work/sign.log" 2>&1 || fail "osslsigncode sign: $(cat "$work/sign.log")"
osslsigncode verify -CAfile "$work/sign-cert.pem" -in "$work/signed.exe" >"$work/sign-verify.log" 2>&1 ||
  fail "osslsigncode does not accept the signed installer: $(cat "$work/sign-verify.log")"
"$pack" verify "$work/signed.exe" 2>&1 | grep -q ', signed$' || fail "pagevine-pack verify does not see the signature"
run signed "$work/signed.exe" PV_PROBE_REPORT="$(winpath "$work/signed.report")"
expect_eq "exit code" "$run_status" 0
expect_eq "message boxes" "$(boxes "$work/signed.trace")" ""
expect_eq "files setup.exe saw" "$(tr -d '\r' <"$work/signed.report" 2>/dev/null | sed -n 's/^file=\([^ ]*\) .*/\1/p' | sort)" \
  "$payload_names"
[ -e "$unix_folder" ] && fail "$unix_folder is left after the signed installer"
# The same byte of the first packed file as above, changed after signing.
cp "$work/signed.exe" "$work/signed-damaged.exe"
printf '\xA5' | dd of="$work/signed-damaged.exe" bs=1 seek="$offset" conv=notrunc status=none
cmp -s "$work/signed.exe" "$work/signed-damaged.exe" && fail "the damaged signed copy is not damaged"
run signed-damaged "$work/signed-damaged.exe"
expect_eq "exit code" "$run_status" 0
expect_eq "message box" "$(boxes "$work/signed-damaged.trace")" "$(error_box "Invalid file format.")"
if [ -e "$unix_folder" ]; then fail "the damaged signed installer made $unix_folder"; fi
