// The world step's own phases, each in its own file: formations, visibility, regeneration and
// start protection, and the rest phase. Internal to the world step.
#pragma once

#include <cstdint>

namespace ks::game {

class World;

void formation_step(World& world);
void visibility_pass(World& world);
void regen_phase(World& world);
void rest_phase(World& world);

}  // namespace ks::game
