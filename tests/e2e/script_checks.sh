# Sourced by the end-to-end shell tests: a folder of the test's own, removed
# at exit, and failures counted so that every check runs before the verdict.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# finish NAME VERDICT: the test's last word, exit 1 when a check failed.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$1: $failures check(s) failed" >&2
    exit 1
  fi
  echo "$1: $2"
}
