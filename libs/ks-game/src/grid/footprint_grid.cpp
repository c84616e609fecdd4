// Stamping footprints onto the map grid.
//
// Each stamp builds the type's footprint window once, walks its non-zero cells (dx major, then
// dy) and turns window bits into grid flag bits on the cells that land inside the grid. Cells
// are bounded by the grid side in signed arithmetic before they become u16 coordinates, so a
// footprint near the edge is cut rather than wrapped around to the far side. Levelling averages
// the heights of the stamped cells (cells beyond the height list count 0) and writes the mean,
// rounded down, to every stamped cell the height list holds.
#include "ks/game/grid/footprint_grid.hpp"

#include <algorithm>

#include "ks/game/data/building_kinds.hpp"
#include "ks/game/world/building_table.hpp"
#include "ks/game/world/map_file.hpp"
#include "ks/game/world/map_placements.hpp"

namespace ks::game::footprint {
namespace {

constexpr std::uint8_t kObjectPointObstacle = 0x01;  // ObjectOutline::flags bit 0
constexpr std::uint8_t kObjectLevels = 0x02;         // ObjectOutline::flags bit 1
constexpr std::size_t kSpotRecordHead = 6;
constexpr std::size_t kSpotRecordTrailer = 12;
constexpr std::size_t kSpotEntrySize = 7;

void add_flags(MapGrid& grid, std::uint16_t x, std::uint16_t y, std::uint16_t bits) {
    if (const auto f = grid.cell_flags(x, y)) grid.set_flags(x, y, static_cast<std::uint16_t>(*f | bits));
}

void clear_flags(MapGrid& grid, std::uint16_t x, std::uint16_t y, std::uint16_t bits) {
    if (const auto f = grid.cell_flags(x, y)) grid.set_flags(x, y, static_cast<std::uint16_t>(*f & ~bits));
}

// The grid cell of a window cell, or none when it falls outside 0..W-1 on either axis.
std::optional<Cell> grid_cell(const MapGrid& grid, std::uint16_t x, std::uint16_t y, std::int32_t dx,
                              std::int32_t dy) {
    const std::int32_t gx = std::int32_t{x} + dx;
    const std::int32_t gy = std::int32_t{y} + dy;
    const std::int32_t w = grid.width();
    if (gx < 0 || gy < 0 || gx >= w || gy >= w) return std::nullopt;
    return Cell{static_cast<std::uint16_t>(gx), static_cast<std::uint16_t>(gy)};
}

std::optional<std::size_t> height_index(const MapGrid& grid, Cell c) {
    const std::size_t i = std::size_t{c.y} * grid.width() + c.x;
    if (i >= grid.heights().size()) return std::nullopt;
    return i;
}

// Sets every cell of `level_cells` the height list holds to the floor mean of `mean_cells`.
void level(MapGrid& grid, const std::vector<Cell>& mean_cells, const std::vector<Cell>& level_cells) {
    if (mean_cells.empty()) return;
    std::uint64_t sum = 0;
    for (const Cell c : mean_cells)
        if (const auto i = height_index(grid, c)) sum += grid.heights()[*i];
    const auto mean = static_cast<std::uint16_t>(sum / mean_cells.size());
    for (const Cell c : level_cells)
        if (const auto i = height_index(grid, c)) grid.heights()[*i] = mean;
}

const ObjectOutline* object_record(const OutlineTables& tables, std::uint16_t type) {
    const auto it = tables.objects.find(type);
    return it == tables.objects.end() ? nullptr : &it->second;
}

const BuildingOutline* usable_building(const OutlineTables& tables, std::uint8_t type) {
    const auto it = tables.buildings.find(type);
    return (it == tables.buildings.end() || !it->second.usable) ? nullptr : &it->second;
}

void put_u16(ByteBuf& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

void place_object(MapGrid& grid, const OutlineTables& tables, std::uint16_t x, std::uint16_t y,
                  std::uint16_t type, std::uint16_t angle) {
    if (type == 0) return;
    if (const auto f = grid.cell_flags(x, y); f && (*f & kCellObjectAnchor)) return;
    const ObjectOutline* record = object_record(tables, type);
    if (record && (record->flags & kObjectPointObstacle)) {
        add_flags(grid, x, y, kCellBlocked);
        grid.point_obstacles().insert_or_assign(Cell{x, y}, record->height);
    } else if (record && record->outline_count != 0) {
        std::vector<Cell> covered;
        for (const auto& c : cells(cells_of_outlines(*record, angle))) {
            const auto at = grid_cell(grid, x, y, c.dx, c.dy);
            if (!at) continue;
            if (c.bits & kFootCovered) {
                add_flags(grid, at->x, at->y, kCellBlocked | kCellObjectCovered);
                covered.push_back(*at);
            }
            if (c.bits & kFootShadow) add_flags(grid, at->x, at->y, kCellShaded);
        }
        if (record->flags & kObjectLevels) level(grid, covered, covered);
    }
    add_flags(grid, x, y, kCellObjectAnchor);
}

void place_building(MapGrid& grid, const OutlineTables& tables, std::uint16_t x, std::uint16_t y,
                    std::uint8_t type, std::uint16_t angle) {
    const BuildingOutline* record = usable_building(tables, type);
    if (!record) return;
    std::vector<Cell> mean_cells;
    std::vector<Cell> level_cells;
    for (const auto& c : cells(cells_of_outlines_at(*record, angle))) {
        const auto at = grid_cell(grid, x, y, c.dx, c.dy);
        if (!at) continue;
        if (c.bits & kFootCovered) {
            add_flags(grid, at->x, at->y, kCellBuildingArea | kCellBlocked);
            mean_cells.push_back(*at);
        }
        if (c.bits & kFootRing) {
            add_flags(grid, at->x, at->y, kCellBuildingArea);
            mean_cells.push_back(*at);
        }
        if (c.bits & kFootShadow) add_flags(grid, at->x, at->y, kCellShaded);
        if (c.bits & (kFootCovered | kFootRing)) level_cells.push_back(*at);
    }
    level(grid, mean_cells, level_cells);
    add_flags(grid, x, y, kCellBuildingAnchor);
}

std::vector<ObjectMark> object_cells(const MapGrid& grid, const OutlineTables& tables, std::uint16_t x,
                                     std::uint16_t y, std::uint16_t type, std::uint16_t angle) {
    std::vector<ObjectMark> out;
    if (type == 0) return out;
    const ObjectOutline* record = object_record(tables, type);
    if (!record) return out;
    if (record->flags & kObjectPointObstacle) {
        out.push_back({x, y, kCellBlocked});
        return out;
    }
    if (record->outline_count == 0) return out;
    for (const auto& c : cells(cells_of_outlines(*record, angle))) {
        const auto at = grid_cell(grid, x, y, c.dx, c.dy);
        if (!at) continue;
        if (c.bits & kFootCovered) out.push_back({at->x, at->y, kCellBlocked | kCellObjectCovered});
        if (c.bits & kFootShadow) out.push_back({at->x, at->y, kCellShaded});
    }
    return out;
}

std::optional<std::uint16_t> remove_object(MapGrid& grid, const OutlineTables& tables, std::uint16_t x,
                                           std::uint16_t y, std::uint16_t type, std::uint16_t angle,
                                           const std::set<Cell>& keep) {
    for (const auto& mark : object_cells(grid, tables, x, y, type, angle)) {
        if (keep.contains(Cell{mark.x, mark.y})) continue;
        clear_flags(grid, mark.x, mark.y, mark.mask);
    }
    clear_flags(grid, x, y, kCellObjectAnchor);
    auto& obstacles = grid.point_obstacles();
    const auto it = obstacles.find(Cell{x, y});
    if (it == obstacles.end()) return std::nullopt;
    const std::uint16_t height = it->second;
    obstacles.erase(it);
    return height;
}

std::vector<BuildingSpot> building_spots_at(const MapGrid& grid, const OutlineTables& tables, std::uint16_t x,
                                            std::uint16_t y, std::uint8_t type, std::uint16_t angle) {
    std::vector<BuildingSpot> out;
    const BuildingOutline* record = usable_building(tables, type);
    if (!record) return out;
    for (const auto& s : ring_spots_facing(cells_of_outlines_at(*record, angle))) {
        const auto at = grid_cell(grid, x, y, s.dx, s.dy);
        if (at) out.push_back({at->x, at->y, 0, s.facing});
    }
    return out;
}

ByteBuf encode_spots(Bytes previous, const std::vector<BuildingSpot>& spots) {
    const std::size_t count = std::min<std::size_t>(spots.size(), 0xFFFF);
    ByteBuf out;
    out.reserve(kSpotRecordHead + kSpotEntrySize * count + kSpotRecordTrailer);
    for (std::size_t i = 0; i < 4; ++i) out.push_back(previous.size() >= 4 ? previous[i] : 0);
    put_u16(out, static_cast<std::uint16_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const BuildingSpot& s = spots[i];
        put_u16(out, s.x);
        put_u16(out, s.y);
        out.push_back(s.facing);
        put_u16(out, s.reserved);
    }
    const bool carry = previous.size() >= kSpotRecordHead + kSpotRecordTrailer;
    for (std::size_t i = 0; i < kSpotRecordTrailer; ++i)
        out.push_back(carry ? previous[kSpotRecordHead + i] : 0);
    return out;
}

bool entity_type_placed(std::uint16_t type) {
    if (type == 2859) return false;
    return (type >= 128 && type <= 768) || type == 770 || (type >= 779 && type <= 1023) ||
           (type >= 1280 && type <= 2175) || (type >= 2432 && type <= 4095);
}

bool special_type_placed(std::uint16_t type) {
    return objects::is_special_kind(type);
}

void place_map(MapGrid& grid, const MapFile& map, const MapPlacements& placements,
               const OutlineTables& tables) {
    for (const auto& e : placements.entities)
        if (entity_type_placed(e.kind)) place_object(grid, tables, e.cell.x, e.cell.y, e.kind, e.angle);
    for (const auto& m : placements.markers)
        place_object(grid, tables, m.cell.x, m.cell.y, kMarkerObjectType, m.angle);
    for (const auto& sp : placements.specials)
        if (special_type_placed(sp.kind)) place_object(grid, tables, sp.cell.x, sp.cell.y, sp.kind, sp.angle);
    for (const auto& r : placements.regrowth)
        if ((r.kind >> 8) == 5) place_object(grid, tables, r.cell.x, r.cell.y, r.kind, r.angle);
    for (const auto& b : MapBuildings::read(map).records)
        place_building(grid, tables, b.x, b.y, b.kind, b.angle);
}

}  // namespace ks::game::footprint
