// World fixtures for the benchmarks: a full figure table scattered over an open map.
#pragma once

#include <cstdint>

#include "ks/game/world/world.hpp"

namespace ks::testsupport {

// An open map of `side` cells with all 8,191 figures placed by a fixed generator: owners 1..4,
// every third figure on job 40 (striking), the others resting on job 42.
game::World crowded_world(std::uint16_t side = 512);

}  // namespace ks::testsupport
