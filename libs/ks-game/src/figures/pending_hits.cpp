// Blows, hits and building occupants are not part of this build yet: the per-figure step's
// calls into them do nothing.
#include "ks/game/world/world.hpp"

namespace ks::game {

bool World::building_occupant_check(std::uint16_t) {
    return false;
}
void World::melee_hit(std::uint16_t) {}
void World::ranged_shot(std::uint16_t) {}
void World::job_step_40(std::uint16_t) {}
void World::job_step_111(std::uint16_t) {}

}  // namespace ks::game
