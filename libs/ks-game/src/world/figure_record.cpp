// The figure record's small operations: turning toward a cell.
#include "ks/game/world/figure_record.hpp"

namespace ks::game::figure {

void look_at(FigureRecord& f, std::uint16_t x, std::uint16_t y) {
    const auto [moved, dir] = grid::direction_to(f.cell.x, f.cell.y, x, y);
    if (moved) f.facing = dir;
}

void face_cell(FigureRecord& f, std::uint16_t x, std::uint16_t y) {
    f.job = 103;
    f.pathing_mode = 1;
    f.walk_to = f.cell;
    f.move_progress = 0;
    look_at(f, x, y);
}

}  // namespace ks::game::figure
