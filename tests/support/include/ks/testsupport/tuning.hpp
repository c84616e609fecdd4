// A small tuning registry for tests and tools: one entry of each kind, in three sections.
//   camera.zoom_distance  Floats [15, 30, 45, 45]     camera.ease_seconds  Float 0.3
//   net.port              Int 25000                   net.discovery        Bool true
//   net.name              Text "player"               combat.chase_limit   Int 40 (a game rule)
#pragma once

#include "ks/assets/formats/tuning_text.hpp"

namespace ks::testsupport {

const ks::tuning::TuningRegistry& tuning_registry();

}  // namespace ks::testsupport
