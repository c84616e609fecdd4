// Small CPU-bound Lua 4.0 scripts (a numeric loop, table fill and walk, string building,
// recursion), each run by the tree interpreter from source and by the bytecode executor from
// an equivalent hand-assembled chunk.
//
// With KS_LUA_BENCH_WRITE=DIR the program writes the four sources to DIR/<name>.lua and exits;
// bench/lua40_yardstick.sh times Debian's `lua5.1` on them (their syntax is also Lua 5.1).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ks/lua/chunk40.hpp"
#include "ks/lua/stdlib40.hpp"
#include "ks/testsupport/lua40_chunk.hpp"

namespace {

using namespace ks::testsupport;
using namespace ks::testsupport::op40;

struct Script {
    const char* name;
    std::string source;
    ByteVec chunk;
};

const std::vector<Script>& scripts() {
    static const std::vector<Script> all = [] {
        std::vector<Script> out;
        {
            Lua40Function f;
            f.numbers = {1000000};
            f.code = {s(PUSHINT, 0),  s(PUSHINT, 1),  u(PUSHNUM, 0),  s(PUSHINT, 1),
                      s(FORPREP, 5),  u(GETLOCAL, 0), u(GETLOCAL, 1), u(ADD),
                      u(SETLOCAL, 0), s(FORLOOP, -5), u(END)};
            out.push_back({"loop", "local s = 0 for i = 1, 1000000 do s = s + i end", write_lua40_chunk(f)});
        }
        {
            Lua40Function f;
            f.numbers = {100000};
            f.code = {u(CREATETABLE),     s(PUSHINT, 1),   u(PUSHNUM, 0),  s(PUSHINT, 1),
                      s(FORPREP, 5),      u(GETLOCAL, 0),  u(GETLOCAL, 1), u(GETLOCAL, 1),
                      ab(SETTABLE, 3, 3), s(FORLOOP, -5),  s(PUSHINT, 0),  u(GETLOCAL, 0),
                      s(LFORPREP, 5),     u(GETLOCAL, 1),  u(GETLOCAL, 4), u(ADD),
                      u(SETLOCAL, 1),     s(LFORLOOP, -5), u(END)};
            out.push_back({"tables",
                           "local t = {} for i = 1, 100000 do t[i] = i end "
                           "local s = 0 for k, v in t do s = s + v end",
                           write_lua40_chunk(f)});
        }
        {
            Lua40Function f;
            f.strings = {std::string(""), std::string("x")};
            f.numbers = {5000};
            f.code = {u(PUSHSTRING, 0), s(PUSHINT, 1), u(PUSHNUM, 0),
                      s(PUSHINT, 1),    s(FORPREP, 5), u(GETLOCAL, 0),
                      u(PUSHSTRING, 1), u(CONCAT, 2),  u(SETLOCAL, 0),
                      s(FORLOOP, -5),   u(END)};
            out.push_back(
                {"strings", "local s = '' for i = 1, 5000 do s = s .. 'x' end", write_lua40_chunk(f)});
        }
        {
            Lua40Function fib;
            fib.num_params = 1;
            fib.strings = {std::string("fib")};
            fib.code = {u(GETLOCAL, 0), s(PUSHINT, 2),   s(JMPGE, 2),    u(GETLOCAL, 0),
                        u(RETURN, 1),   u(GETGLOBAL, 0), u(GETLOCAL, 0), s(ADDI, -1),
                        ab(CALL, 1, 1), u(GETGLOBAL, 0), u(GETLOCAL, 0), s(ADDI, -2),
                        ab(CALL, 2, 1), u(ADD),          u(RETURN, 1),   u(END)};
            Lua40Function f;
            f.strings = {std::string("fib")};
            f.numbers = {20};
            f.protos = {fib};
            f.code = {ab(CLOSURE, 0, 0), u(SETGLOBAL, 0), u(GETGLOBAL, 0),
                      u(PUSHNUM, 0),     ab(CALL, 0, 0),  u(END)};
            out.push_back(
                {"recursion",
                 "function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end fib(20)",
                 write_lua40_chunk(f)});
        }
        return out;
    }();
    return all;
}

void run(benchmark::State& state, bool chunk) {
    const Script& sc = scripts()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(sc.name);
    for (auto _ : state) {
        ks::lua::LuaState st;
        ks::lua::stdlib::open_lua40(st);
        auto r =
            chunk ? st.exec_chunk(sc.name, {reinterpret_cast<const char*>(sc.chunk.data()), sc.chunk.size()})
                  : st.exec_source(sc.name, sc.source);
        if (!r) state.SkipWithError(r.error().message().c_str());
        benchmark::DoNotOptimize(r);
    }
}

void BM_Tree40(benchmark::State& state) {
    run(state, false);
}
void BM_Chunk40(benchmark::State& state) {
    run(state, true);
}
BENCHMARK(BM_Tree40)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Chunk40)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (const char* dir = std::getenv("KS_LUA_BENCH_WRITE")) {
        for (const auto& sc : scripts())
            std::ofstream(std::filesystem::path(dir) / (std::string(sc.name) + ".lua")) << sc.source << "\n";
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
