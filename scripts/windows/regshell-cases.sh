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
expect_eq "list" "$out" $'viewer: Pagevine.exe\n.abc=Pagevine.abc'

echo "-- set with no type"
run pagevine-regshell.exe set
expect_eq "exit code" "$code" 0
expect_eq "keys left" "$(export_abc)" "$empty"
run pagevine-regshell.exe list
expect_eq "list" "$out" "viewer: Pagevine.exe"

