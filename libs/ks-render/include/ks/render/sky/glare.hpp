// Sun glare geometry: where the sun lands on the screen and how large the halo, the sun disc and
// the four lens flares appear, as the `Glare` uniform record of the glare pass. Screen points
// are (u, v) with (0, 0) the top-left corner; a point whose clip w is at most 0.001 is behind
// the viewer. Pure functions.
#pragma once

#include <array>
#include <optional>

#include "ks/render/math/math.hpp"

namespace ks::render {

// 11 rows of four f32 (176 bytes); all zeros means no glare this frame.
struct Glare {
    Vec4 sun{};     // screen point, halo half width and half height
    Vec4 disc{};    // disc half width and height, 1, 1 (glare on)
    Vec4 colour{};  // the sun key's colour
    std::array<Vec4, 4> flare_at{};
    std::array<Vec4, 4> flare_tint{};
    friend bool operator==(const Glare&, const Glare&) = default;
};
static_assert(sizeof(Glare) == 176);

namespace glare {
std::optional<std::array<float, 2>> sun_screen_point(const Mat4& view_projection, Vec3 eye,
                                                     Vec3 sun_direction);
// (u, v, half width, half height); zeros when a point cannot be projected.
Vec4 project_billboard(const Mat4& view_projection, Vec3 centre, float size, Vec3 right, Vec3 up);
Glare uniform(const Mat4& view_projection, Vec3 eye, Vec3 sun_direction, Vec3 right, Vec3 up, Vec3 forward,
              Vec4 colour);
}  // namespace glare

}  // namespace ks::render
