// Fuzzes the retail map file reader and what the world reads from it: the chunk list, the tile
// grid, the building chunk and, on the same bytes, the save building chunk reader.
#include <cstddef>
#include <cstdint>

#include "ks/game/world/building_table.hpp"
#include "ks/game/world/map_file.hpp"
#include "ks/testsupport/map.hpp"
#include "ks/testsupport/map_buildings.hpp"
#include "seeds.hpp"

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    using namespace ks::testsupport;
    std::vector<ByteVec> seeds;
    seeds.push_back(sample_map(3));
    seeds.push_back(sample_map(2));
    seeds.push_back(
        write_map({map_slot_chunk(0, {1, 2, 3}), map_tile_layer_chunk(4), map_slot_chunk(3, {4, 5, 6, 7}),
                   map_building_chunk(2, {{.x = 1, .y = 2, .kind = 3}}),
                   map_building_chunk(3, {{.x = 4, .y = 5, .kind = 6}}, {9})}));
    ChunkSpec packed = map_building_chunk(1, {{.x = 7}, {.y = 8}});
    packed.zlib = true;
    seeds.push_back(write_map({packed}, 2));
    seeds.push_back(
        save_building_chunk({{.index = 1, .x = 2, .y = 3, .owner = 4, .kind = 5, .list_count = 2}}));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ks::Bytes bytes(data, size);
    if (auto map = ks::game::MapFile::parse(bytes)) {
        (void)map->chunks_of_kind(11);
        if (auto grid = map->tile_grid()) {
            const std::size_t n = map->sections.tile_layer->map_size;
            if (grid->size() != n * n) __builtin_trap();
        }
        ks::game::MapBuildings b = ks::game::MapBuildings::read(*map);
        if (b.version == 0 && !b.records.empty()) __builtin_trap();
        ks::game::Buildings table = ks::game::Buildings::from_map(*map);
        (void)table.any_in_range(1, 1, 10, 2, 0);
    }
    if (auto saved = ks::game::Buildings::from_save_chunk(bytes)) (void)saved->any_in_range(0, 0, 5, 2, 0);
    return 0;
}
