// Resource objects: planted fields, harvestable and growing objects, each with a map object of
// the same id and a footprint in the grid; felled growing objects wait in `trees` to grow back.
//
// The one store is the RTS state's `MapObjects` (`resources`, `used`, `last_id`, `trees`,
// `field_plots`). Ids come from `MapObjects::next_free_id`. A removal lifts the object's whole
// footprint (keeping cells that other objects or buildings hold), never just its anchor, so no
// cell stays blocked after its object is gone. Random draws (regrowth delays, load regrowth) come
// from the world's generator in the order peers repeat.
#include <algorithm>
#include <set>

#include "ks/game/data/engine_ids.hpp"
#include "ks/game/grid/footprint_grid.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

constexpr std::uint16_t kTreeFirst = 512;
constexpr std::uint16_t kTreeLast = 767;
constexpr std::uint8_t kNeverRegrows = 0x40;
constexpr std::uint8_t kRegrownAtLoad = 0x01;
constexpr std::uint32_t kRegrowthDelay = 24000;
constexpr std::uint32_t kRegrowthStep = 600;
// Load regrowth skips an entry whose raw draw lies above this (about a quarter of the entries).
constexpr std::uint16_t kLoadRegrowthCut = 49314;

bool growing_kind(std::uint16_t kind) { return kind >= kTreeFirst && kind <= kTreeLast; }

std::uint16_t starting_amount(const World& w, std::uint16_t kind) {
    const EngineIdMap* ids = w.engine_ids ? w.engine_ids.get() : w.rts.engine_ids.get();
    if (ids == nullptr) return 0;
    const auto it = ids->object_resources.find(kind);
    return it == ids->object_resources.end() ? 0 : it->second;
}

bool has_tree_entry(const MapObjects& o, Cell cell) {
    return std::any_of(o.trees.begin(), o.trees.end(), [&](const TreeRegrowth& t) { return t.cell == cell; });
}

bool anchor_marked(const World& w, std::uint16_t x, std::uint16_t y) {
    const auto f = w.grid.cell_flags(x, y);
    return f && (*f & kCellObjectAnchor) != 0;
}

// Stores the record and its map object under a fresh id and marks the grid; none when no id is
// left.
std::optional<std::uint16_t> insert_resource(World& w, ResourceObject r) {
    const auto id = w.rts.resources.next_free_id();
    if (!id) return std::nullopt;
    const Cell cell = r.cell;
    const ObjectLook look{r.kind, r.angle};
    w.rts.resources.resources.insert_or_assign(*id, std::move(r));
    MapObject object;
    object.cell = cell;
    object.kind = look.kind;
    object.angle = look.angle;
    (void)w.map_objects.insert_with_id(*id, std::move(object));
    if (w.outline_tables) {
        w.restamp_map_object(cell.x, cell.y, std::nullopt, look);
    } else {
        if (const auto f = w.grid.cell_flags(cell.x, cell.y))
            w.grid.set_flags(cell.x, cell.y, static_cast<std::uint16_t>(*f | kCellObjectAnchor));
        w.refresh_cells_in_rect(cell.x, cell.y, cell.x, cell.y);
    }
    return id;
}

}  // namespace

std::optional<std::uint16_t> World::add_resource_object(std::uint16_t kind, std::uint16_t x, std::uint16_t y) {
    if (anchor_marked(*this, x, y) || rts.resources.resource_at(x, y)) return std::nullopt;
    ResourceObject r = ResourceObject::make(kind, x, y, 0, starting_amount(*this, kind));
    r.size = 1;
    const auto id = insert_resource(*this, std::move(r));
    if (id) rts.resources.field_plots.push_back(*id);
    return id;
}

std::optional<std::uint16_t> World::place_resource_object(std::uint16_t kind, std::uint16_t x, std::uint16_t y,
                                                          std::uint16_t angle, std::uint8_t stage) {
    if (!growing_kind(kind) || anchor_marked(*this, x, y)) return std::nullopt;
    ResourceObject r = ResourceObject::make(kind, x, y, angle, starting_amount(*this, kind));
    r.size = stage;
    const auto id = insert_resource(*this, std::move(r));
    if (id && stage < 100 && !has_tree_entry(rts.resources, Cell{x, y}))
        rts.resources.trees.push_back(TreeRegrowth{*id, kind, Cell{x, y}, 0});
    return id;
}

void World::remove_resource_object(std::uint16_t id) {
    MapObjects& store = rts.resources;
    const auto it = store.resources.find(id);
    if (it == store.resources.end()) return;
    const ResourceObject r = it->second;
    if (growing_kind(r.kind) && (r.flags & kNeverRegrows) == 0) {
        const std::uint32_t d = rng.roll(100);
        if (!has_tree_entry(store, r.cell))
            store.trees.push_back(TreeRegrowth{0, r.kind, r.cell, d * kRegrowthStep + kRegrowthDelay});
    }
    store.used.erase(id);
    store.resources.erase(it);
    (void)map_objects.remove(id);
    rts.claimed_resources.erase(id);
    if (!grid.inside(r.cell.x, r.cell.y)) return;
    if (outline_tables) {
        restamp_map_object(r.cell.x, r.cell.y, ObjectLook{r.kind, r.angle}, std::nullopt);
        return;
    }
    const auto f = grid.cell_flags(r.cell.x, r.cell.y);
    grid.set_flags(r.cell.x, r.cell.y, static_cast<std::uint16_t>(*f & ~(kCellBlocked | kCellObjectAnchor)));
    refresh_cells_in_rect(r.cell.x, r.cell.y, r.cell.x, r.cell.y);
}

bool World::tree_cell_free(std::uint16_t x, std::uint16_t y) const {
    constexpr std::uint16_t kCentreBlock = 0x0002 | 0x0010 | 0x0020 | 0x0100;
    constexpr std::uint16_t kAroundBlock = 0x0001 | 0x0002 | 0x0004 | 0x0010 | 0x0020 | 0x0100;
    const auto centre = grid.cell_flags(x, y);
    if (!centre || (*centre & kCentreBlock) != 0) return false;
    std::set<Cell> stood;
    for (const auto& [id, f] : figures) {
        if (f.removed() || f.hidden()) continue;
        const std::int32_t dx = std::int32_t{f.cell.x} - x, dy = std::int32_t{f.cell.y} - y;
        if (dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1) stood.insert(f.cell);
    }
    for (std::int32_t cy = std::int32_t{y} - 1; cy <= std::int32_t{y} + 1; ++cy) {
        for (std::int32_t cx = std::int32_t{x} - 1; cx <= std::int32_t{x} + 1; ++cx) {
            if (cx < 0 || cy < 0 || cx > 0xFFFF || cy > 0xFFFF) continue;
            const Cell c{static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
            const auto f = grid.cell_flags(c.x, c.y);
            if (!f) continue;
            if ((*f & kAroundBlock) != 0 || stood.contains(c)) return false;
        }
    }
    return true;
}

void World::regrow_at_load() {
    rts.resources.top_up_resources();
    const std::size_t count = rts.resources.trees.size();
    for (std::size_t i = 0; i < count; ++i) {
        const TreeRegrowth entry = rts.resources.trees[i];
        if (entry.object != 0) continue;
        if (rng.roll_raw(100) > kLoadRegrowthCut) continue;
        if (!tree_cell_free(entry.cell.x, entry.cell.y)) continue;
        const auto stage = static_cast<std::uint8_t>(rng.roll(99) + 1);
        const std::uint16_t angle = rng.roll(359);
        const auto id = place_resource_object(entry.kind, entry.cell.x, entry.cell.y, angle, stage);
        if (!id) continue;
        if (auto r = rts.resources.resources.find(*id); r != rts.resources.resources.end())
            r->second.flags |= kRegrownAtLoad;
        rts.resources.trees[i].object = *id;
    }
}

}  // namespace ks::game
