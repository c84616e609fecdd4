// Daylight sight: the sight range of a race at a tick, the close-range visibility test of a
// figure, and the sight field — which cells around a viewer it can see over terrain, obstacles
// and objects.
//
// The sight field is built ring by ring from the viewer outwards; each cell goes through
// `sight::mark_cell`, a shadow-casting step over a horizon of 256 angles (the 256-step angle of
// `grid::angle_256`): a cell whose height per distance does not rise above the horizon at its
// angle is hidden; one that does raises the horizon over the angles its corners span. Blocking
// cells cast shadow but are never marked, and only cells of the viewer's own sector are marked.
//
// Pure reads of the world; a field is the caller's value. Any thread that may read the world.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "ks/game/grid/grid.hpp"
#include "ks/game/grid/sight.hpp"

namespace ks::game {

class World;
struct FigureRecord;

namespace grid {

// The 256-step angle from (a, b) to (c, d), all in 1/256 cell: 0 along +y, 63 along +x, 127
// along -y, 191 along -x, linear in the ratio of the two axes within each eighth.
std::uint8_t angle_256(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);

}  // namespace grid

namespace sight {

// Eye heights above the ground of the viewer's cell.
inline constexpr std::uint16_t kEyeHeight = 175;
inline constexpr std::uint16_t kEyeHeightRaised = 775;  // a figure with status bit 0x20000

// The visible cells of one viewer: a (2R + 1)^2 square centred on it, row by row; 1 = visible.
struct SightField {
    Cell centre;
    std::uint16_t radius = 0;
    std::vector<std::uint8_t> cells;

    // Whether (x, y) lies inside the square and is marked.
    bool visible(std::uint16_t x, std::uint16_t y) const;
};

// What one trace works on: the viewer, the squared radius (at least 2), the minimum reach, the
// eye height (above sea level), the horizon and the field being built.
struct FieldContext {
    const World& world;
    Cell viewer;
    std::uint32_t r2 = 2;
    std::uint16_t radius = 0;
    std::uint16_t min_reach = 0;
    std::int32_t eye = 0;
    std::uint16_t sector = 0;
    std::array<std::int32_t, 256> horizon{};
    SightField& field;
};

// The per-cell step of the trace (see the file comment): skips a cell outside the map or beyond
// the squared radius, finds its distance and its three angles, and shades it.
void mark_cell(FieldContext& ctx, std::uint16_t x, std::uint16_t y);
// The shading of a cell whose octagonal distance from the viewer and angles (centre, first and
// last corner; grid/sight.hpp) are known: the horizon test, the horizon raise and the mark.
// Traces that keep the geometry of their cells in tables call it directly.
void shade_cell(FieldContext& ctx, std::uint16_t x, std::uint16_t y, std::uint32_t distance,
                const SightEntry& directions);

// The field of a viewer at (x, y) with that radius, minimum reach and eye height above its cell;
// none above the largest sight radius (1024).
std::optional<SightField> trace(const World& world, std::uint16_t x, std::uint16_t y, std::uint16_t radius,
                                std::uint16_t min_reach, std::uint16_t eye);

// Whether the figure is visible to the viewer at close range: it exists, is neither removed,
// hidden, dead nor unseeable (status bit 0x10000000), carries no Invisibility (line 86) or
// FeignDeath (line 93) spell, and lies within squared distance 1226 of the viewer's cell.
bool figure_visible(const World& world, const FigureRecord& viewer, std::uint16_t id);

}  // namespace sight

}  // namespace ks::game
