// The corpse area: the fixed pose of a dead figure and the short slide of its body.
//
// When a figure dies the death handler makes its pose once (`CorpsePose::make`), from a hash of
// the figure and the direction of the killing blow, lets the body slide away from the attacker
// (`corpse::slide`) and stores the pose in the world's map beside the figure table
// (`World::corpse_poses`), which the figure's removal clears. The pose never changes afterwards;
// the drawing side reads it every frame through `corpse::pose_of`. Everything is integer
// arithmetic on fixed bits, equal on every peer; the text form is part of the world digest.
//
// Pure functions over the values given; the world's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "ks/game/grid/grid.hpp"
#include "ks/game/world/figure_record.hpp"
#include "ks/game/world/text_form.hpp"

namespace ks::game {

class World;

struct CorpsePose {
    std::uint8_t fall = 0;                        // direction code the body falls toward
    std::int16_t roll = 0;                        // sideways tilt, 1/1024 turn, magnitude 57..114
    std::int16_t yaw = 0;                         // turn against the fall, 1/1024 turn, -20..20
    std::pair<std::int16_t, std::int16_t> slide;  // a small offset from the hash (not drawn)
    std::uint8_t settle_ticks = 5;                // 5..8 (not drawn)
    std::uint64_t settle_from = 0;                // the tick the pose was made (0: drawing only)
    std::pair<std::int16_t, std::int16_t> push;   // how far the slide moved the body, 1/1024 cell
    Cell rest_cell;                               // where the body lies after the slide

    // The pose of the dead figure: it falls away from `from` (the attacker's cell), or along its
    // heading when `from` is absent or its own cell; no slide yet (push (0, 0), rest its cell).
    static CorpsePose make(const FigureRecord& figure, std::optional<Cell> from, std::uint64_t settle_from);

    KS_RECORD(CorpsePose, fall, roll, yaw, slide, settle_ticks, settle_from, push, rest_cell)
    friend bool operator==(const CorpsePose&, const CorpsePose&) = default;
};

namespace corpse {

// How far a body starting in (x, y) slides in the direction with the budget (in 1/1024 cell):
// whole steps of 1/16 cell while the cells ahead stay open, in the start cell's region, reachable
// through its exits, within one cell of the start and within 60 height units of it.
std::pair<std::pair<std::int16_t, std::int16_t>, Cell> slide(const MapGrid& grid, std::uint16_t x,
                                                             std::uint16_t y, std::uint8_t direction,
                                                             std::int32_t budget);

// The slide budget of a death by damage kind: min(min(damage, 200) * per + base, 900) with
// (base, per) (140, 7) for kind 0, (200, 6) for 1, (260, 9) for 2 and 3.
std::int32_t slide_budget(std::uint16_t damage, std::uint8_t damage_kind);

// The pose the drawing side shows for a figure: the stored one; for a dead figure without one a
// pose made from its heading (no slide, settle_from 0); otherwise none.
std::optional<CorpsePose> pose_of(const World& world, std::uint16_t figure);

}  // namespace corpse

}  // namespace ks::game
