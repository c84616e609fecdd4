// The cell refresh: bringing the walking data derived from the grid up to date after cell flags
// changed in a rectangle.
//
// The grid relinks the widened rectangle and re-floods the areas touching it
// (`MapGrid::relink_rect`). When no link changed, walking is the same as before: only the block
// cache forgets the rectangle, and the quad tree and every planned route stay. Otherwise blocked
// cells of the rectangle lose their sector, the quad tree is refreshed over the rectangle joined
// with the renamed cells, and every pending route is dropped, wherever it runs, because it was
// planned on the old grid.
#include <algorithm>
#include <vector>

#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

// The rectangle widened by one cell each side and clamped to the grid; none for an empty grid or
// a rectangle outside it.
std::optional<Area> widened(const MapGrid& grid, std::uint16_t x0, std::uint16_t y0, std::uint16_t x1,
                            std::uint16_t y1) {
    if (grid.width() == 0) return std::nullopt;
    const auto last = static_cast<std::uint16_t>(grid.width() - 1);
    auto lo = [](std::uint16_t v) { return static_cast<std::uint16_t>(v == 0 ? 0 : v - 1); };
    auto hi = [last](std::uint16_t v) {
        return std::min(v == 0xFFFF ? v : static_cast<std::uint16_t>(v + 1), last);
    };
    const Area a{{lo(x0), lo(y0)}, {hi(x1), hi(y1)}};
    if (a.min.x > a.max.x || a.min.y > a.max.y) return std::nullopt;
    return a;
}

}  // namespace

void World::refresh_cells_in_rect(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1, std::uint16_t y1) {
    const std::optional<Area> wide = widened(grid, x0, y0, x1, y1);
    const std::optional<Area> relinked = grid.relink_rect(x0, y0, x1, y1);
    if (!relinked) {
        if (wide) block_cache.invalidate(grid.width(), *wide);
        return;
    }
    const Area w = wide.value_or(*relinked);
    for (std::uint32_t y = w.min.y; y <= w.max.y; ++y) {
        for (std::uint32_t x = w.min.x; x <= w.max.x; ++x) {
            const auto cx = static_cast<std::uint16_t>(x), cy = static_cast<std::uint16_t>(y);
            if (grid.sector(cx, cy) != 0 && !grid.passable(cx, cy)) grid.set_sector(cx, cy, 0);
        }
    }
    const Area region{{std::min(w.min.x, relinked->min.x), std::min(w.min.y, relinked->min.y)},
                      {std::max(w.max.x, relinked->max.x), std::max(w.max.y, relinked->max.y)}};
    const auto generation = static_cast<std::uint32_t>(std::min<std::uint64_t>(tick, 0xFFFFFFFFu));
    quad.refresh(grid, region, block_cache, generation);
    drop_pending_routes();
}

void World::refresh_cells_in_rect(const Area& rect) {
    refresh_cells_in_rect(rect.min.x, rect.min.y, rect.max.x, rect.max.y);
}

void World::drop_pending_routes() {
    std::vector<std::uint16_t> ids;
    ids.reserve(figure_lists.size());
    for (const auto& [id, route] : figure_lists) ids.push_back(id);
    for (std::uint16_t id : ids) {
        figure_lists.erase(id);
        if (FigureRecord* f = figure(id)) f->job_flags &= static_cast<std::uint16_t>(~kPendingRouteFlag);
    }
}

}  // namespace ks::game
