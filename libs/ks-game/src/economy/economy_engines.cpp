// The economy's services of the engine seam: the base engine answers them with the World's own
// economy operations.
#include "ks/game/data/engine_ids.hpp"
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

void WorldEngines::set_work_props(World& world, std::uint16_t figure, std::uint8_t hand, std::uint8_t second) {
    world.set_held_items(figure, hand, second);
}

std::uint32_t WorldEngines::rts_place_building(World& world, std::uint16_t owner, std::uint8_t kind, Cell at,
                                               std::uint32_t placement) {
    const PlaceResult r = world.place_building(owner, kind, at.x, at.y, static_cast<std::uint16_t>(placement), {});
    if (!r.placed()) return (std::uint32_t{static_cast<std::uint8_t>(*r.refusal)} << 8) | 1u;
    return std::uint32_t{r.building} << 16;
}

void WorldEngines::step_farming(World& world) { world.step_economy(); }

std::vector<std::uint16_t> WorldEngines::produce_units(World& world, std::uint16_t owner, Cell at,
                                                       std::uint64_t wanted) {
    const auto place = world.start_places.find(owner);
    const std::uint8_t race = place == world.start_places.end() || place->second.race == 0 ? 1 : place->second.race;
    std::vector<std::uint16_t> made;
    for (std::uint64_t i = 0; i < wanted; ++i) {
        const auto id = world.spawn_worker(owner, race, at);
        if (!id) break;
        made.push_back(*id);
    }
    return made;
}

void WorldEngines::settle_produced_units(World& world, const std::vector<std::uint16_t>& made, std::uint16_t building) {
    world.send_builders(made, building);
}

std::vector<std::uint32_t> WorldEngines::monument_cells(const World& world, std::uint16_t monument) {
    const auto it = world.rts.monuments.find(monument);
    if (it == world.rts.monuments.end()) return {};
    return {std::uint32_t{it->second.cell.x} | std::uint32_t{it->second.cell.y} << 16};
}

}  // namespace ks::game
