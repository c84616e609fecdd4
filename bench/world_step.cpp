// World step: ticks per second on a 256-cell-square open map with 100, 1,000, 4,000 and 8,191
// (a full figure table) figures, idle or marching in formations of 20, and the cost of the
// 17-section digest.
//
// A marching formation that reaches its target gets the opposite side of the map as its next
// target before the next tick, so every measured tick of the marching cases marches.
#include <benchmark/benchmark.h>

#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "ks/testsupport/grids.hpp"

namespace {

using namespace ks::game;

struct NullPlanner : RoutePlanner {};

constexpr std::uint16_t kSide = 256;

// Figures stand in rows of 124, two cells apart, three cells between rows: 8,191 figures fit in
// 67 rows of the map.
Cell place_of(std::int64_t i) {
    return {static_cast<std::uint16_t>(4 + (i % 124) * 2), static_cast<std::uint16_t>(4 + (i / 124) * 3)};
}

// The far side of the map from a cell, on the same row.
std::pair<std::uint16_t, std::uint16_t> far_side(std::pair<std::uint16_t, std::uint16_t> c) {
    return {static_cast<std::uint16_t>(c.first < kSide / 2 ? c.first + 100 : c.first - 100), c.second};
}

World make_world(std::int64_t figures, bool marching) {
    World w = World::create(ks::testsupport::open_grid(kSide), JobTable{});
    w.jobs.rows[2] = 5u << 16;
    for (std::int64_t i = 1; i <= figures; ++i) {
        const auto id = static_cast<std::uint16_t>(i);
        FigureRecord f;
        f.owner = static_cast<std::uint16_t>(1 + i % 4);
        f.kind = 11;
        f.cell = place_of(i);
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
                const Cell c = place_of(i);
                f.leader = {c.x, c.y};
                f.target = far_side(f.leader);
                f.history = {0, 0, 0};
            }
            f.members[fid] = FormationMember{};
            w.figures[fid].formation = form;
        }
    }
    return w;
}

// Sends every formation that has arrived (or stopped) back across the map.
void keep_marching(World& w) {
    for (auto& [id, f] : w.formations.map) {
        if (f.target == f.leader) f.target = far_side(f.leader);
    }
}

void BM_Step(benchmark::State& state) {
    const bool marching = state.range(1) != 0;
    World w = make_world(state.range(0), marching);
    NullPlanner planner;
    for (auto _ : state) {
        w.step(planner);
        if (marching) keep_marching(w);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["ticks_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Step)->ArgsProduct({{100, 1000, 4000, 8191}, {0, 1}})->ArgNames({"figures", "marching"});

void BM_Digest(benchmark::State& state) {
    World w = make_world(state.range(0), false);
    for (auto _ : state) benchmark::DoNotOptimize(w.digest());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Digest)->Arg(0)->Arg(100)->Arg(1000)->Arg(4000)->Arg(8191)->ArgName("figures")->Unit(
    benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
