// Reading the outline tables from the game data.
//
// Object outline rows append to their polygon (several rows may carry one long outline), building
// polygon rows replace theirs; both kinds of row convert each point from game-data units to 16.16
// cells. A building's `usable` follows every one of its polygon rows, whatever the row's outline
// number, so the type's last row in table order decides.
#include "ks/game/grid/outline_tables.hpp"

#include "ks/game/data/buildings.hpp"
#include "ks/game/data/engine_ids.hpp"

namespace ks::game::objects {
namespace {

constexpr std::size_t kOutlines = 5;

Outline converted(const std::vector<Coord>& coords) {
    Outline out;
    out.reserve(coords.size());
    for (const auto& c : coords)
        out.push_back({outline_units_to_cells(static_cast<std::int16_t>(c.x)),
                       outline_units_to_cells(static_cast<std::int16_t>(c.y))});
    return out;
}

// Outline ids 1..5 as the index 0..4; none otherwise.
std::optional<std::size_t> outline_index(std::uint8_t outline_id) {
    if (outline_id < 1 || outline_id > kOutlines) return std::nullopt;
    return std::size_t{outline_id} - 1;
}

void read_objects(const GameTable* table, OutlineTables& out) {
    if (!table) return;
    for (const auto& row : table->rows) {
        const auto id = row.get_u16("ObjectID");
        if (!id) continue;
        ObjectOutline& o = out.objects[*id];
        o.flags = row.get_u8("Flags").value_or(0);
        o.outline_count = row.get_u8("OutlineCount").value_or(0);
        o.height = row.get_u16("Height").value_or(0);
    }
}

void read_object_outlines(const GameTable* table, OutlineTables& out) {
    if (!table) return;
    for (const auto& row : table->rows) {
        const auto id = row.get_u16("ObjectID");
        const auto outline = row.get_u8("OutlineID");
        const auto shadow = row.get_u8("bCastShadow");
        if (!id || !outline || !shadow) continue;
        const auto k = outline_index(*outline);
        if (!k) continue;
        const auto coords = row.get_coords();
        if (coords.empty()) continue;
        ObjectOutline& o = out.objects[*id];
        o.has_outline = true;
        auto& polygon = o.outlines[*k];
        if (!polygon) polygon.emplace();
        const Outline points = converted(coords);
        polygon->insert(polygon->end(), points.begin(), points.end());
        if (*shadow == 1) o.casts_shadow = true;
    }
}

void read_building_centres(const GameTable* table, OutlineTables& out) {
    if (!table) return;
    for (const auto& row : table->rows) {
        const auto id = row.get_u16("BuildingID");
        if (!id) continue;
        BuildingOutline& b = out.buildings[static_cast<std::uint8_t>(*id)];
        b.centre_x = outline_units_to_cells(row.get_i16("CenterOfRotationX").value_or(0));
        b.centre_y = outline_units_to_cells(row.get_i16("CenterOfRotationY").value_or(0));
    }
}

void read_building_polygons(const GameTable* table, OutlineTables& out) {
    if (!table) return;
    for (const auto& row : table->rows) {
        const auto id = row.get_u16("BuildingID");
        const auto outline = row.get_u8("OutlineID");
        const auto shadow = row.get_u8("bCastShadow");
        if (!id || !outline || !shadow) continue;
        BuildingOutline& b = out.buildings[static_cast<std::uint8_t>(*id)];
        const auto coords = row.get_coords();
        if (const auto k = outline_index(*outline)) {
            b.outlines[*k] = converted(coords);
            b.shadow[*k] = *shadow != 0;
        }
        b.usable = coords.size() >= 3;
    }
}

}  // namespace

OutlineTables read_outlines(const GameData& data) {
    OutlineTables out;
    read_objects(data.table(kObjectsTable), out);
    read_object_outlines(data.table(kObjectOutlinesTable), out);
    read_building_centres(data.table(kBuildingsTable), out);
    read_building_polygons(data.table(kBuildingPolygonTable), out);
    return out;
}

}  // namespace ks::game::objects
