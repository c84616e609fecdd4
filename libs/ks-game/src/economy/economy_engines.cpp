// The economy's services of the engine seam: the base engine answers them with the World's own
// economy operations.
#include "ks/game/economy/economy.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

bool WorldEngines::economy_job_step(World& world, std::uint16_t figure, RoutePlanner& planner) {
    return world.activity_end(figure, planner);
}

void WorldEngines::release_worker(World& world, std::uint16_t figure) { world.release_worker(figure); }

std::optional<Cell> WorldEngines::building_entry_cell(World& world, std::uint16_t figure, std::uint16_t building) {
    return world.building_entry_cell(figure, building);
}

std::optional<Cell> WorldEngines::free_cell_beside(World& world, std::uint16_t figure, Cell at) {
    return world.free_cell_beside(figure, at.x, at.y);
}

std::optional<Cell> WorldEngines::reserve_cell(World& world, std::uint16_t figure, Cell at, std::uint16_t a,
                                               std::uint16_t b, std::uint8_t c) {
    return world.find_reserved_cell(figure, at.x, at.y, a != 0, b, c != 0);
}

void WorldEngines::set_work_props(World& world, std::uint16_t figure, std::uint8_t hand, std::uint8_t second) {
    world.set_held_items(figure, hand, second);
}

std::uint32_t WorldEngines::rts_place_building(World& world, std::uint16_t owner, std::uint8_t kind, Cell at,
                                               std::uint32_t placement) {
    const PlaceResult r = world.place_building(owner, kind, at.x, at.y, static_cast<std::uint16_t>(placement), {});
    if (!r.placed()) return (std::uint32_t{static_cast<std::uint8_t>(*r.refusal)} << 8) | 1u;
    return std::uint32_t{r.building} << 16;
}

}  // namespace ks::game
