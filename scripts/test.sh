#!/usr/bin/env bash
# Builds what is out of date in build/ and runs every test with CTest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
# Let ccache share hits between clones in different folders (CI builds a fresh clone).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
jobs="${KS_JOBS:-$(nproc)}"
[[ -f build/build.ninja ]] || cmake -S . -B build -G Ninja -DKS_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" "$@"
