// The orders' world searches among a full figure table (8,191 figures scattered over a 512-cell
// map): the figures around a cell, the free cell near a figure along the spiral, and a
// radius-35 sight field with the visibility test of every figure near the viewer.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "ks/game/grid/proximity.hpp"
#include "ks/game/orders/sight.hpp"
#include "ks/game/world/world.hpp"
#include "ks/testsupport/worlds.hpp"

namespace {

using namespace ks;

using testsupport::crowded_world;

void BM_FiguresAround(benchmark::State& state) {
    const game::World w = crowded_world();
    const auto radius = static_cast<std::uint16_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(w.figures_around(256, 256, radius));
}
BENCHMARK(BM_FiguresAround)->Arg(5)->Arg(20);

void BM_FreeCellNearFigure(benchmark::State& state) {
    const game::World w = crowded_world();
    (void)game::spiral::offsets();  // built once per process, outside the timing
    const auto rings = static_cast<std::uint16_t>(state.range(0));
    const game::Cell at = w.figure(100)->cell;
    for (auto _ : state) benchmark::DoNotOptimize(w.free_cell_near_figure(100, at.x, at.y, rings));
}
BENCHMARK(BM_FreeCellNearFigure)->Arg(2)->Arg(10);

void BM_SightField35(benchmark::State& state) {
    const game::World w = crowded_world();
    const game::FigureRecord& viewer = *w.figure(100);
    for (auto _ : state) {
        auto field = game::sight::trace(w, viewer.cell.x, viewer.cell.y, 35, 0, game::sight::kEyeHeight);
        std::uint32_t seen = 0;
        for (const auto& [id, f] : w.figures)
            if (game::sight::figure_visible(w, viewer, id) && field->visible(f.cell.x, f.cell.y)) ++seen;
        benchmark::DoNotOptimize(seen);
    }
}
BENCHMARK(BM_SightField35);

}  // namespace

BENCHMARK_MAIN();
