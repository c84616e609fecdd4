// The per-tick script pump over a full map's worth of state machines: 300 machines with 3000
// condition and action nodes over 2000 figures, pumped tick after tick. Reports the median and
// 99th percentile of one pump in microseconds and the heap allocations per pump.
//
// The program replaces the global operator new to count allocations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "alloc_count.hpp"
#include "ks/game/world/world.hpp"
#include "ks/scriptapi/pump/pump.hpp"
#include "ks/scriptapi/runtime/runtime.hpp"
#include "ks/testsupport/grids.hpp"

namespace {

namespace sa = ks::scriptapi;
namespace game = ks::game;

constexpr std::size_t kMachines = 300;
constexpr std::size_t kFigures = 2000;

void BM_PumpTick(benchmark::State& state) {
    game::World world = game::World::create(ks::testsupport::open_grid(256), game::JobTable{});
    for (std::uint16_t id = 1; id <= kFigures; ++id) {
        game::FigureRecord f;
        f.owner = id == 1 ? 1 : static_cast<std::uint16_t>(id % 4);
        f.kind = id == 1 ? 10 : 11;
        f.npc = id <= kMachines + 1 ? id : 0;
        f.cell = {static_cast<std::uint16_t>(id % 250 + 2), static_cast<std::uint16_t>(id / 250 + 2)};
        f.activity = 42;
        world.figures.insert(id, f);
    }
    sa::ScriptRuntime rt(nullptr, 1);
    // Each machine: two states, two transitions back and forth, each with a range condition and a
    // logical pair of an alive test and a variable, and one action: ten nodes per machine.
    for (std::uint32_t m = 0; m < kMachines; ++m) {
        const double npc = m + 2;
        sa::StateMachineRecord rec;
        rec.npc_id = m + 2;
        const auto mi = rt.add_machine(rec);
        const auto a = rt.add_state(mi, "A").index;
        const auto b = rt.add_state(mi, "B").index;
        auto make = [&](std::uint64_t from, std::uint64_t to, double radius) {
            const auto t = rt.add_transition(from, "t", to).index;
            const auto alive = rt.create_node("CGdsFigureAlive", {npc});
            const auto range = rt.create_node("CGdsFigureInRangeCircle", {npc, 100.0, 2.0, radius});
            const auto var = rt.create_node("CGdsDbVariable", {std::string("v"), 0.0, 0.0, 0.0});
            const auto pair = rt.create_node("CGdsConditionLogicalAnd", {sa::NodeArgRef{alive}, sa::NodeArgRef{var}});
            rt.transitions[t].conditions = {range, pair};
            rt.transitions[t].actions = {rt.create_node("CGdsDbVariableModify", {std::string("n"), 0.0, 0.0, 1.0})};
        };
        make(a, b, 400.0);
        make(b, a, 5.0);
    }
    sa::PumpState pump_state;
    sa::ItemQuery items;
    sa::pump::SpeechLength speech;
    std::vector<double> micros;
    std::uint64_t allocations = 0;
    std::uint64_t pumps = 0;
    for (auto _ : state) {
        const std::uint64_t before = g_allocations.load();
        const auto t0 = std::chrono::steady_clock::now();
        sa::pump::tick(pump_state, rt, world, items, speech);
        const auto t1 = std::chrono::steady_clock::now();
        allocations += g_allocations.load() - before;
        ++pumps;
        micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        ++world.tick;
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
    state.counters["allocs/tick"] = pumps ? static_cast<double>(allocations) / static_cast<double>(pumps) : 0.0;
    state.counters["nodes"] = static_cast<double>(rt.nodes.size());
}
BENCHMARK(BM_PumpTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
