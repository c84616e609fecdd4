#!/usr/bin/env bash
# Yardstick for bench-lua40: times Debian's `lua5.1` (package lua5.1) on the same four
# scripts that BM_Tree40 and BM_Chunk40 run (valid Lua 5.1 too, but for the table walk, which
# becomes pairs()) and prints
# the figures beside ours.
# Usage: bash bench/lua40_yardstick.sh [build-dir]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
bench="$build/bench/bench-lua40"
[[ -x "$bench" ]] || { echo "yardstick: build $bench first"; exit 1; }
command -v lua5.1 >/dev/null || { echo "yardstick: install the lua5.1 package"; exit 1; }
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
KS_LUA_BENCH_WRITE="$dir" "$bench"
# The 4.0 table walk `for k, v in t` is written `in pairs(t)` in Lua 5.1.
sed -i 's/ in t do/ in pairs(t) do/' "$dir/tables.lua"
runs=10
for name in loop tables strings recursion; do
  start=$(date +%s.%N)
  for _ in $(seq "$runs"); do lua5.1 "$dir/$name.lua"; done
  end=$(date +%s.%N)
  awk -v n="$name" -v r="$runs" -v s="$start" -v e="$end" \
    'BEGIN { printf "lua5.1 %-10s %8.2f ms per run (process start included)\n", n, (e - s) / r * 1000 }'
done
"$bench" 2>/dev/null
