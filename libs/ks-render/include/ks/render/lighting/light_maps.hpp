// Terrain light maps: two byte maps over the terrain grid baked with the day light's sun: the
// light map (the sunlit share of each cell with soft cast shadows, shaped by the light key's
// curve) and the sky view map (the share of the sky each cell sees past the terrain around it).
//
// Heights are the terrain grid's u16 heights in hundredths of a world unit, row after row
// (index = row × side + column), cells 1.4 world units apart (140 height units); heights
// shorter than side × side read 0 past their end. The light map's rows are independent and are
// cut into chunks on scoped threads that write disjoint rows; the result does not depend on the
// thread count. Called on the scene-build worker and the light map thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ks/render/lighting/lighting.hpp"

namespace ks::render {

struct TerrainLightMaps {
    std::vector<std::uint8_t> light;     // side × side
    std::vector<std::uint8_t> sky_view;  // side × side
    std::uint64_t side = 0;
};

namespace lighting {

// The light map; chunks = min(available threads, ceil(side / 8)).
std::vector<std::uint8_t> light_map(std::span<const std::uint16_t> heights, std::uint64_t side,
                                    const LightMapSun& sun);
// The same with an explicit number of threads (at least 1).
std::vector<std::uint8_t> light_map_with(std::span<const std::uint16_t> heights, std::uint64_t side,
                                         const LightMapSun& sun, unsigned threads);
// One row y of the light map into `row` (side bytes).
void light_map_row(std::span<const std::uint16_t> heights, std::uint64_t side, const LightMapSun& sun,
                   std::uint64_t y, std::span<std::uint8_t> row);
std::vector<std::uint8_t> sky_view_map(std::span<const std::uint16_t> heights, std::uint64_t side);
TerrainLightMaps terrain_light_maps(std::span<const std::uint16_t> heights, std::uint64_t side,
                                    const LightMapSun& sun);

}  // namespace lighting
}  // namespace ks::render
