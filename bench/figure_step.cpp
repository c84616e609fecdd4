// The per-figure step (phase 4) through whole world ticks: 1,000, 4,000 and 8,191 figures on
// open maps of 256 and 512 cells a side, idle, walking back and forth, or fighting (two
// hostile owners closing in on each other and swinging). Reported as ticks per second; the aim
// is 2,000 ticks a second with 1,000 figures on the 256-cell map.
#include <benchmark/benchmark.h>

#include <memory>

#include "ks/game/figures/figure_jobs.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "ks/testsupport/grids.hpp"

namespace {

using namespace ks::game;

enum Mode : std::int64_t { kIdle = 0, kWalking = 1, kFighting = 2 };

// A fight reaction for the benchmark: a figure not closing in or swinging engages the figure
// of the other owner that stands opposite it (same row, mirrored column).
struct MirrorFoe : WorldEngines {
    std::uint8_t combat_reaction(World& w, std::uint16_t id) override {
        FigureRecord* f = w.figure(id);
        if (f == nullptr || f->job == 39 || f->job == 40) return 0;
        const auto foe = static_cast<std::uint16_t>(id % 2 == 1 ? id + 1 : id - 1);
        const FigureRecord* t = w.figure(foe);
        if (t == nullptr || t->removed() || t->dead()) return 0;
        f->job_target = JobTarget{foe, 0, 0, 1, 0};
        w.engage_target(id);
        return 1;
    }
};

World make_world(std::uint16_t side, std::int64_t figures, Mode mode) {
    World w = World::create(ks::testsupport::open_grid(side), JobTable{});
    w.jobs.rows[38] = 3u << 16;
    w.jobs.rows[39] = 3u << 16;
    w.jobs.rows[40] = 0x28000;
    w.jobs.rows[42] = 5u << 16;
    if (mode == kFighting) {
        w.engines = std::make_shared<MirrorFoe>();
        w.battle_rules = BattleRules{};
    }
    const std::int64_t per_row = (side - 8) / 2;
    for (std::int64_t i = 1; i <= figures; ++i) {
        const auto id = static_cast<std::uint16_t>(i);
        const std::int64_t slot = (i - 1) / 2;
        const auto y = static_cast<std::uint16_t>(4 + (slot / (per_row / 2)) * 2 % (side - 8));
        const auto col = static_cast<std::uint16_t>(4 + (slot % (per_row / 2)) * 2);
        FigureRecord f;
        f.owner = static_cast<std::uint16_t>(1 + i % 2);
        f.kind = 11;
        f.cell = {i % 2 == 1 ? col : static_cast<std::uint16_t>(side - 1 - col), y};
        f.job = 42;
        f.melee_reach = {1, 1};
        f.stat(StatKind::WalkSpeed).base = 100;
        if (mode == kFighting) f.job_flags = figure::kReactive;
        if (mode == kWalking) f.path = std::vector<Cell>{f.cell, {static_cast<std::uint16_t>(side - 1 - f.cell.x), y}};
        if (mode == kWalking) f.path_loops = 1;
        w.figures[id] = f;
    }
    return w;
}

void BM_FigureStep(benchmark::State& state) {
    const auto side = static_cast<std::uint16_t>(state.range(0));
    World w = make_world(side, state.range(1), static_cast<Mode>(state.range(2)));
    RoutePlanner planner;
    for (int i = 0; i < 20; ++i) w.step(planner);  // past the first plans
    for (auto _ : state) w.step(planner);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(2) == kIdle ? "idle" : state.range(2) == kWalking ? "walking" : "fighting");
}
BENCHMARK(BM_FigureStep)
    ->ArgsProduct({{256, 512}, {1000, 4000, 8191}, {kIdle, kWalking, kFighting}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
