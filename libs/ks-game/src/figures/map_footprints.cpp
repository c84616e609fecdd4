// Map object footprints in the grid: the grid's footprint marks follow the object table and the
// buildings through these operations only.
//
// A restamp lifts the old look's marks and stamps the new look's at one anchor, then refreshes
// the cells of both. The lift keeps every cell that something else holds: a cell of another
// object's footprint, or a cell a building marks as its own (0x0001, 0x0002). Only objects whose
// anchors lie within a footprint's reach of the lifted cells can cover them, so the search for
// such cells looks at the anchors in that band of columns, not at the whole table.
#include <algorithm>
#include <set>
#include <vector>

#include "ks/game/grid/footprint_grid.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

namespace {

constexpr std::uint16_t kBuildingCells = kCellBuildingAnchor | kCellBuildingArea;

// Grows a box of cells.
struct Box {
    Area a;
    void grow(Cell c) {
        a.min = {std::min(a.min.x, c.x), std::min(a.min.y, c.y)};
        a.max = {std::max(a.max.x, c.x), std::max(a.max.y, c.y)};
    }
};

std::optional<ObjectLook> look_at(const MapObjectTable& t, std::uint16_t x, std::uint16_t y) {
    const MapObject* o = t.at_cell(x, y);
    if (o == nullptr) return std::nullopt;
    return ObjectLook{o->kind, o->angle};
}

// The cells among `cells` that another object's footprint or a building holds.
std::set<Cell> held_cells(const World& w, Cell anchor, const std::vector<ObjectMark>& cells) {
    std::set<Cell> held;
    if (cells.empty()) return held;
    Box box{{{cells.front().x, cells.front().y}, {cells.front().x, cells.front().y}}};
    for (const ObjectMark& m : cells) {
        box.grow({m.x, m.y});
        const auto f = w.grid.cell_flags(m.x, m.y);
        if (f && (*f & kBuildingCells) != 0) held.insert({m.x, m.y});
    }
    std::set<Cell> wanted;
    for (const ObjectMark& m : cells) wanted.insert({m.x, m.y});
    const auto reach = static_cast<std::uint16_t>(kFootprintRadius);
    const auto lo = [&](std::uint16_t v) { return static_cast<std::uint16_t>(v > reach ? v - reach : 0); };
    const auto hi = [&](std::uint16_t v) { return static_cast<std::uint16_t>(std::min(v + reach, 0xFFFF)); };
    const std::uint16_t y0 = lo(box.a.min.y), y1 = hi(box.a.max.y);
    const auto& table = w.map_objects;
    for (auto it = table.at.lower_bound(Cell{lo(box.a.min.x), 0});
         it != table.at.end() && it->first.x <= hi(box.a.max.x); ++it) {
        const Cell c = it->first;
        if (c == anchor || c.y < y0 || c.y > y1) continue;
        const MapObject* o = table.get(it->second);
        if (o == nullptr) continue;
        for (const ObjectMark& m : footprint::object_cells(w.grid, *w.outline_tables, c.x, c.y, o->kind, o->angle))
            if (wanted.contains({m.x, m.y})) held.insert({m.x, m.y});
    }
    return held;
}

}  // namespace

void World::restamp_map_object(std::uint16_t x, std::uint16_t y, std::optional<ObjectLook> before,
                               std::optional<ObjectLook> after) {
    if ((!before && !after) || !outline_tables) return;
    const OutlineTables& tables = *outline_tables;
    Box box{{{x, y}, {x, y}}};
    if (before) {
        const std::vector<ObjectMark> cells = footprint::object_cells(grid, tables, x, y, before->kind, before->angle);
        for (const ObjectMark& m : cells) box.grow({m.x, m.y});
        (void)footprint::remove_object(grid, tables, x, y, before->kind, before->angle,
                                       held_cells(*this, Cell{x, y}, cells));
    }
    if (after) {
        footprint::place_object(grid, tables, x, y, after->kind, after->angle);
        for (const ObjectMark& m : footprint::object_cells(grid, tables, x, y, after->kind, after->angle))
            box.grow({m.x, m.y});
    }
    refresh_cells_in_rect(box.a);
}

bool World::place_map_object(std::uint16_t x, std::uint16_t y, std::uint16_t kind, std::uint16_t angle, bool remove,
                             bool kill) {
    const std::optional<ObjectLook> before = look_at(map_objects, x, y);
    if (!map_objects.place_at(x, y, kind, angle, remove, kill)) return false;
    restamp_map_object(x, y, before, look_at(map_objects, x, y));
    return true;
}

bool World::set_map_object_kind(std::uint16_t x, std::uint16_t y, std::uint16_t kind, bool set_angle,
                                std::uint16_t angle) {
    const std::optional<ObjectLook> before = look_at(map_objects, x, y);
    if (!map_objects.set_kind_at(x, y, kind, set_angle, angle)) return false;
    restamp_map_object(x, y, before, look_at(map_objects, x, y));
    return true;
}

void World::sync_map_object_footprints(const std::vector<PlacedLook>& previous) {
    std::map<Cell, ObjectLook> now;
    for (const auto& [id, o] : map_objects.by_id) now.insert_or_assign(o.cell, ObjectLook{o.kind, o.angle});
    for (const PlacedLook& p : previous) {
        std::optional<ObjectLook> taken;
        if (const auto it = now.find(p.cell); it != now.end()) {
            taken = it->second;
            now.erase(it);
        }
        restamp_map_object(p.cell.x, p.cell.y, p.look, taken);
    }
    for (const auto& [cell, look] : now) restamp_map_object(cell.x, cell.y, std::nullopt, look);
}

void World::restore_building_footprints(const std::map<std::uint16_t, BuildingRecord>& saved) {
    struct Stamp {
        Cell cell;
        std::uint8_t kind;
        std::uint16_t angle;
    };
    std::vector<Stamp> wanted;
    std::set<Cell> wanted_cells;
    for (const auto& [id, b] : saved) {
        if (b.owner == 0xFFFF) continue;
        wanted.push_back({b.cell, b.kind, b.angle});
        wanted_cells.insert(b.cell);
    }
    std::vector<Stamp> lifted;
    std::set<Cell> present;
    for (const auto& [id, b] : rts.building_records) {
        present.insert(b.cell);
        if (b.owner != 0xFFFF && !wanted_cells.contains(b.cell)) lifted.push_back({b.cell, b.kind, b.angle});
    }
    // The cells of a building's footprint inside the grid, the anchor first. Each change is
    // refreshed over all of them: refreshing the anchor alone would leave the links around a
    // lifted or stamped building stale.
    const auto footprint_cells = [this](const Stamp& s) {
        std::vector<Cell> out{s.cell};
        for (const FootprintOffset& off : engines->building_footprint(*this, s.kind, s.angle)) {
            const std::int32_t gx = std::int32_t{s.cell.x} + off.dx, gy = std::int32_t{s.cell.y} + off.dy;
            if (gx < 0 || gy < 0 || gx >= grid.width() || gy >= grid.width() || (off.dx == 0 && off.dy == 0))
                continue;
            out.push_back({static_cast<std::uint16_t>(gx), static_cast<std::uint16_t>(gy)});
        }
        return out;
    };
    constexpr std::uint16_t kLiftAround = kCellBuildingArea | kCellBlocked | kCellShaded;
    for (const Stamp& s : lifted) {
        const std::vector<Cell> cells = footprint_cells(s);
        Box box{{s.cell, s.cell}};
        for (const Cell c : cells) {
            box.grow(c);
            const auto f = grid.cell_flags(c.x, c.y);
            if (!f) continue;
            if (c == s.cell)
                grid.set_flags(c.x, c.y, static_cast<std::uint16_t>(*f & ~(kLiftAround | kCellBuildingAnchor)));
            else if (*f & kCellBuildingArea)
                grid.set_flags(c.x, c.y, static_cast<std::uint16_t>(*f & ~kLiftAround));
        }
        refresh_cells_in_rect(box.a);
    }
    if (!outline_tables) return;
    for (const Stamp& s : wanted) {
        if (present.contains(s.cell)) continue;
        footprint::place_building(grid, *outline_tables, s.cell.x, s.cell.y, s.kind, s.angle);
        Box box{{s.cell, s.cell}};
        for (const Cell c : footprint_cells(s)) box.grow(c);
        refresh_cells_in_rect(box.a);
    }
}

void World::reset_map_objects(const MapPlacements& placements) {
    map_objects = MapObjectTable::from_map(placements);
    value_list = placements.markers;
}

}  // namespace ks::game
