// The water mirror's frame decisions: the mirror target's size, the window of it worth drawing
// (the water boxes projected on screen and widened by how far the water shader moves a mirror
// look-up), the terrain occlusion test of a water box, and the diagnostic line.
//
// Pure functions over plain records, but for the process-wide half-size switch and the log
// counter (atomics). The water field itself is the water renderer's; a renderer holds one only
// when it is given (`Renderer::water_field`).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ks/render/math/math.hpp"

namespace ks::render {

// The water renderer's water field: the ground height of every cell (cells of 1.4 world units,
// `side` x `side`) and the bounding boxes of the water bodies (min x, y, z, max x, y, z).
struct WaterField {
    std::uint32_t side = 0;
    std::vector<float> ground;
    std::vector<std::array<float, 6>> boxes;
};

// The part of the mirror target to draw: all of it, a scissor rectangle, or nothing.
struct MirrorWindow {
    enum class Kind : std::uint8_t { Whole, Rect, Skip } kind = Kind::Whole;
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const MirrorWindow&, const MirrorWindow&) = default;
};

// The process-wide half-size mirror switch (the reflection setting 1), off at start.
void set_half_mirror(bool on);
bool half_mirror();

// The mirror target for a frame: max(1, u32(side x guard) / divisor), the divisor the scale
// switch (1 becomes 2 while the half-size switch is on); u32 saturates.
std::pair<std::uint32_t, std::uint32_t> mirror_size(std::uint32_t width, std::uint32_t height, float guard,
                                                    std::uint32_t scale, bool half);

// Whether the terrain hides a water box from the eye: all 25 rays to a 5 x 5 grid over the
// box's top (raised by 3) meet ground higher than the ray plus 3.
bool water_box_occluded(const WaterField& field, Vec3 eye, const std::array<float, 6>& box);

// The window for eye e and view-projection m, guard g, mirror size w x h, the water field, the
// weather's four water look values (all 1 outside a sky frame) and the occlusion switch.
MirrorWindow mirror_window(Vec3 eye, const Mat4& m, float guard, std::uint32_t w, std::uint32_t h,
                           const WaterField& field, std::array<float, 4> look, bool sky_frame, bool occlude);

// The log line of a frame's window ("[mirror] ..." with its line break).
std::string mirror_log_line(const MirrorWindow& window, std::uint32_t w, std::uint32_t h);
// Counts a frame of the log; true on the first and every 64th after it.
bool mirror_log_due();

}  // namespace ks::render
