// The spell phases of one tick among a full figure table (8,191 figures on a 512-cell map) with
// 798 running spells: `spell_step` visits every spell (custom jobs the hook keeps running each
// tick, direct-damage spells that hit and end and are started again) and `step_pending_hits`
// lands 64 missiles a tick on the figures around their cells. The counter `worst_ns` is the
// slowest tick of the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>

#include "ks/game/world/world.hpp"
#include "ks/testsupport/worlds.hpp"

namespace {

using namespace ks;

struct KeepRunning : game::SpellHook {
    game::SpellOutcome spell_tick(game::World&, const game::SpellHookTick&) override {
        game::SpellOutcome o;
        o.countdown = 0;
        return o;
    }
};

game::World spell_world() {
    game::World w = testsupport::crowded_world(512);
    for (auto& [id, f] : w.figures) f.stat(game::StatKind::Life).base = 30000;
    game::SpellRecord custom;
    custom.spell_id = 1;
    custom.line = 300;
    w.spell_tables.spells[1] = custom;
    w.mod_jobs.jobs[300] = 256;
    game::SpellRecord damage;
    damage.spell_id = 2;
    damage.line = 20;
    damage.params[0] = 1;
    w.spell_tables.spells[2] = damage;
    w.spell_tables.line_jobs[20] = 3;
    w.set_spell_hook(std::make_unique<KeepRunning>());
    for (std::uint16_t i = 0; i < 600; ++i)
        w.start_spell(1, game::SpellTarget::of_figure(static_cast<std::uint16_t>(i + 1)),
                      game::SpellTarget::of_figure(static_cast<std::uint16_t>(i * 7 % 8000 + 1)));
    return w;
}

void BM_SpellPhasesTick(benchmark::State& state) {
    game::World w = spell_world();
    std::int64_t worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++w.tick;
        w.combat_events.clear();
        for (std::uint16_t i = 0; w.spell_table.slots.size() < game::SpellTable::kMaxKey; ++i)
            w.start_spell(2, game::SpellTarget::of_figure(static_cast<std::uint16_t>(i % 8000 + 1)),
                          game::SpellTarget::of_figure(static_cast<std::uint16_t>((i * 13 + w.tick) % 8000 + 1)));
        for (std::uint16_t i = 0; i < 64; ++i) {
            const game::FigureRecord* t = w.figure(static_cast<std::uint16_t>((i * 101 + w.tick) % 8000 + 1));
            w.spell_table.deliveries.push_back(
                game::PendingMissileHit{w.tick - 1, 0, 0, t->cell.x, t->cell.y, 1, 0, 0, 0, 1, 1, 1});
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        w.spell_step();
        w.step_pending_hits();
        const auto took = std::chrono::steady_clock::now() - start;
        worst = std::max<std::int64_t>(worst, std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
    }
    state.counters["worst_ns"] = static_cast<double>(worst);
    state.counters["running"] = static_cast<double>(w.spell_table.slots.size());
}
BENCHMARK(BM_SpellPhasesTick)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
