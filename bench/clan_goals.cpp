// The clan goal engine and the fight decisions: the periodic clan goal pass with 27 clans of 20
// figures each (Idle, Nomadic and Agressive goals in turn), and the fight step of 2,000 live
// figures of two hostile parties whose target choice looks at every figure in sight.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "ks/game/ai/goals.hpp"
#include "ks/game/world/world.hpp"
#include "ks/testsupport/grids.hpp"

namespace {

using namespace ks::game;

World bench_world(std::uint16_t side) {
    World w = World::create(ks::testsupport::open_grid(side), JobTable{});
    BattleRules rules;
    RaceBattle row;
    row.vis_day = 12;
    row.vis_night = 12;
    row.group_size_max = 4;
    rules.races[1] = row;
    w.battle_rules = rules;
    w.set_owner_team(1, 0);
    w.set_owner_team(2, 1);
    return w;
}

FigureRecord bench_figure(std::uint16_t owner, std::uint8_t clan, Cell cell) {
    FigureRecord f;
    f.owner = owner;
    f.unit = 5;
    f.kind = 11;
    f.race = 1;
    f.clan = clan;
    f.cell = cell;
    f.job = 42;
    f.job_flags = 0x80;
    f.stat(StatKind::Life).base = 100;
    f.melee_reach = {1, 1};
    return f;
}

void BM_ClanGoalPass(benchmark::State& state) {
    World w = bench_world(256);
    w.ai.enabled = 1;
    std::uint16_t id = 1;
    for (std::uint8_t clan = 1; clan <= 27; ++clan) {
        const int goal = clan % 3 == 0 ? 4 : clan % 3 == 1 ? 1 : 3;
        w.ai.script.clans[clan].set("Goal", goal).set("ScoutGroupSize", 3);
        for (int i = 0; i < 20; ++i, ++id)
            w.figures[id] = bench_figure(0, clan, Cell{static_cast<std::uint16_t>(clan * 9), static_cast<std::uint16_t>(20 + i * 2)});
    }
    std::uint64_t tick = 1;
    for (auto _ : state) {
        tick += 10;
        w.tick = tick;
        w.step_clan_goals();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClanGoalPass)->Unit(benchmark::kMicrosecond);

void BM_FightStep(benchmark::State& state) {
    World w = bench_world(256);
    for (std::uint16_t i = 0; i < 2000; ++i) {
        const Cell c{static_cast<std::uint16_t>(10 + (i % 50) * 4), static_cast<std::uint16_t>(10 + (i / 50) * 5)};
        w.figures[static_cast<std::uint16_t>(i + 1)] = bench_figure(i % 2 == 0 ? 1 : 2, 0, c);
    }
    std::uint16_t next = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(w.fight_step(next));
        next = static_cast<std::uint16_t>(next % 2000 + 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FightStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
