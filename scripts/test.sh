#!/usr/bin/env bash
# Builds what is out of date in build/ and runs every test with CTest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${KS_JOBS:-$(nproc)}"
[[ -f build/build.ninja ]] || cmake -S . -B build -G Ninja -DKS_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" "$@"
