// Fuzzes the outline tables and the stamping of footprints: the input read as game data (with
// layouts for the object tables) whose outlines are stamped at several anchors and angles, as a
// map whose placements are stamped, and as a previous spot record and a placement chunk payload.
#include <cstddef>
#include <cstdint>

#include "ks/game/data/engine_ids.hpp"
#include "ks/game/data/game_data.hpp"
#include "ks/game/grid/footprint_grid.hpp"
#include "ks/game/grid/outline_tables.hpp"
#include "ks/game/world/map_file.hpp"
#include "ks/game/world/map_placements.hpp"
#include "ks/testsupport/game_data.hpp"
#include "ks/testsupport/map.hpp"
#include "ks/testsupport/map_buildings.hpp"
#include "seeds.hpp"

using namespace ks::testsupport;
namespace game = ks::game;

namespace {

const game::GameSchemaSet& schemas() {
    static const game::GameSchemaSet set = [] {
        using K = game::GameColumnKind;
        std::vector<game::GameTableSchema> all = game::GameSchemaSet::retail().schemas();
        for (auto& s : all) {
            if (s.id == game::kObjectsTable) {
                s.columns = game::packed(
                    {{"ObjectID", K::U16}, {"Flags", K::U8}, {"OutlineCount", K::U8}, {"Height", K::U16}});
                s.row_size = 6;
            } else if (s.id == game::kObjectOutlinesTable) {
                s.columns = game::packed(
                    {{"ObjectID", K::U16}, {"OutlineID", K::U8}, {"bCastShadow", K::U8}, {"Count", K::U8}});
            }
        }
        return game::GameSchemaSet(std::move(all));
    }();
    return set;
}

const ks::ByteBuf kObjectRow = {5, 0, 2, 1, 9, 0};  // levelling object 5, one outline
// Stamping is the costly part: a few records of each kind are enough to reach every path.
constexpr std::size_t kMaxStamped = 12;

void stamp_all(const game::OutlineTables& tables) {
    game::MapGrid grid = game::MapGrid::new_square(48);
    const std::uint16_t anchors[] = {0, 1, 24, 46, 47};
    const std::uint16_t angles[] = {0, 45, 90, 359, 360};
    std::size_t n = 0;
    for (const auto& [type, record] : tables.objects) {
        if (++n > kMaxStamped) break;
        for (auto a : anchors)
            for (auto angle : angles) {
                game::footprint::place_object(grid, tables, a, static_cast<std::uint16_t>(47 - a), type,
                                              angle);
                (void)game::footprint::object_cells(grid, tables, a, a, type, angle);
                game::footprint::remove_object(grid, tables, a, static_cast<std::uint16_t>(47 - a), type,
                                               angle, {});
            }
    }
    n = 0;
    for (const auto& [type, record] : tables.buildings) {
        if (++n > kMaxStamped) break;
        for (auto a : anchors)
            for (auto angle : angles) {
                game::footprint::place_building(grid, tables, a, a, type, angle);
                (void)game::footprint::building_spots_at(grid, tables, a, a, type, angle);
            }
    }
}

ChunkSpec placement_chunk(ByteVec payload) {
    ChunkSpec c;
    c.key = game::kPlacementChunkId;
    c.version = 1;
    c.payload = std::move(payload);
    return c;
}

}  // namespace

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    const std::vector<std::pair<std::uint16_t, std::uint16_t>> square = {
        {0xFF2E, 0xFF2E}, {210, 0xFF2E}, {210, 210}, {0xFF2E, 210}};
    return {
        write_game_data({{game::kObjectsTable, 0, 1, kObjectRow},
                         {game::kObjectOutlinesTable, 0, 1, polygon_record(5, 1, 1, square)},
                         {2029, 0, 1, building_row({.building = 7, .rot_x = 70})},
                         {2030, 0, 1, polygon_record(7, 1, 1, square)}}),
        write_map({map_building_chunk(3, {{.x = 3, .y = 4, .kind = 7}, {.x = 47, .y = 0, .kind = 7}}),
                   placement_chunk({1, 0, 2, 0, 0x14, 5, 90, 0, 0, 0})}),
    };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ks::Bytes bytes(data, size);
    if (auto parsed = game::GameData::parse(bytes, schemas()))
        stamp_all(game::objects::read_outlines(*parsed));

    if (auto map = game::MapFile::parse(bytes)) {
        game::OutlineTables tables;
        tables.objects[1300].flags = 1;
        tables.buildings[7].usable = true;
        tables.buildings[7].outlines[0] = {{-98304, -98304}, {98304, -98304}, {98304, 98304}};
        game::MapGrid grid = game::MapGrid::new_square(32);
        game::footprint::place_map(grid, *map, game::MapPlacements::read(*map), tables);
    }

    (void)game::footprint::encode_spots(bytes, {{1, 2, 0, 4}});
    return 0;
}
