// Small pieces the economy's steps share. Internal to the economy area.
#pragma once

#include <cstdint>

#include "figures/work_common.hpp"
#include "ks/game/figures/figure_jobs.hpp"

namespace ks::game::econ {

// The job target word that `World::set_figure_task` takes, for keeping a figure's target.
inline std::uint64_t target_word(const JobTarget& t) {
    return std::uint64_t{t.index} | std::uint64_t{t.x} << 16 | std::uint64_t{t.y} << 32 |
           std::uint64_t{t.kind} << 48 | std::uint64_t{t.extra} << 56;
}

// The sector of a cell; 0 outside the grid.
inline std::uint16_t sector_of(const World& w, Cell c) {
    return w.grid.inside(c.x, c.y) ? w.grid.sector(c.x, c.y) : 0;
}

// The figure's sector; 0 when it is absent or outside the grid.
inline std::uint16_t figure_sector(const World& w, std::uint16_t figure) {
    const FigureRecord* f = w.figure(figure);
    return f == nullptr ? 0 : sector_of(w, f->cell);
}

// Alive, a worker's trade, neither hidden nor dying.
inline bool usable_worker(const FigureRecord* f) {
    return f != nullptr && !f->removed() && figure::worker_kind(f->kind) &&
           (f->state_flags & (figure_flags::kInactive | figure_flags::kDead)) == 0;
}

}  // namespace ks::game::econ
