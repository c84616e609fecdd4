// What one frame sees: the mirror view over the water (with its one-entry cache keyed by the
// camera), the sun's shadow view and its light view-projection, the drawn-node answer for the
// program, and the silhouette list.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "../switches/switch_text.hpp"
#include "ks/render/lighting/lighting.hpp"
#include "ks/render/renderer/renderer.hpp"
#include "ks/render/switches/switches.hpp"

namespace ks::render {

namespace {

constexpr float kDegrees = 57.29578f;
constexpr float kFloorY = 0.2618f;  // sin of 15 degrees, near enough

std::atomic<float> g_sun_elevation{0};
std::atomic<float> g_shadow_elevation{0};

bool same_bits(const float* a, const float* b, std::size_t n) {
    return std::memcmp(a, b, n * sizeof(float)) == 0;
}

struct Basis {
    Vec3 forward, side, up;
};

Basis view_basis(const Camera& c) {
    Basis b;
    b.forward = normalise_or(c.target - c.eye, {0, 0, 1});
    b.side = normalise_or(cross(c.up, b.forward), {1, 0, 0});
    b.up = cross(b.forward, b.side);
    return b;
}

// The sun direction with the floor applied: a sun lower than about 15 degrees casts as if it
// stood at 15 degrees (long shadows would smear over the whole box).
Vec3 floored(Vec3 d) {
    if (shadow_floor() && std::fabs(d[1]) < kFloorY) {
        const float y = d[1] < 0 ? -kFloorY : kFloorY;
        return normalise_or({d[0], y, d[2]}, {0, 1, 0});
    }
    return d;
}

Vec3 snapped(Vec3 d, std::uint8_t level) {
    if (level == kShadowNormal)
        for (float& v : d) v = std::round(v * 24.0f) / 24.0f;
    return normalise_or(d, {0, 1, 0});
}

}  // namespace

std::pair<float, float> shadow_elevations() {
    return {g_sun_elevation.load(std::memory_order_relaxed),
            g_shadow_elevation.load(std::memory_order_relaxed)};
}

MirrorView mirror_camera(const Camera& camera, float aspect, float h, float guard) {
    const float t = std::tan(camera.fov_y_degrees * 3.1415927f / 180.0f * 0.5f);
    float near = camera.near, far = camera.far;
    if (!(near > 0 && near < far)) near = 0.1f, far = 1000.0f;
    const float a = std::isfinite(aspect) && aspect > 1e-6f ? aspect : 1.0f;
    const Mat4 P{1 / (t * a),
                 0,
                 0,
                 0,
                 0,
                 1 / t,
                 0,
                 0,
                 0,
                 0,
                 far / (far - near),
                 1,
                 0,
                 0,
                 -near * far / (far - near),
                 0};
    const Mat4 V = mat4_look_at(camera.eye, camera.target, camera.up);
    const Mat4 R{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 2 * h, 0, 1};
    Mat4 M = mat4_mul(mat4_mul(P, V), R);
    // Depth clip: the largest downward slope of any ray of the widened view; below the plane
    // everything falls behind the near clip.
    const Basis b = view_basis(camera);
    const float k = std::fabs(b.up[1]) * t * guard + std::fabs(b.side[1]) * aspect * t * guard - b.forward[1];
    if (std::isfinite(k) && k > 1e-6f && std::isfinite(camera.eye[1])) {
        M[2] = 0;
        M[6] = 0.999f / k;
        M[10] = 0;
        M[14] = -0.999f * h / k;
    }
    for (int c = 0; c < 4; ++c) {
        M[4 * c] /= guard;
        M[4 * c + 1] /= guard;
    }
    MirrorView out;
    out.water_in_view = true;
    out.valid = true;
    out.plane = h;
    out.view_proj = M;
    out.eye = {camera.eye[0], 2 * h - camera.eye[1], camera.eye[2]};
    return out;
}

MirrorView Renderer::mirror_view(const Camera& camera, float aspect) {
    if (!reflection_enabled) return {};
    const float t = std::tan(camera.fov_y_degrees * 3.1415927f / 180.0f * 0.5f);
    const bool no_cache = switch_text::raw("HALVENDOR_NO_MIRROR_CACHE").has_value();
    std::optional<float> plane;
    bool answered = false;
    if (!no_cache) {
        std::lock_guard lock(mirror_mutex_);
        const MirrorCache& c = mirror_cache_;
        if (c.answer != 2 && same_bits(c.eye.data(), camera.eye.data(), 3) &&
            same_bits(c.target.data(), camera.target.data(), 3) &&
            same_bits(c.up.data(), camera.up.data(), 3) && same_bits(&c.fov, &camera.fov_y_degrees, 1) &&
            same_bits(&c.aspect, &aspect, 1)) {
            answered = true;
            if (c.answer == 1) plane = c.plane;
        }
    }
    if (!answered) {
        const Basis b = view_basis(camera);
        if (water_search)
            plane = water_search({camera.eye, camera.target, b.forward, b.side, b.up, t * aspect, t});
        std::lock_guard lock(mirror_mutex_);
        mirror_cache_ = {no_cache ? 2u : (plane ? 1u : 0u),
                         plane.value_or(0),
                         camera.eye,
                         camera.target,
                         camera.up,
                         camera.fov_y_degrees,
                         aspect};
    }
    if (!plane) return {};
    return mirror_camera(camera, aspect, *plane, mirror_guard());
}

SunShadowView light_view_projection(Vec3 sun, std::uint8_t level, Vec3 focus, float extent) {
    SunShadowView out;
    const Vec3 d = snapped(sun, level);
    out.sun_elevation = std::asin(std::clamp(d[1], -1.0f, 1.0f)) * kDegrees;
    const Vec3 f = floored(d);
    out.shadow_elevation = std::asin(std::clamp(f[1], -1.0f, 1.0f)) * kDegrees;
    // The focus on an 8-unit grid, so a slowly moving camera does not make the shadows shimmer.
    const Vec3 at{std::round(focus[0] / 8) * 8, std::round(focus[1] / 8) * 8, std::round(focus[2] / 8) * 8};
    const float reach = std::max(extent * 4.0f, 400.0f);
    const Vec3 up = std::fabs(f[1]) > 0.99f ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
    const Mat4 view = mat4_look_at(at + f * reach, at, up);
    const float s = 1.0f / std::max(extent, 1.0f);
    const Mat4 ortho{s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1 / (2 * reach), 0, 0, 0, 0, 1};
    out.view_proj = mat4_mul(ortho, view);
    return out;
}

SunShadowView Renderer::sun_shadow_view() const {
    const Vec3 sun = held_sun.value_or(Vec3{light.values[0], light.values[1], light.values[2]});
    const Camera& c = camera_;
    const Vec3 dir = normalise_or(c.target - c.eye, {0, 1, 0});
    const float to_target = length(c.target - c.eye);
    float d = 45;
    if (frame_shadow_distance && std::isfinite(*frame_shadow_distance) && *frame_shadow_distance > 0 &&
        shadow_zoom())
        d = *frame_shadow_distance;
    else if (to_target > 5)
        d = to_target;
    const float extent = 8 * std::ceil(std::min(200.0f, std::max(25.0f, 1.6f * d)) / 8) + 8;
    const std::uint8_t level = shadow_level() <= 1 ? shadow_level() : 2;
    SunShadowView out = light_view_projection(sun, level, c.eye + dir * d, extent);
    g_sun_elevation.store(out.sun_elevation, std::memory_order_relaxed);
    g_shadow_elevation.store(out.shadow_elevation, std::memory_order_relaxed);
    return out;
}

std::vector<std::uint8_t> Renderer::drawn_nodes(const Scene& scene, std::uint32_t width,
                                                std::uint32_t height) {
    const float aspect = height == 0 ? 1.0f : static_cast<float>(width) / static_cast<float>(height);
    Camera c = camera_;
    c.far = std::max(c.far, 4 * c.near);
    const Frustum view = frustum_planes(camera_view_projection(c, aspect));
    const Frustum sun = frustum_planes(sun_shadow_view().view_proj);
    const MirrorView mirror = mirror_view(camera_, aspect);
    const Frustum mirrored = frustum_planes(mirror.view_proj);
    std::vector<std::uint8_t> drawn(scene.nodes.size(), 0);
    const bool all = switch_text::raw("HALVENDOR_DRAWN_ALL").has_value();
    const auto terrain = terrain_mesh(scene);
    for (std::size_t j = 0; j < scene.nodes.size(); ++j) {
        const SceneNode& n = scene.nodes[j];
        if (!all && n.kind != 2) continue;
        if (j < scene.hidden.size() && scene.hidden[j] != 0) continue;
        if (terrain && n.model == *terrain) continue;
        if (n.model >= mesh_bounds.size() || !(mesh_bounds[n.model].flags & 1)) continue;
        const Mat4& M = j < node_transforms.size() ? node_transforms[j] : kIdentity;
        const float s = largest_axis(M);
        if (!(s > 0)) continue;
        const Vec3 centre = mat4_transform_point(M, mesh_bounds[n.model].centre);
        const float r = s * mesh_bounds[n.model].radius;
        if (sphere_in(view, centre, r) || sphere_in(sun, centre, r) ||
            (mirror.valid && sphere_in(mirrored, centre, r)))
            drawn[j] = 1;
    }
    for (const Silhouette& e : silhouette_list_)
        if (e.node < drawn.size()) drawn[e.node] = 1;
    return drawn;
}

void Renderer::set_silhouettes(std::span<const Silhouette> entries) {
    if (std::equal(entries.begin(), entries.end(), silhouette_list_.begin(), silhouette_list_.end())) return;
    silhouette_list_.assign(entries.begin(), entries.end());
}

}  // namespace ks::render
