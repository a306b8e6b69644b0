#!/usr/bin/env bash
# The Linux build and its unit and end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset native
cmake --build --preset native
ctest --preset native
