// Sight lines: which cells around a viewer cell can be seen over the terrain.
//
// `sightline::trace` fills a square grid of side 2R + 1 around the viewer with 1 where a sight
// line from the viewer's eye reaches the cell. Cells are visited row by row outward from the
// viewer's row (its own row first, then the rows y + t and y - t for t = 1..R, each from its
// centre outward), so along any straight line out of the viewer the nearer cell comes first.
// Each cell goes through `sight::mark_cell`, the horizon step it shares with the sight field of
// orders/sight.hpp (which visits ring by ring); the viewer's own cell is never visited and never
// marked. The angles of the cells come from this thread's table for the radius (grid/sight.hpp).
//
// Pure reads of the world; the grid is the caller's value. Any thread that may read the world.
#pragma once

#include <cstdint>

#include "ks/game/orders/sight.hpp"

namespace ks::game {

class World;

namespace sightline {

// The sight grid of a viewer at (x, y). The radius is bounded by the map's side (a larger one
// only adds cells outside the map); the squared radius is kept in 32 bits and is at least 2, so
// radius 1 covers the diagonal neighbours. The eye lies `eye_offset` above the viewer's ground.
// Cells nearer than `min_distance` (octagonal) are not marked.
sight::SightField trace(const World& world, std::uint16_t x, std::uint16_t y, std::uint16_t radius,
                        std::uint16_t min_distance, std::uint16_t eye_offset);

}  // namespace sightline
}  // namespace ks::game
