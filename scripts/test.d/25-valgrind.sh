#!/usr/bin/env bash
# The registrar's and the registry's tests once under valgrind's memcheck:
# a read of memory nobody wrote (such as a registry answer without its
# terminating zero) passes a normal run by luck and fails here. Then
# pagevine-regshell itself, through set, list and remove.
set -euo pipefail
cd "$(dirname "$0")/../.."
command -v valgrind >/dev/null || { echo "valgrind is missing: scripts/install-deps.sh native" >&2; exit 1; }
cmake --preset native >/dev/null
cmake --build --preset native --target pagevine_unit_tests pagevine_portable_tests pagevine-regshell

suites=(DocTypeEntryTest DocTypeListTest RefersToViewerTest AddVerbTest RememberTypeTest LoadTest RemoveVerbTest
        ForgetTypeTest UpdateTest ViewerPathTest UnprovenEntryTest PendingRemovalTest RegistryKeyTest RegistryApiTest
        'CodePages/*' MbCharLength MbFind MbTrimRight MbCaseTest LinuxRegistryStore.DefaultValue)
filter=$(printf '%s.*:' "${suites[@]}")
memcheck=(valgrind --quiet --error-exitcode=99 --track-origins=yes)

echo "-- the registrar's and the registry's tests"
for group in unit portable; do
  "${memcheck[@]}" "build/bin/pagevine_${group}_tests" --gtest_brief=1 --gtest_filter="${filter%:}"
done

echo "-- pagevine-regshell"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PAGEVINE_REGISTRY="$work/registry.sqlite3"
regshell() { (cd "$work" && "${memcheck[@]}" "$OLDPWD/build/bin/pagevine-regshell" "$@"); }
regshell set .abc=Pagevine.abc ".abd=Pagevine.abd:new:ABD Document" >/dev/null
regshell list >/dev/null
regshell remove .abd >/dev/null
regshell set >/dev/null
echo "25-valgrind: no memory errors"
