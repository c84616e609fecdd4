#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs them from their corpora under
# build-fuzz/corpus/NAME (seeded by the targets themselves). Any crash, hang, leak or undefined
# behaviour fails the script; the input that found it is left as build-fuzz/NAME-crash-* (or
# leak-*, timeout-*, oom-*).
#
#   scripts/fuzz.sh [BUDGET]                  CI's short pass: every target with a fixed seed, as
#                                             many at a time as there are cores, BUDGET being the
#                                             wall seconds of the whole run (default 300): each
#                                             target gets BUDGET x cores / targets seconds, at
#                                             least 5.
#   scripts/fuzz.sh --long SECONDS [NAME...]  a campaign: each named target (default all, NAME
#                                             without the fuzz- prefix) for SECONDS with random
#                                             seeds on KS_JOBS workers (default all cores). The
#                                             corpora grow from run to run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
# Let ccache share hits between clones in different folders (CI builds a fresh clone).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
usage="usage: scripts/fuzz.sh [BUDGET] | --long SECONDS [NAME...]"
long=0
if [[ "${1:-}" == "--long" ]]; then
  long=1
  shift
  [[ "${1:-}" =~ ^[0-9]+$ ]] || { echo "$usage" >&2; exit 2; }
fi
seconds="${1:-300}"
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "$usage" >&2; exit 2; }
shift $(( $# > 0 ? 1 : 0 ))
jobs="${KS_JOBS:-$(nproc)}"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKS_BUILD_FUZZ=ON -DKS_BUILD_TESTS=OFF \
  -DKS_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS_WERROR=ON >/dev/null
targets=()
if (( $# > 0 )); then
  for name in "$@"; do targets+=("build-fuzz/fuzz/fuzz-$name"); done
  cmake --build build-fuzz -j "$jobs" --target "${targets[@]#build-fuzz/fuzz/}"
else
  # Only the fuzz targets and the libraries they link (not the game program).
  cmake --build build-fuzz -j "$jobs" --target ks-fuzzers
  shopt -s nullglob
  for target in build-fuzz/fuzz/fuzz-*; do
    [[ -x "$target" && -f "$target" ]] && targets+=("$target")
  done
fi
((${#targets[@]})) || { echo "fuzz: no targets built"; exit 1; }

# seed TARGET: the target writes its own seeds into its corpus.
seed() {
  local name corpus
  name="$(basename "$1")"
  corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  KS_FUZZ_WRITE_SEEDS="$corpus" "$1" -runs=0 >/dev/null 2>&1 || true
}

if (( long )); then
  for target in "${targets[@]}"; do
    seed "$target"
    name="$(basename "$target")"
    log="build-fuzz/$name-long.log"
    echo "fuzz: $name for ${seconds}s on $jobs workers, random seeds"
    # Fork mode: the workers share the corpus and stop the campaign at the first finding.
    "$target" -max_total_time="$seconds" -artifact_prefix="build-fuzz/$name-" -max_len=65536 -timeout=10 \
      -rss_limit_mb=2048 -fork="$jobs" -print_final_stats=1 "build-fuzz/corpus/$name" >"$log" 2>&1 \
      || { tail -n 40 "$log"; echo "fuzz: $name failed (log: $log)"; exit 1; }
    grep -E "^#[0-9]+: cov|stat::number_of_executed_units|DONE" "$log" | tail -n 2
  done
  exit 0
fi

each=$((seconds * jobs / ${#targets[@]}))
((each >= 5)) || each=5
echo "fuzz: ${#targets[@]} targets, ${each}s each, $jobs at a time"

# fuzz_one TARGET: seeds, then the timed run; prints a short summary (the whole log on failure).
fuzz_one() {
  local target="$1" name log
  name="$(basename "$target")"
  log="build-fuzz/$name.log"
  seed "$target"
  if "$target" -max_total_time="$each" -print_final_stats=0 -artifact_prefix="build-fuzz/$name-" \
      -seed=1 -max_len=65536 -timeout=10 -rss_limit_mb=2048 "build-fuzz/corpus/$name" >"$log" 2>&1; then
    printf 'fuzz: %s for %ss\n%s\n' "$name" "$each" "$(tail -n 3 "$log")"
  else
    printf 'fuzz: %s failed\n%s\n' "$name" "$(tail -n 60 "$log")"
    return 1
  fi
}
export -f fuzz_one seed
export each
# xargs runs the targets side by side and fails when any of them fails.
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'fuzz_one "$1"' _ {} ||
  { echo "fuzz: a target failed (see above)"; exit 1; }
echo "fuzz: all ${#targets[@]} targets passed"
