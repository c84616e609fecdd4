#!/usr/bin/env bash
# Yardstick for bench-lua_parse: compiles the same generated 5.5 text that BM_Parse55 parses
# with Debian's Lua 5.4 (package lua5.4), in two ways: `luac5.4 -p` as a process (median of
# runs; its start-up is about a millisecond) and lua5.4's own load() inside one process (median
# of os.clock around each load). Both also build bytecode, so they bound a parse-only front end
# from above. Prints them beside BM_Parse55's median CPU time.
# Usage: bash bench/lua_parse_yardstick.sh [build-dir]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
bench="$build/bench/bench-lua_parse"
[[ -x "$bench" ]] || { echo "yardstick: build $bench first"; exit 1; }
command -v luac5.4 >/dev/null && command -v lua5.4 >/dev/null || { echo "yardstick: install the lua5.4 package"; exit 1; }
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
KS_LUA_BENCH_WRITE="$dir" "$bench"
text="$dir/lua55.lua"
runs=7
for _ in $(seq "$runs"); do
  s=$(date +%s%N); luac5.4 -p "$text"; e=$(date +%s%N); echo $(((e - s) / 1000))
done | sort -n | awk -v r="$runs" 'NR == int((r + 1) / 2) { printf "luac5.4 -p (process):  %8.1f ms\n", $1 / 1000 }'
cat > "$dir/load.lua" <<'LUA'
local f = assert(io.open(arg[1], "rb")) local text = f:read("a") f:close()
local times = {}
for r = 1, 7 do
  collectgarbage() local t0 = os.clock() assert(load(text)) times[r] = os.clock() - t0
end
table.sort(times)
print(string.format("lua5.4 load() (in-process): %5.1f ms", times[4] * 1000))
LUA
lua5.4 "$dir/load.lua" "$text"
"$bench" --benchmark_filter='BM_(Lex|Parse)55' --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  2>/dev/null | grep -E '_median'
