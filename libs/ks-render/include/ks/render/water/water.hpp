// Water and lava meshes: the map's water bodies and lava pools as flat, finely divided surfaces
// at each body's level (25 vertices a cell, the body's cells widened by two cells), and the open
// sea as one large quad around the map. Built once per scene when the renderer prepares its
// water; pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "ks/render/scene/scene.hpp"

namespace ks::render {

struct WaterBody {
    std::set<std::pair<std::uint16_t, std::uint16_t>> cells;  // (x, y), visited in ascending order
    std::uint32_t level = 0;                                  // hundredths of a world unit
    std::uint8_t kind = 0;                                    // 2 lava, anything else water
};

namespace water {

// Appends the body's surface to the lists.
void body_mesh(const WaterBody& body, std::uint16_t side, std::vector<ObjectVertex>& vertices,
               std::vector<std::uint32_t>& indices);
// "water": the bodies' surfaces, the sea, then the bodies again (materials: body j, the sea N,
// body j again N + 1 + j).
SceneMesh water_mesh(const std::vector<WaterBody>& bodies, std::uint16_t side);
// "lava" with one submesh of material 0, or none without a lava cell.
std::optional<SceneMesh> lava_mesh(const std::vector<WaterBody>& bodies, std::uint16_t side);
// The body's own pseudo-random offsets, two values in 0..10.
std::array<float, 2> body_phase(const WaterBody& body);

}  // namespace water
}  // namespace ks::render
