// Portals and bindstones: the portal lookups of the play code, sending a figure to a portal, and
// placing a bindstone by command.
//
// A bindstone takes its id from the resource object ids with a wrap of its own (after 0xFFFF
// comes 1, no wrap at 16383), is stamped as object type 769 and becomes an unowned entry of the
// monument table, from which an owner may claim it.
#include "ks/game/grid/footprint_grid.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

namespace {

constexpr std::uint16_t kBindstoneKind = 769;
constexpr std::uint16_t kGroundBlocks = 0x0002 | 0x0004 | 0x0010 | 0x0020 | 0x0100;
constexpr std::uint16_t kPortalFollowUpJob = 102;
constexpr std::uint16_t kPortalOrderFlags = 0x21;

bool ground_free(const MapGrid& grid, std::int32_t x, std::int32_t y) {
    if (x < 0 || y < 0 || x >= grid.width() || y >= grid.width()) return true;  // off the map: skipped
    const auto f = grid.cell_flags(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
    return !f || (*f & kGroundBlocks) == 0;
}

}  // namespace

std::pair<bool, std::size_t> World::portal_at(std::uint16_t x, std::uint16_t y) const {
    for (std::size_t i = 0; i < portals.size(); ++i)
        if (portals[i].cell == Cell{x, y}) return {true, i};
    return {false, 0};
}

std::pair<bool, std::size_t> World::nearest_portal(std::uint16_t x, std::uint16_t y, float radius) const {
    std::pair<bool, std::size_t> best{false, 0};
    float best_d2 = 0;
    for (std::size_t i = 0; i < portals.size(); ++i) {
        const float dx = static_cast<float>(portals[i].cell.x > x ? portals[i].cell.x - x : x - portals[i].cell.x);
        const float dy = static_cast<float>(portals[i].cell.y > y ? portals[i].cell.y - y : y - portals[i].cell.y);
        const float d2 = dx * dx + dy * dy;
        if (radius * radius < d2) continue;
        if (!best.first || d2 < best_d2) {
            best = {true, i};
            best_d2 = d2;
        }
    }
    return best;
}

bool World::order_to_portal(std::uint16_t figure_id, std::uint64_t index) {
    if (index >= portals.size() || figure(figure_id) == nullptr) return false;
    const Cell p = portals[index].cell;
    leave_formation(figure_id);
    engines->leave_building_work(*this, figure_id);
    FigureRecord* f = figure(figure_id);
    if (f == nullptr) return false;
    FigureOrder order;
    order.job_target = JobTarget{static_cast<std::uint16_t>(index < 65536 ? index : 0), p.x, p.y, 3, 0};
    order.walk_to = p;
    order.job = kPortalFollowUpJob;
    order.job_flags = kPortalOrderFlags;
    order.extra = 1;
    f->order = order;
    return true;
}

std::tuple<bool, std::uint16_t, std::uint16_t, std::uint16_t> World::place_bindstone(std::uint16_t x,
                                                                                      std::uint16_t y) {
    const std::tuple<bool, std::uint16_t, std::uint16_t, std::uint16_t> refused{false, 0, x, y};
    if (!grid.inside(x, y)) return refused;
    const ObjectOutline* outline = nullptr;
    if (outline_tables) {
        const auto it = outline_tables->objects.find(kBindstoneKind);
        if (it != outline_tables->objects.end() && it->second.outline_count != 0) outline = &it->second;
    }
    if (outline != nullptr) {
        for (const FootprintCell& c : footprint::cells(footprint::cells_of_outlines(*outline, 0)))
            if (!ground_free(grid, std::int32_t{x} + c.dx, std::int32_t{y} + c.dy)) return refused;
    }
    if (!ground_free(grid, x, y)) return refused;

    MapObjects& ids = rts.resources;
    std::uint16_t id = ids.last_id;
    bool found = false;
    for (std::uint32_t step = 0; step < 0xFFFF && !found; ++step) {
        id = id == 0xFFFF ? 1 : static_cast<std::uint16_t>(id + 1);
        found = !ids.used.contains(id);
    }
    if (!found) return refused;
    ids.used.insert(id);
    ids.last_id = id;

    if (outline_tables) {
        restamp_map_object(x, y, std::nullopt, ObjectLook{kBindstoneKind, 0});
    } else {
        if (const auto f = grid.cell_flags(x, y))
            grid.set_flags(x, y, static_cast<std::uint16_t>(*f | kCellObjectAnchor));
        refresh_cells_in_rect(x, y, x, y);
    }
    Monument m;
    m.object = id;
    m.kind = kBindstoneKind;
    m.cell = {x, y};
    m.timer = tuning.slot_timer;
    m.power = 1000;
    m.power_max = 1000;
    rts.monuments.insert_or_assign(id, std::move(m));
    return {true, id, x, y};
}

}  // namespace ks::game
