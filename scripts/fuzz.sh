#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs them from their corpora under
# build-fuzz/corpus/NAME (seeded by the targets themselves). Any crash, hang, leak or undefined
# behaviour fails the script; the input that found it is left as build-fuzz/NAME-crash-* (or
# leak-*, timeout-*, oom-*).
#
#   scripts/fuzz.sh [SECONDS]                 CI's short pass: every target for SECONDS (default
#                                             20) with a fixed seed, one after another.
#   scripts/fuzz.sh --long SECONDS [NAME...]  a campaign: each named target (default all, NAME
#                                             without the fuzz- prefix) for SECONDS with random
#                                             seeds on KS_JOBS workers (default all cores). The
#                                             corpora grow from run to run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
# Let ccache share hits between clones in different folders (CI builds a fresh clone).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
long=0
if [[ "${1:-}" == "--long" ]]; then
  long=1
  shift
  [[ "${1:-}" =~ ^[0-9]+$ ]] || { echo "usage: scripts/fuzz.sh --long SECONDS [NAME...]" >&2; exit 2; }
fi
seconds="${1:-20}"
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "usage: scripts/fuzz.sh [SECONDS] | --long SECONDS [NAME...]" >&2; exit 2; }
shift $(( $# > 0 ? 1 : 0 ))
jobs="${KS_JOBS:-$(nproc)}"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKS_BUILD_FUZZ=ON -DKS_BUILD_TESTS=OFF \
  -DKS_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS_WERROR=ON >/dev/null
targets=()
if (( $# > 0 )); then
  for name in "$@"; do targets+=("build-fuzz/fuzz/fuzz-$name"); done
  cmake --build build-fuzz -j "$jobs" --target "${targets[@]#build-fuzz/fuzz/}"
else
  cmake --build build-fuzz -j "$jobs"
  shopt -s nullglob
  targets=(build-fuzz/fuzz/fuzz-*)
fi
for target in "${targets[@]}"; do
  [[ -x "$target" && -f "$target" ]] || continue
  name="$(basename "$target")"
  corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  # Seeds come from the target itself (KS_FUZZ_WRITE_SEEDS), built by the fixture writers.
  KS_FUZZ_WRITE_SEEDS="$corpus" "$target" -runs=0 >/dev/null 2>&1 || true
  common=(-max_total_time="$seconds" -artifact_prefix="build-fuzz/$name-" -max_len=65536 -timeout=10
          -rss_limit_mb=2048)
  if (( long )); then
    echo "fuzz: $name for ${seconds}s on $jobs workers, random seeds"
    log="build-fuzz/$name-long.log"
    # Fork mode: the workers share the corpus and stop the campaign at the first finding.
    "$target" "${common[@]}" -fork="$jobs" -print_final_stats=1 "$corpus" >"$log" 2>&1 \
      || { tail -n 40 "$log"; echo "fuzz: $name failed (log: $log)"; exit 1; }
    grep -E "^#[0-9]+: cov|stat::number_of_executed_units|DONE" "$log" | tail -n 2
  else
    echo "fuzz: $name for ${seconds}s"
    "$target" "${common[@]}" -print_final_stats=0 -seed=1 "$corpus" 2>&1 | tail -n 3
    [[ ${PIPESTATUS[0]} -eq 0 ]] || { echo "fuzz: $name failed"; exit 1; }
  fi
done
