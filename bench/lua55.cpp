// Run time of the Lua 5.5 tree interpreter on CPU-bound scripts (loops, table fill and walk,
// string building, recursion), each beside Debian's stock `lua5.4` running the same text
// (BM_Lua54_*: a whole process per iteration, so a millisecond or so of start-up is included;
// skipped when lua5.4 is not installed). The ratio of the two figures is the yardstick.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ks/lua/interp55.hpp"

namespace {

struct Script {
    const char* name;
    const char* text;
};

constexpr Script kScripts[] = {
    {"loops", R"(--!lua55
local s = 0
for i = 1, 2000000 do
  if i % 3 == 0 then s = s + i // 3 else s = s - 1 end
end
local j, k = 0, 0
while j < 500000 do j = j + 1 k = k ~ j end
return s + k)"},
    {"tables", R"(--!lua55
local t = {}
for i = 1, 200000 do t[i] = i * 2 end
local s = 0
for i = 1, 200000 do s = s + t[i] end
for k, v in pairs(t) do s = s + v end
local h = {}
for i = 1, 50000 do h["k" .. (i % 1000)] = i end
for k, v in pairs(h) do s = s + v end
return s)"},
    {"strings", R"(--!lua55
local parts = {}
for i = 1, 50000 do parts[i] = "item" .. i end
local s = table.concat(parts, ",")
local acc = ""
for i = 1, 5000 do acc = acc .. "x" end
local n = 0
for i = 1, 50000 do n = n + #tostring(i) end
return #s + #acc + n)"},
    {"recursion", R"(--!lua55
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
local function sum(n) if n == 0 then return 0 end return n + sum(n - 1) end
local total = 0
for i = 1, 5000 do total = total + sum(50) end
return fib(24) + total)"},
};

void BM_Lua55(benchmark::State& state, const Script& script) {
    auto chunk = ks::lua::parse5::parse_chunk(script.name, script.text, ks::lua::Dialect::Lua55);
    if (!chunk) {
        state.SkipWithError(chunk.error().message().c_str());
        return;
    }
    for (auto _ : state) {
        ks::lua::LuaState lua;
        auto r = ks::lua::interp55::run_chunk(lua, *chunk, ks::lua::interp55::kDialect55);
        if (!r) state.SkipWithError(r.error().message().c_str());
        benchmark::DoNotOptimize(r);
    }
}

bool have_lua54() {
    static const bool have = std::system("lua5.4 -v > /dev/null 2>&1") == 0;
    return have;
}

void BM_Lua54(benchmark::State& state, const Script& script) {
    if (!have_lua54()) {
        state.SkipWithError("lua5.4 is not installed");
        return;
    }
    for (auto _ : state) {
        FILE* p = popen("lua5.4 - > /dev/null", "w");
        if (!p) {
            state.SkipWithError("cannot start lua5.4");
            return;
        }
        std::fputs(script.text, p);
        if (pclose(p) != 0) state.SkipWithError("lua5.4 failed");
    }
}

const int kRegistered = [] {
    for (const Script& s : kScripts) {
        benchmark::RegisterBenchmark((std::string("BM_Lua55/") + s.name).c_str(), BM_Lua55, s)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("BM_Lua54/") + s.name).c_str(), BM_Lua54, s)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
