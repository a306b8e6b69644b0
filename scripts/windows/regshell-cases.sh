# Sourced by the Wine stages: pagevine-regshell.exe of one build against
# Wine's real registry: the keys `set` writes, read back with pagevine-reg.exe
# export, and `set` with no type taking them away again. Expects $wine, $bin,
# $root, an empty $work and a running server for a prefix where nothing was
# registered for .abc.

# Runs a program from $work (no Pagevine.exe there: the viewer is the bare
# file name); its output without carriage returns in $out, its code in $code.
code=0
out=
run() {
  code=0
  out=$(cd "$work" && "$wine" "$root/$bin/$1" "${@:2}" 2>"$work/stderr" | tr -d '\r') || code=$?
}
# The keys the registrar may write for .abc, exported one after the other.
export_abc() {
  local key all=
  for key in 'HKEY_CLASSES_ROOT\.abc' 'HKEY_CLASSES_ROOT\Pagevine.abc' 'HKEY_LOCAL_MACHINE\Software\Pagevine'; do
    run pagevine-reg.exe export "$key"
    all+=$out$'\n\n'
  done
  printf '%s' "$all"
}

echo "-- nothing there to begin with"
empty=$(export_abc)
expect_eq "keys before" "$(grep -c '^\[' <<<"$empty" || true)" 0

echo "-- a malformed argument writes nothing"
run pagevine-regshell.exe set .abc=Pagevine.abc '.abd=Page vine'
expect_eq "exit code" "$code" 2
grep -q '"Page vine"' "$work/stderr" || fail "the message does not name the ProgID: $(cat "$work/stderr")"
expect_eq "keys after the refusal" "$(export_abc)" "$empty"

echo "-- set .abc=Pagevine.abc"
run pagevine-regshell.exe set .abc=Pagevine.abc
expect_eq "exit code" "$code" 0
expect_eq "the keys written" "$(export_abc)" "$(cat tests/fixtures/regshell/wine_set_abc.export.reg)"
run pagevine-regshell.exe list
expect_eq "list" "$out" $'viewer: Pagevine.exe\n.abc=Pagevine.abc::abc file'

echo "-- set with no type"
run pagevine-regshell.exe set
expect_eq "exit code" "$code" 0
expect_eq "keys left" "$(export_abc)" "$empty"
run pagevine-regshell.exe list
expect_eq "list" "$out" "viewer: Pagevine.exe"


echo "-- a recorded viewer folder that cannot go into a command writes nothing"
# What the registrar writes for .abc besides the recorded folder: nothing yet.
export_written() {
  local key all=
  for key in 'HKEY_CLASSES_ROOT\.abc' 'HKEY_CLASSES_ROOT\Pagevine.abc' 'HKEY_LOCAL_MACHINE\Software\Pagevine\RegShell'; do
    run pagevine-reg.exe export "$key"
    all+=$out$'\n\n'
  done
  printf '%s' "$all"
}
nothing_written=$(export_written)
# InstalledPath values as .reg lines, each with the words that name its fault
# (read from a descriptor of their own: the programs run take the standard input).
while IFS='|' read -r value named <&3; do
  echo "   $value"
  printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Installed]\r\n%s\r\n' "$value" > "$work/installed.reg"
  run pagevine-reg.exe import installed.reg
  expect_eq "import of $value" "$code" 0
  run pagevine-regshell.exe add .abc=Pagevine.abc
  expect_eq "exit code with $value" "$code" 1
  grep -qF "$named" "$work/stderr" || fail "$value: the message does not say \"$named\": $(cat "$work/stderr")"
  expect_eq "keys after the refusal with $value" "$(export_written)" "$nothing_written"
done 3<<'CASES'
"InstalledPath"="relative\\dir\\"|"relative\dir\", is not a full path
"InstalledPath"="Apps\\%USERPROFILE%\\"|holds a %
"InstalledPath"="C:\\Program Files\\x\" C:\\Temp\\evil.exe \"\\"|holds a double quote
"InstalledPath"="C:\\Apps\\Pagevine"|"C:\Apps\Pagevine", does not end with a backslash
"InstalledPath"=hex(2):25,50,72,6f,67,72,61,6d,46,69,6c,65,73,25,5c,00|stored as REG_EXPAND_SZ
CASES
printf 'REGEDIT4\r\n\r\n[-HKEY_LOCAL_MACHINE\\Software\\Pagevine]\r\n' > "$work/installed.reg"
run pagevine-reg.exe import installed.reg
expect_eq "keys left" "$(export_abc)" "$empty"
