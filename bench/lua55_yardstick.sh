#!/usr/bin/env bash
# Yardstick for bench-lua55: runs the same scripts in Debian's `lua5.4` (package lua5.4), timed
# inside one lua5.4 process (bench/lua_yardstick_timer.lua: median of os.clock around each run),
# runs bench-lua55 (median of its repetitions), and prints both with their ratio. The intkeys
# script also compares the heap that its 1,000,000-key table holds.
# Usage: bash bench/lua55_yardstick.sh [build-dir]   (default: build). Pin it to one core
# for figures worth comparing: taskset -c 7 bash bench/lua55_yardstick.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
bench="$build/bench/bench-lua55"
[[ -x "$bench" ]] || { echo "yardstick: build $bench first"; exit 1; }
command -v lua5.4 >/dev/null || { echo "yardstick: install the lua5.4 package"; exit 1; }
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
KS_LUA_BENCH_WRITE="$dir" "$bench"
"$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=csv 2>/dev/null | grep '_median"' > "$dir/ours.csv"
# Columns: name, iterations, real_time, cpu_time, ...; CPU time is what os.clock measures.
printf '%-10s %12s %12s %7s\n' script "ours ms" "lua5.4 ms" ratio
for name in loops tables strings recursion closures methods intkeys; do
  ours=$(awk -F, -v n="\"BM_Lua55/${name}_median\"" '$1 == n { print $4 }' "$dir/ours.csv")
  stock=$(lua5.4 "$root/bench/lua_yardstick_timer.lua" "$dir/$name.lua" 7)
  awk -v n="$name" -v a="$ours" -v b="$stock" 'BEGIN { printf "%-10s %12.2f %12.2f %7.2f\n", n, a, b, a / b }'
done
ours_mem=$(awk -F, '$1 == "\"BM_Lua55/intkeys_median\"" { print $NF }' "$dir/ours.csv")
stock_mem=$(lua5.4 "$root/bench/lua_yardstick_timer.lua" "$dir/intkeys.lua" 1 mem)
awk -v a="$ours_mem" -v b="$stock_mem" \
  'BEGIN { printf "intkeys heap: ours %.1f MB, lua5.4 %.1f MB, ratio %.2f\n", a / 1048576, b / 1048576, a / b }'
