// Proximity queries: the spiral's free cells around a spot on open ground and among scattered
// blocks, the resource block index's build and count, and the map objects built from a map's
// placement lists.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "ks/game/grid/proximity.hpp"
#include "ks/game/world/map_file.hpp"
#include "ks/game/world/map_objects.hpp"
#include "ks/testsupport/grids.hpp"
#include "ks/testsupport/map.hpp"
#include "ks/testsupport/map_objects.hpp"

namespace {

using namespace ks;

void BM_SpiralFreeCells(benchmark::State& state) {
    game::MapGrid grid = testsupport::maze_grid(129);
    const auto n = static_cast<std::size_t>(state.range(0));
    (void)game::spiral::offsets();  // built once per process, outside the timing
    for (auto _ : state) benchmark::DoNotOptimize(game::spiral::free_cells_near(grid, 64, 64, n));
}
BENCHMARK(BM_SpiralFreeCells)->Arg(1)->Arg(12)->Arg(100);

game::MapObjects scattered_resources(std::uint16_t count) {
    game::MapObjects o;
    std::uint32_t s = 12345;
    for (std::uint16_t id = 1; id <= count; ++id) {
        s = s * 1103515245u + 12345u;
        o.resources[id] = game::ResourceObject::make(0x200, static_cast<std::uint16_t>((s >> 8) % 512),
                                                     static_cast<std::uint16_t>((s >> 20) % 512), 0, 100);
    }
    return o;
}

void BM_ResourceBlockBuild(benchmark::State& state) {
    const game::MapObjects o = scattered_resources(static_cast<std::uint16_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(game::ResourceBlockIndex::build(o));
}
BENCHMARK(BM_ResourceBlockBuild)->Arg(1000)->Arg(10000);

void BM_ResourceBlockCount(benchmark::State& state) {
    const auto index = game::ResourceBlockIndex::build(scattered_resources(10000));
    std::uint16_t x = 0;
    for (auto _ : state) {
        x = static_cast<std::uint16_t>((x + 37) % 512);
        benchmark::DoNotOptimize(index.count_near(x, static_cast<std::uint16_t>(511 - x)));
    }
}
BENCHMARK(BM_ResourceBlockCount);

void BM_MapObjectsFromMap(benchmark::State& state) {
    std::vector<testsupport::EntitySpec> entities;
    for (std::uint16_t i = 0; i < 20000; ++i)
        entities.push_back({static_cast<std::uint16_t>(i % 512), static_cast<std::uint16_t>(i / 512),
                            static_cast<std::uint16_t>(128 + i % 2000), 0});
    auto map = game::MapFile::parse(testsupport::write_map({testsupport::map_entity_chunk(entities)}));
    if (!map) {
        state.SkipWithError("map did not parse");
        return;
    }
    const std::map<std::uint16_t, std::uint16_t> amounts = {{300, 500}, {600, 1000}};
    for (auto _ : state)
        benchmark::DoNotOptimize(game::MapObjects::from_map(*map, amounts, testsupport::kTestPlacements));
}
BENCHMARK(BM_MapObjectsFromMap);

}  // namespace

BENCHMARK_MAIN();
