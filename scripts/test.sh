#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test.
# Each stage is a script in scripts/test.d, run in name order.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
for stage in scripts/test.d/*.sh; do
  echo
  echo "==== $(basename "$stage")"
  start=$(date +%s)
  bash "$stage"
  echo "==== $(basename "$stage") passed in $(( $(date +%s) - start ))s"
done
echo
echo "All tests passed."
