#include "ks/render/sky/glare.hpp"

#include <cmath>

namespace ks::render::glare {
namespace {

std::optional<std::array<float, 2>> screen(const Mat4& vp, Vec3 p) {
    const Vec4 c = mat4_transform(vp, {p[0], p[1], p[2], 1});
    if (!(c[3] > 0.001f)) return std::nullopt;
    return std::array<float, 2>{c[0] / c[3] * 0.5f + 0.5f, 0.5f - c[1] / c[3] * 0.5f};
}

}  // namespace

std::optional<std::array<float, 2>> sun_screen_point(const Mat4& vp, Vec3 eye, Vec3 dir) {
    const float len = length(dir);
    Vec3 d{0, 1, 0};
    if (std::isfinite(len) && len > 1e-12f) {
        d = dir * (1.0f / len);
        if (d[1] <= 0) return std::nullopt;
    }
    auto p = screen(vp, eye + d * 2000.0f);
    if (!p || (*p)[0] < 0 || (*p)[0] > 1 || (*p)[1] < 0 || (*p)[1] > 1) return std::nullopt;
    return p;
}

Vec4 project_billboard(const Mat4& vp, Vec3 centre, float size, Vec3 right, Vec3 up) {
    const auto c = screen(vp, centre), r = screen(vp, centre + right * size),
               u = screen(vp, centre + up * size);
    if (!c || !r || !u) return {0, 0, 0, 0};
    auto dist = [&](const std::array<float, 2>& a) { return std::hypot(a[0] - (*c)[0], a[1] - (*c)[1]); };
    return {(*c)[0], (*c)[1], dist(*r), dist(*u)};
}

Glare uniform(const Mat4& vp, Vec3 eye, Vec3 sun_direction, Vec3 right, Vec3 up, Vec3 forward, Vec4 colour) {
    const Vec3 d = normalise_or(sun_direction, {0, 1, 0});
    const auto point = sun_screen_point(vp, eye, sun_direction);
    if (!point || dot(forward, d) < 0.5f) return Glare{};
    Glare g;
    const Vec4 halo = project_billboard(vp, eye + d, 0.25f, right, up);
    g.sun = {(*point)[0], (*point)[1], halo[2], halo[3]};
    const Vec4 disc = project_billboard(vp, eye + d, 1.0f / 30.0f, right, up);
    g.disc = {disc[2], disc[3], 1.0f, 1.0f};
    g.colour = colour;
    const float ts[4] = {0.5f, 0.8f, 1.5f, 1.7f}, sizes[4] = {0.01f, 0.005f, 0.05f, 0.025f};
    for (int i = 0; i < 4; ++i)
        g.flare_at[i] = project_billboard(vp, eye + d + (forward - d) * ts[i], sizes[i], right, up);
    const float tints[4][4] = {{100, 50, 0, 30}, {100, 150, 50, 30}, {100, 150, 50, 20}, {50, 50, 150, 25}};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c) g.flare_tint[i][c] = tints[i][c] / 255.0f;
    return g;
}

}  // namespace ks::render::glare
