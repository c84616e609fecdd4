// The sight pass of the world step with many figures: two hostile armies and clans of creatures
// scattered over an open map with a few walls, one tick after another (1/16 of the figures due
// each tick), on the calling thread and on the simulation pool. The pool takes part only from
// 512 due figures, so with the default stride only the full table uses it; the stride-1 runs
// show the pool at work on every figure. Also one radius-20 sight-line trace.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "ks/game/figures/sight_line.hpp"
#include "ks/game/figures/sight_pass.hpp"
#include "ks/game/grid/worker_pool.hpp"
#include "ks/game/world/world.hpp"
#include "ks/testsupport/battle_rules.hpp"
#include "ks/testsupport/grids.hpp"

namespace {

using namespace ks;

game::World armies(std::uint16_t side, std::uint16_t figures, std::uint64_t stride) {
    game::World w = game::World::create(testsupport::open_grid(side), game::JobTable{});
    w.battle_rules = testsupport::two_race_rules();
    w.ai.sight_enabled = 1;
    w.tuning.sight_stride = stride;
    std::uint32_t s = 2026;
    auto next = [&] { return s = s * 1103515245u + 12345u; };
    for (std::uint16_t y = 0; y < side; ++y)
        for (std::uint16_t x = 0; x < side; ++x)
            if (next() % 29 == 0) w.grid.set_flags(x, y, 0x05);
    for (std::uint16_t id = 1; id <= figures; ++id) {
        game::FigureRecord f;
        f.owner = static_cast<std::uint16_t>(id % 3);
        f.race = f.owner == 2 ? 2 : 1;
        f.clan = f.owner == 0 ? static_cast<std::uint8_t>(1 + id % 5) : 0;
        f.cell = {static_cast<std::uint16_t>((next() >> 8) % side),
                  static_cast<std::uint16_t>((next() >> 8) % side)};
        w.figures.insert(id, f);
    }
    return w;
}

void run(benchmark::State& state, game::sight::SightThreads threads, std::uint64_t stride) {
    const auto side = static_cast<std::uint16_t>(state.range(0));
    const auto figures = static_cast<std::uint16_t>(state.range(1));
    game::World w = armies(side, figures, stride);
    game::SimPool* pool = threads == game::sight::SightThreads::Pool ? &game::SimPool::get() : nullptr;
    for (auto _ : state) {
        ++w.tick;
        game::sight::update(w, threads, pool);
    }
    state.counters["ticks/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SightPassSerial(benchmark::State& state) {
    run(state, game::sight::SightThreads::Serial, 16);
}
void BM_SightPassPooled(benchmark::State& state) {
    run(state, game::sight::SightThreads::Pool, 16);
}
void BM_SightPassEveryFigureSerial(benchmark::State& state) {
    run(state, game::sight::SightThreads::Serial, 1);
}
void BM_SightPassEveryFigurePooled(benchmark::State& state) {
    run(state, game::sight::SightThreads::Pool, 1);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (const int side : {256, 512})
        for (const int n : {1000, 4000, 8191}) b->Args({side, n});
}
// Wall-clock time throughout: the pooled runs spend most of their CPU time on the workers.
BENCHMARK(BM_SightPassSerial)->Apply(sizes)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SightPassPooled)->Apply(sizes)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SightPassEveryFigureSerial)
    ->Args({256, 1000})
    ->Args({512, 8191})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SightPassEveryFigurePooled)
    ->Args({256, 1000})
    ->Args({512, 8191})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SightLineTrace20(benchmark::State& state) {
    const game::World w = armies(256, 1, 16);
    for (auto _ : state) benchmark::DoNotOptimize(game::sightline::trace(w, 128, 128, 20, 0, 175));
}
BENCHMARK(BM_SightLineTrace20);

}  // namespace

BENCHMARK_MAIN();
