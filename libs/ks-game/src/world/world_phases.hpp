// The world step's own phases, each in its own file: formations, visibility, regeneration and
// start protection, and the rest phase. Internal to the world step.
#pragma once

#include <cstdint>

#include "ks/game/grid/grid.hpp"

namespace ks::game {

class World;

// What a formation far from its target heads for this step: a waypoint cell, the turns left of
// its current leg, or nothing (no waypoint found: the formation stops).
struct FormationWaypoint {
    enum Kind : std::uint8_t { Go, KeepPath, Stop } kind = Go;
    Cell cell;
};

// The waypoint of formation `id` (in the table) while it is 19 or more cells from its target;
// keeps its region chain (`route`, flag bit 3) up to date on the way.
FormationWaypoint formation_route_waypoint(World& world, std::uint16_t id);

void formation_step(World& world);
void visibility_pass(World& world);
void regen_phase(World& world);
void rest_phase(World& world);

}  // namespace ks::game
