#!/usr/bin/env bash
# Runs the test suites under AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/), and the
# tests whose names contain "Concurrent" under ThreadSanitizer (build-tsan/; only the test programs
# that hold such tests are built there, the target ks-concurrent-tests).
#
#   scripts/sanitize.sh [address|thread]      both passes, or only the one named
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
# Let ccache share hits between clones in different folders (CI builds a fresh clone).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
jobs="${KS_JOBS:-$(nproc)}"
which="${1:-all}"
case "$which" in
  all | address | thread) ;;
  *) echo "usage: scripts/sanitize.sh [address|thread]" >&2; exit 2 ;;
esac
common=(-G Ninja -DKS_WERROR=ON -DKS_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)

if [[ "$which" != thread ]]; then
  cmake -S . -B build-asan "${common[@]}" -DKS_SANITIZE=address,undefined
  cmake --build build-asan -j "$jobs"
  UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-asan --output-on-failure -j "$jobs"
fi

if [[ "$which" != address ]]; then
  cmake -S . -B build-tsan "${common[@]}" -DKS_SANITIZE=thread
  cmake --build build-tsan -j "$jobs" --target ks-concurrent-tests
  TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R Concurrent
fi
