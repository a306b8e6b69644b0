# Sourced by the Wine stages after the registrar's cases: the differential
# test of the registry tools (tests/differential/registry_diff.py), a short
# run of a fixed seed, the Linux build in build/ against the Windows build in
# $bin under Wine. Expects $wine, $bin, $root and a running server.
echo "-- the registry tools, Linux store against Wine's registry (seed ${REGISTRY_DIFF_SEED:-7})"
[ -f build/CMakeCache.txt ] || cmake --preset native
cmake --build --preset native --target pagevine-reg pagevine-regshell
python3 tests/differential/registry_diff.py --wine "$wine" --windows-bin "$bin" --linux-bin build/bin \
  --work "$root/${bin%/bin}/registry-diff" --locales "$root/${bin%/bin}/registry-diff-locales" \
  --seed "${REGISTRY_DIFF_SEED:-7}" --steps "${REGISTRY_DIFF_STEPS:-24}" --checkpoint 8 ||
  fail "the registry tools' differential test failed (above)"
