#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs every one of them from its seed
# corpus, as many at a time as there are cores. Usage: fuzz.sh [BUDGET], BUDGET being the wall
# seconds of the whole run (default 300): each target gets BUDGET x cores / targets seconds, and at
# least 5. Any crash, leak or undefined behaviour fails the script.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
# Let ccache share hits between clones in different folders (CI builds a fresh clone).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
budget="${1:-300}"
jobs="${KS_JOBS:-$(nproc)}"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKS_BUILD_FUZZ=ON -DKS_BUILD_TESTS=OFF \
  -DKS_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS_WERROR=ON
# Only the fuzz targets and the libraries they link (not the game program).
cmake --build build-fuzz -j "$jobs" --target ks-fuzzers

shopt -s nullglob
targets=()
for target in build-fuzz/fuzz/fuzz-*; do
  [[ -x "$target" && -f "$target" ]] && targets+=("$target")
done
((${#targets[@]})) || { echo "fuzz: no targets built"; exit 1; }
seconds=$((budget * jobs / ${#targets[@]}))
((seconds >= 5)) || seconds=5
echo "fuzz: ${#targets[@]} targets, ${seconds}s each, $jobs at a time"

# fuzz_one TARGET: seeds, then the timed run; prints a short summary (the whole log on failure).
fuzz_one() {
  local target="$1" name corpus log
  name="$(basename "$target")"
  corpus="build-fuzz/corpus/$name"
  log="build-fuzz/$name.log"
  mkdir -p "$corpus"
  # Seeds come from the target itself (KS_FUZZ_WRITE_SEEDS), built by the fixture writers.
  KS_FUZZ_WRITE_SEEDS="$corpus" "$target" -runs=0 >/dev/null 2>&1 || true
  if "$target" -max_total_time="$seconds" -print_final_stats=0 -artifact_prefix="build-fuzz/$name-" \
      -seed=1 -max_len=65536 -timeout=10 -rss_limit_mb=2048 "$corpus" >"$log" 2>&1; then
    printf 'fuzz: %s for %ss\n%s\n' "$name" "$seconds" "$(tail -n 3 "$log")"
  else
    printf 'fuzz: %s failed\n%s\n' "$name" "$(tail -n 60 "$log")"
    return 1
  fi
}
export -f fuzz_one
export seconds
# xargs runs the targets side by side and fails when any of them fails.
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'fuzz_one "$1"' _ {} ||
  { echo "fuzz: a target failed (see above)"; exit 1; }
echo "fuzz: all ${#targets[@]} targets passed"
