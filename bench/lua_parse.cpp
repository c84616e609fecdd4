// Parse throughput of the script front end: the lexer alone and lexer + parser, on a large
// generated Lua 4.0 script and a large Lua 5.5 script (4 MB each; bytes/s is the figure).
//
// With KS_LUA_BENCH_WRITE=DIR the program writes the two texts to DIR/lua40.lua and
// DIR/lua55.lua and exits; bench/lua_parse_yardstick.sh uses that to time Debian's
// `luac5.4 -p` on the same 5.5 text (which stays valid Lua 5.4).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ks/lua/ast40.hpp"
#include "ks/lua/ast5.hpp"
#include "ks/lua/lexer.hpp"
#include "ks/testsupport/lua_source.hpp"

namespace {

constexpr std::size_t kBytes = 4 << 20;

const std::string& text40() {
    static const std::string s = ks::testsupport::lua40_script(kBytes, 7);
    return s;
}
const std::string& text55() {
    static const std::string s = ks::testsupport::lua55_script(kBytes, 7);
    return s;
}

void BM_Lex40(benchmark::State& state) {
    const std::string& src = text40();
    for (auto _ : state) {
        auto r = ks::lua::lex::tokenize(src, ks::lua::Dialect::Lua40);
        if (!r) state.SkipWithError(r.error().message().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

void BM_Parse40(benchmark::State& state) {
    const std::string& src = text40();
    for (auto _ : state) {
        auto r = ks::lua::parse40::parse_chunk("bench40", src);
        if (!r) state.SkipWithError(r.error().message().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

void BM_Lex55(benchmark::State& state) {
    const std::string& src = text55();
    for (auto _ : state) {
        auto r = ks::lua::lex::tokenize(src, ks::lua::Dialect::Lua55);
        if (!r) state.SkipWithError(r.error().message().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

void BM_Parse55(benchmark::State& state) {
    const std::string& src = text55();
    for (auto _ : state) {
        auto r = ks::lua::parse5::parse_chunk("bench55", src, ks::lua::Dialect::Lua55);
        if (!r) state.SkipWithError(r.error().message().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

BENCHMARK(BM_Lex40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lex55)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse55)->Unit(benchmark::kMillisecond);

bool write_texts(const char* dir) {
    std::filesystem::create_directories(dir);
    for (const auto& [name, text] : {std::pair{"lua40.lua", &text40()}, std::pair{"lua55.lua", &text55()}}) {
        std::ofstream f(std::filesystem::path(dir) / name, std::ios::binary);
        f.write(text->data(), static_cast<std::streamsize>(text->size()));
        if (!f) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* dir = std::getenv("KS_LUA_BENCH_WRITE"); dir && *dir) return write_texts(dir) ? 0 : 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
