// Building footprints, the placement check, and the stand cells (slots) around buildings with
// the figures that hold them.
//
// A slot list lives in the building record's `carried` block (the stand-by spot layout of
// `footprint::encode_spots`: x, y, facing, occupant) and is rebuilt from the footprint whenever
// the block is missing or does not match its count. Who holds a slot is decided by the
// reservation map (building, x, y) -> figure; a holder counts only while it is live and one of
// its task targets names the building.
#include <algorithm>

#include "ks/game/data/engine_ids.hpp"
#include "ks/game/grid/footprint_grid.hpp"
#include "ks/game/grid/grid.hpp"
#include "ks/game/orders/searches.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

namespace {

constexpr std::size_t kSlotHead = 6;
constexpr std::size_t kSlotSize = 7;

std::uint16_t read_u16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// The slot count of a valid block, else 0.
std::size_t valid_slot_count(const std::vector<std::uint8_t>& block) {
    if (block.size() < kSlotHead) return 0;
    const std::size_t n = read_u16(block, 4);
    if (n == 0 || block.size() < kSlotHead + kSlotSize * n) return 0;
    return n;
}

std::vector<BuildingSlot> decode_slots(const std::vector<std::uint8_t>& block, std::size_t n) {
    std::vector<BuildingSlot> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = kSlotHead + i * kSlotSize;
        out.push_back(BuildingSlot{read_u16(block, at), read_u16(block, at + 2), read_u16(block, at + 5),
                                   block[at + 4]});
    }
    return out;
}

const BuildingOutline* usable_outline(const World& w, std::uint8_t type) {
    if (!w.outline_tables) return nullptr;
    const auto it = w.outline_tables->buildings.find(type);
    if (it == w.outline_tables->buildings.end() || !it->second.usable) return nullptr;
    return &it->second;
}

std::uint32_t octagonal(Cell a, Cell b) {
    const std::uint32_t dx = a.x > b.x ? a.x - b.x : b.x - a.x;
    const std::uint32_t dy = a.y > b.y ? a.y - b.y : b.y - a.y;
    return std::max(dx, dy) + std::min(dx, dy) * 13 / 32;
}

// The sector a slot must share with the figure: cells outside the map read sector 0.
bool same_sector(const MapGrid& grid, Cell c, std::uint16_t sector) {
    return grid.inside(c.x, c.y) ? grid.sector(c.x, c.y) == sector : sector == 0;
}

}  // namespace

// ---- footprints and the placement check

std::vector<FootprintCell> World::building_footprint(std::uint8_t type, std::uint16_t rotation) const {
    const BuildingOutline* outline = usable_outline(*this, type);
    if (outline == nullptr) return {FootprintCell{0, 0, 1}};
    std::vector<FootprintCell> out;
    for (const FootprintCell& c : footprint::cells(footprint::cells_of_outlines_at(*outline, rotation)))
        if ((c.bits & 0x3) != 0) out.push_back(c);
    return out;
}

std::optional<std::string_view> World::building_placement_problem(std::uint8_t type, std::uint16_t x,
                                                                  std::uint16_t y,
                                                                  std::uint16_t rotation) const {
    const std::int64_t width = grid.width();
    for (const FootprintCell& c : building_footprint(type, rotation)) {
        const std::int64_t cx = std::int64_t{x} + c.dx;
        const std::int64_t cy = std::int64_t{y} + c.dy;
        if (cx <= 0 || cy <= 0 || cx >= width - 1 || cy >= width - 1) return "outside the map";
        const GridCell* cell = grid.cell(static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy));
        if (cell == nullptr) return "no such cell";
        if ((cell->flags & 0x6) != 0) return "a building field or a blocked cell";
        if ((cell->flags & 0x20) != 0) return "an object";
        if ((cell->flags & 0x940) != 0) return "water, shore or a work mark";
        if (cell->sector == 0) return "no sector";
        if (cell->exit_mask() != 0xFF) return "blocked ground next to it";
    }
    for (std::uint8_t dir = 0; dir < 8; ++dir) {
        const std::optional<Cell> n = grid::neighbour(x, y, dir);
        if (!n) continue;
        for (const auto& entry : rts.resources.resources)
            if (entry.second.cell == *n) return "a resource next to the anchor";
    }
    return std::nullopt;
}

std::optional<std::string_view> World::check_building_placement(std::uint8_t type, std::uint16_t x,
                                                                std::uint16_t y,
                                                                std::uint16_t rotation) const {
    return building_placement_problem(type, x, y, rotation);
}

bool World::can_place_building(std::uint8_t type, std::uint16_t x, std::uint16_t y,
                               std::uint16_t rotation) const {
    return !building_placement_problem(type, x, y, rotation).has_value();
}

std::optional<std::uint16_t> World::figure_on_footprint(std::uint8_t type, std::uint16_t x, std::uint16_t y,
                                                        std::uint16_t rotation) const {
    std::set<Cell> cells;
    for (const FootprintCell& c : building_footprint(type, rotation)) {
        const std::int64_t cx = std::int64_t{x} + c.dx;
        const std::int64_t cy = std::int64_t{y} + c.dy;
        if (cx < 0 || cy < 0 || cx > 0xFFFF || cy > 0xFFFF) continue;
        cells.insert(Cell{static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)});
    }
    for (const auto& [id, f] : figures) {
        if (f.removed() || f.dead()) continue;
        if (cells.count(f.cell) != 0) return id;
    }
    return std::nullopt;
}

std::uint8_t World::building_type_slot_count(std::uint8_t type) const {
    if (const BuildingOutline* outline = usable_outline(*this, type)) {
        const std::size_t ring =
            footprint::ring_cells_facing(footprint::cells_of_outlines_at(*outline, 0)).size();
        if (ring != 0) return static_cast<std::uint8_t>(std::min<std::size_t>(ring, 255));
    }
    if (!engine_ids) return 0;
    const auto it = engine_ids->buildings.find(type);
    if (it == engine_ids->buildings.end()) return 0;
    return it->second.max_workers != 0 ? it->second.max_workers : it->second.worker_places;
}

std::uint8_t World::building_slot_count(std::uint16_t building, std::uint8_t type) const {
    const std::optional<std::vector<BuildingSlot>> slots = building_slots(building);
    if (slots && !slots->empty()) return static_cast<std::uint8_t>(std::min<std::size_t>(slots->size(), 255));
    return building_type_slot_count(type);
}

// ---- slots around buildings

bool World::holds_slot_of(std::uint16_t figure_id, std::uint16_t building) const {
    const FigureRecord* f = figure(figure_id);
    if (f == nullptr || f->removed() || f->hidden() || f->dead()) return false;
    return (f->job_target.kind == 2 && f->job_target.index == building) ||
           (f->order.job_target.kind == 2 && f->order.job_target.index == building);
}

std::optional<std::vector<BuildingSlot>> World::building_slots(std::uint16_t building) const {
    const auto rec = rts.building_records.find(building);
    if (rec == rts.building_records.end()) return std::nullopt;
    const BuildingRecord& b = rec->second;
    std::vector<BuildingSlot> slots;
    if (const std::size_t n = valid_slot_count(b.carried); n != 0) {
        slots = decode_slots(b.carried, n);
    } else {
        if (!outline_tables) return std::nullopt;
        const BuildingOutline* outline = usable_outline(*this, b.kind);
        if (outline == nullptr) return slots;
        for (const FacingSpot& s :
             footprint::ring_cells_facing(footprint::cells_of_outlines_at(*outline, b.angle))) {
            const std::int64_t x = std::int64_t{b.cell.x} + s.dx;
            const std::int64_t y = std::int64_t{b.cell.y} + s.dy;
            if (x < 0 || y < 0 || x > 0xFFFF || y > 0xFFFF) continue;
            slots.push_back(
                BuildingSlot{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), 0, s.facing});
        }
    }
    for (BuildingSlot& s : slots) {
        const auto held = rts.load_reservations.find({building, s.x, s.y});
        if (held != rts.load_reservations.end()) s.occupant = held->second;
        if (s.occupant != 0 && !holds_slot_of(s.occupant, building)) s.occupant = 0;
    }
    return slots;
}

void World::set_slot_occupant(std::uint16_t building, std::uint16_t x, std::uint16_t y,
                              std::uint16_t figure_id) {
    auto rec = rts.building_records.find(building);
    if (rec != rts.building_records.end()) {
        std::vector<std::uint8_t> block = rec->second.carried;
        bool have = valid_slot_count(block) != 0;
        if (!have) {
            if (const std::optional<std::vector<BuildingSlot>> slots = building_slots(building)) {
                std::vector<BuildingSpot> spots;
                spots.reserve(slots->size());
                for (const BuildingSlot& s : *slots)
                    spots.push_back(BuildingSpot{s.x, s.y, s.occupant, s.facing});
                block = footprint::encode_spots(Bytes(block.data(), block.size()), spots);
                have = true;
            }
        }
        if (have) {
            const std::size_t n = valid_slot_count(block);
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t at = kSlotHead + i * kSlotSize;
                if (read_u16(block, at) != x || read_u16(block, at + 2) != y) continue;
                block[at + 5] = static_cast<std::uint8_t>(figure_id);
                block[at + 6] = static_cast<std::uint8_t>(figure_id >> 8);
            }
            rec->second.carried = std::move(block);
        }
    }
    rts.load_reservations[{building, x, y}] = figure_id;
}

void World::restore_slot_reservations(
    std::map<std::tuple<std::uint16_t, std::uint16_t, std::uint16_t>, std::uint16_t> reservations) {
    rts.load_reservations = std::move(reservations);
    const auto entries = rts.load_reservations;
    for (const auto& [key, holder] : entries)
        set_slot_occupant(std::get<0>(key), std::get<1>(key), std::get<2>(key), holder);
}

std::pair<std::uint8_t, Cell> World::nearest_free_slot(std::uint16_t building, std::uint16_t figure_id,
                                                       bool any) const {
    const std::optional<std::vector<BuildingSlot>> slots = building_slots(building);
    if (!slots) return {2, Cell{}};
    const FigureRecord* f = figure(figure_id);
    if (f == nullptr) return {2, Cell{}};
    const std::uint16_t sector = grid.sector(f->cell.x, f->cell.y);
    std::optional<Cell> best;
    std::uint32_t best_d = 0;
    for (const BuildingSlot& s : *slots) {
        const Cell c{s.x, s.y};
        if (c.x == 0 && c.y == 0) continue;
        if (!same_sector(grid, c, sector)) continue;
        if (!any && s.occupant != 0 && s.occupant != figure_id) continue;
        const std::uint32_t d = octagonal(f->cell, c);
        if (!best || d < best_d) {
            best = c;
            best_d = d;
        }
    }
    if (!best) return {0, Cell{}};
    return {1, *best};
}

std::optional<Cell> World::claim_nearest_slot(std::uint16_t building, std::uint16_t figure_id) {
    const auto [status, cell] = nearest_free_slot(building, figure_id, false);
    if (status != 1) return std::nullopt;
    set_slot_occupant(building, cell.x, cell.y, figure_id);
    return cell;
}

// ---- the economy seam's answers

std::optional<std::vector<Cell>> WorldEngines::building_slots(const World& world, std::uint16_t building) {
    const std::optional<std::vector<BuildingSlot>> slots = world.building_slots(building);
    if (!slots) return std::nullopt;
    std::vector<Cell> cells;
    cells.reserve(slots->size());
    for (const BuildingSlot& s : *slots) cells.push_back(Cell{s.x, s.y});
    return cells;
}

std::uint8_t WorldEngines::building_type_size(const World& world, std::uint8_t kind) {
    return world.building_type_slot_count(kind);
}

std::vector<FootprintOffset> WorldEngines::building_footprint(const World& world, std::uint8_t kind,
                                                              std::uint16_t rotation) {
    std::vector<FootprintOffset> out;
    for (const FootprintCell& c : world.building_footprint(kind, rotation))
        out.push_back(FootprintOffset{c.dx, c.dy, c.bits});
    return out;
}

bool WorldEngines::cell_claimed(const World& world, Cell cell, std::uint16_t object, std::uint16_t excluded) {
    return orders::cell_worked(world, cell, object, excluded);
}

std::optional<Cell> WorldEngines::reserve_cell(World& world, std::uint16_t figure, Cell centre,
                                               std::uint16_t skip_centre, std::uint16_t radius,
                                               std::uint8_t strict) {
    return orders::reserve_free_cell(world, figure, centre, skip_centre != 0, radius, strict != 0);
}

}  // namespace ks::game
