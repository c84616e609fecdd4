// World step: ticks per second on a 256-cell-square open map with 100, 1,000 and 4,000 figures,
// idle or marching in formations of 20, and the cost of the 17-section digest.
#include <benchmark/benchmark.h>

#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "ks/testsupport/grids.hpp"

namespace {

using namespace ks::game;

struct NullPlanner : RoutePlanner {};

World make_world(std::int64_t figures, bool marching) {
    World w = World::create(ks::testsupport::open_grid(256), JobTable{});
    w.jobs.rows[2] = 5u << 16;
    for (std::int64_t i = 1; i <= figures; ++i) {
        const auto id = static_cast<std::uint16_t>(i);
        FigureRecord f;
        f.owner = static_cast<std::uint16_t>(1 + i % 4);
        f.kind = 11;
        f.cell = {static_cast<std::uint16_t>(8 + (i % 60) * 4), static_cast<std::uint16_t>(8 + (i / 60) * 3)};
        f.job = 2;
        f.level = 5;
        f.stat(StatKind::WalkSpeed).base = 100;
        f.stat(StatKind::Stamina).base = 50;
        f.stat(StatKind::Life).base = 100;
        f.stat(StatKind::Life).spent = 10;
        w.figures[id] = f;
    }
    if (marching) {
        for (std::int64_t i = 1; i <= figures; ++i) {
            const auto fid = static_cast<std::uint16_t>(i);
            const auto form = static_cast<std::uint16_t>(1 + (i - 1) / 20);
            Formation& f = w.formations.map[form];
            if (f.id == 0) {
                f.id = form;
                f.kind = 3;
                const Cell c = w.figures[fid].cell;
                f.leader = {c.x, c.y};
                f.target = {static_cast<std::uint16_t>(c.x < 128 ? c.x + 100 : c.x - 100), c.y};
                f.history = {0, 0, 0};
            }
            f.members[fid] = FormationMember{};
            w.figures[fid].formation = form;
        }
    }
    return w;
}

void BM_Step(benchmark::State& state) {
    World w = make_world(state.range(0), state.range(1) != 0);
    NullPlanner planner;
    for (auto _ : state) w.step(planner);
    state.SetItemsProcessed(state.iterations());
    state.counters["ticks_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Step)->ArgsProduct({{100, 1000, 4000}, {0, 1}})->ArgNames({"figures", "marching"});

void BM_Digest(benchmark::State& state) {
    World w = make_world(state.range(0), false);
    for (auto _ : state) benchmark::DoNotOptimize(w.digest());
}
BENCHMARK(BM_Digest)->Arg(100)->Arg(1000)->Arg(4000)->ArgName("figures");

}  // namespace

BENCHMARK_MAIN();
