// The in-game script state: building it (the retail environment, a few thousand globals and
// functions) and its heap allocations, and the cost of one call of a recorded no-op function
// and of one host-object method, each from a script loop beside a loop calling a plain library
// function as the yardstick.
//
// The program replaces the global operator new to count allocations.
#include <benchmark/benchmark.h>

#include "alloc_count.hpp"
#include "ks/scriptapi/runtime/runtime.hpp"
#include "ks/scriptapi/runtime/script_files.hpp"

namespace {

namespace sa = ks::scriptapi;

void BM_BuildState(benchmark::State& state) {
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        auto rt = sa::make_runtime(nullptr, 1);
        const std::uint64_t before = g_allocations.load();
        auto built = sa::build_state(rt);
        allocations = g_allocations.load() - before;
        if (!built) state.SkipWithError("build failed");
        benchmark::DoNotOptimize(built);
    }
    state.counters["allocs/build"] = static_cast<double>(allocations);
}
BENCHMARK(BM_BuildState)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

constexpr int kCalls = 10000;

// Runs `body` kCalls times in a script loop per iteration, after `setup`.
void script_loop(benchmark::State& state, const char* setup, const char* body) {
    auto rt = sa::make_runtime(nullptr, 1);
    auto built = sa::build_state(rt);
    if (!built) {
        state.SkipWithError("build failed");
        return;
    }
    ks::lua::LuaState& s = **built;
    if (!s.exec_source("setup", setup)) {
        state.SkipWithError("setup failed");
        return;
    }
    const std::string loop = "for i = 1, " + std::to_string(kCalls) + " do " + body + " end";
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = g_allocations.load();
        auto r = sa::run_script_bytes(rt, s, "script/p1/n30.lua", loop);
        allocations += g_allocations.load() - before;
        if (!r) state.SkipWithError("loop failed");
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
    state.counters["allocs/call"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations() * kCalls);
}

void BM_LibraryCall(benchmark::State& state) {
    script_loop(state, "", "abs(1)");
}
BENCHMARK(BM_LibraryCall)->Unit(benchmark::kMicrosecond);

void BM_RecordedStub(benchmark::State& state) {
    script_loop(state, "", "CGdFigure.AddAction(1)");
}
BENCHMARK(BM_RecordedStub)->Unit(benchmark::kMicrosecond);

void BM_HostObjectMethod(benchmark::State& state) {
    script_loop(state, "m = GdsMain:CreateStateMachine('Guard', 1, 30)", "m:GetNpcId()");
}
BENCHMARK(BM_HostObjectMethod)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
