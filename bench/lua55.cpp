// Run time of the Lua 5.5 tree interpreter on CPU-bound scripts: loops, table fill and walk,
// string building, recursion, closures, method calls through metatables, and a table of
// 1,000,000 integer keys (whose heap growth is reported as the counter "bytes").
//
// With KS_LUA_BENCH_WRITE=DIR the program writes each script to DIR/<name>.lua and exits;
// bench/lua55_yardstick.sh times Debian's `lua5.4` on the same texts inside one lua5.4 process
// (os.clock around each run, so process start-up is not counted) and prints both figures.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ks/lua/interp55.hpp"

namespace {

struct Script {
    const char* name;
    const char* text;
};

// Every text is also valid Lua 5.4 (the marker line is a comment there).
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
return fib(27) + total)"},
    {"closures", R"(--!lua55
local function counter()
  local n = 0
  return function() n = n + 1 return n end
end
local s = 0
for i = 1, 20000 do
  local c = counter()
  for j = 1, 10 do s = s + c() end
end
local adders = {}
for i = 1, 1000 do adders[i] = function(x) return x + i end end
for r = 1, 100 do
  for i = 1, 1000 do s = adders[i](s) % 1000003 end
end
return s)"},
    {"methods", R"(--!lua55
local Point = {}
Point.__index = Point
function Point.new(x, y) return setmetatable({x = x, y = y}, Point) end
function Point:add(o) return Point.new(self.x + o.x, self.y + o.y) end
function Point:len2() return self.x * self.x + self.y * self.y end
local p, d = Point.new(0, 0), Point.new(1, 2)
local s = 0
for i = 1, 200000 do
  p = p:add(d)
  s = s + p:len2() % 7
end
return s)"},
    {"intkeys", R"(--!lua55
local t = {}
for i = 1, 1000000 do t[i] = i end
return t)"},
};

std::size_t heap_in_use() {
    const auto m = mallinfo2();
    return m.uordblks + m.hblkhd;  // small blocks and mmapped large ones
}

void BM_Lua55(benchmark::State& state, const Script& script) {
    auto chunk = ks::lua::parse5::parse_chunk(script.name, script.text, ks::lua::Dialect::Lua55);
    if (!chunk) {
        state.SkipWithError(chunk.error().message().c_str());
        return;
    }
    double bytes = 0;
    for (auto _ : state) {
        ks::lua::LuaState lua;
        const std::size_t before = heap_in_use();
        auto r = ks::lua::interp55::run_chunk(lua, *chunk, ks::lua::interp55::kDialect55);
        if (!r) state.SkipWithError(r.error().message().c_str());
        // What the script still holds (its results) when it returns.
        bytes = static_cast<double>(heap_in_use() - before);
        benchmark::DoNotOptimize(r);
    }
    state.counters["bytes"] = bytes;
}

const int kRegistered = [] {
    for (const Script& s : kScripts) {
        // CPU time, as the yardstick's os.clock measures it.
        benchmark::RegisterBenchmark((std::string("BM_Lua55/") + s.name).c_str(), BM_Lua55, s)
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}();

}  // namespace

int main(int argc, char** argv) {
    if (const char* dir = std::getenv("KS_LUA_BENCH_WRITE"); dir && *dir) {
        for (const Script& s : kScripts)
            std::ofstream(std::filesystem::path(dir) / (std::string(s.name) + ".lua")) << s.text << "\n";
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
