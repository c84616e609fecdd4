// One tick with 1,000 computer-controlled casters that each run the spell choice and its cast
// order, plus a batch of 512 player commands applied before the step.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "ks/game/orders/commands.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "ks/testsupport/grids.hpp"

namespace {

using namespace ks::game;

constexpr std::uint16_t kCasters = 1000;

World caster_world() {
    World w = World::create(ks::testsupport::open_grid(128), JobTable{});
    for (std::uint16_t s = 1; s <= 6; ++s) {
        SpellRecord r;
        r.spell_id = s;
        r.line = static_cast<std::uint16_t>(s == 1 ? 2 : s * 3);
        r.faction = static_cast<std::uint8_t>(s == 1 ? 2 : 1);
        r.range_max = 8;
        r.cast_time = 800;
        r.recast_time = 2000;
        r.mana_usage = 5;
        r.params[0] = 20;
        w.spell_tables.spells[s] = r;
        w.spell_tables.line_jobs[r.line] = 5;
    }
    for (std::uint16_t id = 1; id <= kCasters; ++id) {
        FigureRecord f;
        f.owner = static_cast<std::uint16_t>(1 + id % 4);
        f.cell = Cell{static_cast<std::uint16_t>(4 + (id * 7) % 120), static_cast<std::uint16_t>(4 + (id * 13) % 120)};
        f.job = 42;
        f.unit = 50;
        f.stat(StatKind::Life).base = 300;
        f.stat(StatKind::Life).spent = static_cast<std::uint16_t>(id % 200);
        f.stat(StatKind::Mana).base = 500;
        f.melee_reach = Span16{1, 1};
        const auto foe = static_cast<std::uint16_t>(id % kCasters + 1);
        f.aggro[0] = AggroEntry{foe, 10, 10};
        w.figures.insert(id, f);
        w.set_figure_spell_list(id, {1, 2, 3, 4, 5, 6});
    }
    return w;
}

std::vector<std::pair<PlayerCommand, std::uint64_t>> batch(std::uint64_t tick) {
    std::vector<std::pair<PlayerCommand, std::uint64_t>> out;
    out.reserve(512);
    for (std::uint16_t i = 0; i < 512; ++i) {
        const auto id = static_cast<std::uint16_t>(1 + (tick * 512 + i) % kCasters);
        const auto party = static_cast<std::uint16_t>(1 + id % 4);
        const Cell to{static_cast<std::uint16_t>(4 + (i * 5) % 120), static_cast<std::uint16_t>(4 + (i * 3) % 120)};
        CommandBody body = i % 3 == 0 ? CommandBody{cmd::Walk{id, to, false}}
                           : i % 3 == 1 ? CommandBody{cmd::Stop{id}}
                                        : CommandBody{cmd::Cast{CastTarget{0, id, 0}, id, 1, false}};
        out.emplace_back(PlayerCommand{CommandIssuer::of_party(party), std::move(body)}, i);
    }
    return out;
}

void BM_TickWithCastersAndCommands(benchmark::State& state) {
    World w = caster_world();
    RoutePlanner planner;
    for (auto _ : state) {
        w.command_batch = batch(w.tick);
        for (std::uint16_t id = 1; id <= kCasters; ++id) {
            const FigureRecord* f = w.figure(id);
            if (f != nullptr && (f->job == 42 || f->job == 1)) w.ai_cast_at(id, f->aggro[0].figure);
        }
        w.step(planner);
        benchmark::DoNotOptimize(w.tick);
    }
}
BENCHMARK(BM_TickWithCastersAndCommands)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
