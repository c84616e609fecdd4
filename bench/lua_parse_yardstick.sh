#!/usr/bin/env bash
# Yardstick for bench-lua_parse: times Debian's `luac5.4 -p` (package lua5.4) on the same
# generated 5.5 text that BM_Parse55 parses, and prints its throughput beside ours.
# luac also builds bytecode, so its figure is an upper bound for a parse-only front end.
# Usage: bash bench/lua_parse_yardstick.sh [build-dir]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
bench="$build/bench/bench-lua_parse"
[[ -x "$bench" ]] || { echo "yardstick: build $bench first"; exit 1; }
command -v luac5.4 >/dev/null || { echo "yardstick: install the lua5.4 package"; exit 1; }
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
KS_LUA_BENCH_WRITE="$dir" "$bench"
text="$dir/lua55.lua"
bytes=$(stat -c %s "$text")
runs=5
start=$(date +%s.%N)
for _ in $(seq "$runs"); do luac5.4 -p "$text"; done
end=$(date +%s.%N)
awk -v b="$bytes" -v r="$runs" -v s="$start" -v e="$end" \
  'BEGIN { t = (e - s) / r; printf "luac5.4 -p: %.1f ms per run, %.1f MB/s on %d bytes\n", t * 1000, b / t / 1048576, b }'
"$bench" --benchmark_filter='BM_(Lex|Parse)55' 2>/dev/null
