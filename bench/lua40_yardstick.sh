#!/usr/bin/env bash
# Yardstick for bench-lua40: runs the same four scripts in Debian's `lua5.1` (package lua5.1),
# timed inside one lua5.1 process (bench/lua_yardstick_timer.lua: median of os.clock around each
# run, so process start-up is not counted; the 4.0 table walk `for k, v in t` becomes
# `in pairs(t)`), runs bench-lua40 (median CPU time of its repetitions, tree interpreter from
# source and bytecode executor from the equivalent chunk), and prints the figures and ratios.
# Usage: bash bench/lua40_yardstick.sh [build-dir]   (default: build). Pin it to one core
# for figures worth comparing: taskset -c 7 bash bench/lua40_yardstick.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
bench="$build/bench/bench-lua40"
[[ -x "$bench" ]] || { echo "yardstick: build $bench first"; exit 1; }
command -v lua5.1 >/dev/null || { echo "yardstick: install the lua5.1 package"; exit 1; }
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
KS_LUA_BENCH_WRITE="$dir" "$bench"
sed -i 's/ in t do/ in pairs(t) do/' "$dir/tables.lua"
"$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=csv 2>/dev/null | grep '_median"' > "$dir/ours.csv"
printf '%-10s %10s %10s %10s %7s %7s\n' script "tree ms" "chunk ms" "lua5.1 ms" tree chunk
i=0
for name in loop tables strings recursion; do
  tree=$(awk -F, -v n="\"BM_Tree40/${i}_median\"" '$1 == n { print $4 }' "$dir/ours.csv")
  chunk=$(awk -F, -v n="\"BM_Chunk40/${i}_median\"" '$1 == n { print $4 }' "$dir/ours.csv")
  stock=$(lua5.1 "$root/bench/lua_yardstick_timer.lua" "$dir/$name.lua" 7)
  awk -v n="$name" -v a="$tree" -v b="$chunk" -v c="$stock" \
    'BEGIN { printf "%-10s %10.2f %10.2f %10.2f %7.2f %7.2f\n", n, a, b, c, a / c, b / c }'
  i=$((i + 1))
done
