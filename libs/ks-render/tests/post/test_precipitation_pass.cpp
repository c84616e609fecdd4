// The precipitation pass on the software GPU: its vertex stage, read back drop by drop through a
// probe pipeline that shares its functions, against a CPU evaluation of the drop formulas; the
// slot gate at the smallest rain; the maps; the pass drawn into a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "gpu_fixture.hpp"
#include "ks/render/pipelines/shaders.hpp"
#include "ks/render/post/precipitation.hpp"
#include "ks/render/renderer/frame_lists.hpp"
#include "ks/render/renderer/mirror.hpp"
#include "ks/render/scene/scene.hpp"
#include "post/post_reference.hpp"

namespace ks::render::precipitation {
namespace {

constexpr std::uint32_t kSide = 128;  // cells of the test terrain (179.2 units)
constexpr float kGround = 2.0f;       // its height
constexpr float kWaterLevel = 2.5f;   // the water box over x < 30
constexpr std::uint32_t kPicks = 256;

// ---- the CPU evaluation -------------------------------------------------------------------

struct V2 {
    float x = 0, y = 0;
};
V2 operator+(V2 a, V2 b) {
    return {a.x + b.x, a.y + b.y};
}
V2 operator-(V2 a, V2 b) {
    return {a.x - b.x, a.y - b.y};
}
V2 operator*(V2 a, float s) {
    return {a.x * s, a.y * s};
}
using render::operator+;
using render::operator-;
using render::operator*;
float len2(V2 a) {
    return std::sqrt(a.x * a.x + a.y * a.y);
}

float smoothstep(float a, float b, float x) {
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}
float fract(float x) {
    return x - std::floor(x);
}
float mixf(float a, float b, float t) {
    return a + (b - a) * t;
}
float glsl_mod(float x, float y) {
    return x - y * std::floor(x / y);
}

float slot_hash(std::uint32_t slot, std::uint32_t salt) {
    std::uint32_t x = slot * 747796405u + salt * 2891336453u + 1u;
    x = ((x >> ((x >> 28u) + 4u)) ^ x) * 277803737u;
    x = (x >> 22u) ^ x;
    return static_cast<float>(x >> 8u) / 16777216.0f;
}

struct Drop {
    Vec4 clip{0, 0, -2, 1};
    Vec3 colour{};
    float alpha = 0;
    V2 effect, corner, edge;
};

struct World {
    FrameBlock f;
    std::vector<float> ground;                // kSide^2
    std::vector<std::array<float, 2>> field;  // kSide^2: ground, level
    post_test::Image cover;                   // the cover map as the GPU holds it (halves)
    float viewport_w = 0, viewport_h = 0;

    struct Home {
        V2 p;
        float weight;
    };
    Home box_home(V2 s, V2 advection, V2 centre, float side, float fade) const {
        const float h = side * 0.5f;
        const V2 v = s * side + advection - centre;
        const V2 off{glsl_mod(v.x + h, side) - h, glsl_mod(v.y + h, side) - h};
        auto w = [&](float o) {
            const float t = std::clamp((h - std::abs(o)) / (h * fade), 0.0f, 1.0f);
            return t * t * (3 - 2 * t);
        };
        return {centre + off, w(off.x) * w(off.y)};
    }
    template <typename T>
    bool bilinear(const std::vector<T>& map, V2 p, T& out) const {
        const V2 c = p * (1 / 1.4f);
        if (c.x < 0 || c.y < 0 || c.x >= kSide - 1 || c.y >= kSide - 1) return false;
        const int ix = static_cast<int>(std::floor(c.x)), iy = static_cast<int>(std::floor(c.y));
        const float fx = c.x - ix, fy = c.y - iy;
        auto at = [&](int x, int y) { return map[static_cast<std::size_t>(y) * kSide + x]; };
        out = lerp(lerp(at(ix, iy), at(ix + 1, iy), fx), lerp(at(ix, iy + 1), at(ix + 1, iy + 1), fx), fy);
        return true;
    }
    static float lerp(float a, float b, float t) { return mixf(a, b, t); }
    static std::array<float, 2> lerp(std::array<float, 2> a, std::array<float, 2> b, float t) {
        return {mixf(a[0], b[0], t), mixf(a[1], b[1], t)};
    }
    // (surface, terrain, water share)
    Vec3 landing(V2 p) const {
        std::array<float, 2> w{-1000, 0};
        bilinear(field, p, w);
        const bool water = w[1] > w[0] + 0.01f;
        const float soil = water ? w[1] : w[0];
        float terrain = -1000;
        if (!bilinear(ground, p, terrain)) return {soil, -1000, water ? 1.0f : 0.0f};
        return {std::max(terrain, soil), terrain, water ? 1.0f : 0.0f};
    }
    float cover_at(V2 p, float surface) const {
        if (cover.width <= 1) return 0;
        const float value = cover.sample(p.x / (cover.width * 1.4f), p.y / (cover.height * 1.4f))[0];
        return smoothstep(surface + 0.35f, surface + 1.1f, value);
    }
    float fog(float dist) const {
        const float a = f.fog_a[0], b = f.fog_a[1], c = f.fog_a[2], d = f.fog_a[3], e = f.fog_b[0];
        const float v = dist < b ? 1 + (c - 1) * (dist - a) / std::max(b - a, 0.001f)
                                 : c + (e - c) * (dist - b) / std::max(d - b, 0.001f);
        return std::clamp(v, 0.0f, 1.0f);
    }
    std::pair<Vec3, float> air(Vec3 view, float dist) const {
        Vec3 water{};
        for (int k = 0; k < 3; ++k)
            water[k] = std::array{0.62f, 0.67f, 0.74f}[k] *
                       std::clamp(f.ambient[k] + 0.45f * f.directed[k], 0.04f, 1.4f) * 1.1f;
        const Vec3 sun = normalise_or({f.sun_dir[0], f.sun_dir[1], f.sun_dir[2]}, {0, 1, 0});
        const float toward =
            std::pow(std::clamp(dot(view, sun), 0.0f, 1.0f), 6.0f) * std::clamp(4 * sun[1], 0.0f, 1.0f);
        const float v = fog(dist);
        Vec3 out{};
        for (int k = 0; k < 3; ++k) {
            const float c = mixf(water[k], f.fog_colour[k], 0.3f) + f.sun_colour[k] * toward * 0.6f;
            out[k] = f.fog_colour[k] + (c - f.fog_colour[k]) * v;
        }
        return {out, v};
    }
    V2 wind(V2 home) const {
        V2 base = V2{f.wind[0], f.wind[1]} * f.wind[3];  // the gust field stands at 1
        for (const Vec4& g : f.gushes) {
            if (g[2] <= 0) continue;
            const V2 d = home - V2{g[0], g[1]};
            const float dist = len2(d), reach = 1.6f * g[2];
            if (dist < reach && dist > 0.01f) base = base + d * (1 / dist) * (g[3] * 9 * (1 - dist / reach));
        }
        return base * 0.95f;
    }
    Vec3 eye() const { return {f.eye[0], f.eye[1], f.eye[2]}; }
    Vec3 focus() const {
        return {f.eye[0] + f.cam_forward[0] * f.cam_forward[3],
                f.eye[1] + f.cam_forward[1] * f.cam_forward[3],
                f.eye[2] + f.cam_forward[2] * f.cam_forward[3]};
    }
    Vec4 project(Vec3 p) const { return mat4_transform(f.view_proj, {p[0], p[1], p[2], 1}); }

    Drop rain(std::uint32_t i, V2 q) const {
        Drop d;
        const float t = f.eye[3];
        V2 forward{f.cam_forward[0], f.cam_forward[2]};
        forward = len2(forward) < 0.001f ? V2{0, 1} : forward * (1 / len2(forward));
        const Vec3 fo = focus();
        std::uint32_t slot, layer;
        float n, side, fade, strength;
        V2 centre;
        if (i < kMidBase) {
            slot = i, layer = 0, n = 3072, side = 30, fade = 0.3f, strength = 0.4f;
            centre = V2{f.eye[0], f.eye[2]} + forward * 9;
        } else if (i < kFarBase) {
            slot = i - kMidBase, layer = 1, n = 8192, side = 120, fade = 0.22f, strength = 0.5f;
            centre = {fo[0], fo[2]};
        } else {
            slot = i - kFarBase, layer = 2, n = 8192, side = 360, fade = 0.2f, strength = 0.4f;
            centre = V2{fo[0], fo[2]} + forward * 79.2f;
        }
        const float gate = std::clamp((f.weather[0] - slot / n) * n, 0.0f, 1.0f);
        if (gate <= 0.002f) return d;
        const std::uint32_t key = slot + layer * 0x9E3779u;
        const float vary = slot_hash(key, 3);
        const V2 advection = V2{f.drift[0], f.drift[1]} * (std::max(f.cloud_deck[1], 1.0f) * 0.30f);
        const Home home = box_home({slot_hash(key, 1), slot_hash(key, 2)}, advection, centre, side, fade);
        const Vec3 land = landing(home.p);
        if (land[1] < -900) return d;
        const float surface = land[0];
        const float v = 38 * (0.85f + 0.3f * vary), u = 0.45f * v;
        const float t_end = std::max((v - u) / 60, 0.0f);
        auto fall = [&](float tau) {
            return tau <= t_end ? u * tau + 30 * tau * tau
                                : u * t_end + 30 * t_end * t_end + v * (tau - t_end);
        };
        const float d_end = fall(t_end);
        const float fall_time =
            d_end >= 40 ? (-u + std::sqrt(u * u + 120 * 40)) / 60 : t_end + (40 - d_end) / v;
        const float cycle = fall_time + 0.25f;
        const float tau = fract(slot_hash(key, 5) + t / cycle) * cycle;
        if (tau >= fall_time) return d;
        const float height = surface + 40 - std::min(fall(tau), 40.0f);
        const float speed = std::min(u + 60 * tau, v);
        const V2 w = wind(home.p);
        const Vec3 dir = normalise_or({w.x, -speed, w.y}, {0, -1, 0});
        const float left = fall_time - tau;
        const Vec3 c{home.p.x - w.x * left, height, home.p.y - w.y * left};
        float length_w = speed * 0.026f * (0.75f + 0.5f * slot_hash(key, 4));
        if (layer == 0) length_w *= 0.65f;
        length_w = std::min(length_w, 2 * (height - surface) / std::max(-dir[1], 0.05f));
        if (length_w <= 0.001f) return d;
        const float dist = length(c - eye());
        const float width = std::max(dist * 0.0021f, 0.008f) * (0.8f + 0.4f * vary);
        const Vec4 cc = project(c), ta = project(c + dir * (length_w / 2)),
                   tb = project(c - dir * (length_w / 2));
        if (cc[3] <= 0.05f || ta[3] <= 0.05f || tb[3] <= 0.05f) return d;
        const V2 size{std::max(viewport_w, 1.0f), std::max(viewport_h, 1.0f)};
        const V2 pa{(ta[0] / ta[3] * 0.5f + 0.5f) * size.x, (ta[1] / ta[3] * 0.5f + 0.5f) * size.y};
        const V2 pb{(tb[0] / tb[3] * 0.5f + 0.5f) * size.x, (tb[1] / tb[3] * 0.5f + 0.5f) * size.y};
        V2 along = pa - pb;
        float lpx = len2(along);
        along = lpx < 0.0001f ? V2{0, -1} : along * (1 / lpx);
        const V2 across{-along.y, along.x};
        const float true_width =
            width / std::max(cc[3], 0.05f) / std::max(f.sky_misc[3], 0.05f) * size.y * 0.5f;
        const float wpx = std::max(true_width, 1.25f);
        const float coverage = std::clamp(true_width / 1.25f, 0.04f, 1.0f);
        lpx = std::max(lpx, 3.0f);
        const V2 px = (pa + pb) * 0.5f + along * (q.y * lpx) + across * (q.x * wpx);
        d.clip = {px.x / size.x * 2 - 1, px.y / size.y * 2 - 1, std::clamp(cc[2] / cc[3], 0.0f, 1.0f), 1};
        const auto [colour, vis] = air(normalise_or(c - eye(), {0, 0, 1}), dist);
        const float near = layer == 0 ? smoothstep(1.2f, 3.5f, dist) : smoothstep(0.4f, 1.6f, dist);
        d.colour = colour;
        d.alpha = strength * gate * home.weight * (1 - cover_at(home.p, surface)) * near * coverage *
                  mixf(0.3f, 1, vis);
        d.corner = d.edge = q;
        return d;
    }

    Drop splash(std::uint32_t i, V2 q) const {
        Drop d;
        const float t = f.eye[3];
        const std::uint32_t index = i - kSplashBase, slot = index / 2, kind = index % 2;
        const float gate = std::clamp((f.weather[0] - slot / 4096.0f) * 4096.0f, 0.0f, 1.0f);
        if (gate <= 0.002f) return d;
        const float cycle = 0.45f + 0.35f * slot_hash(slot, 61);
        const float whole = t / cycle + slot_hash(slot, 62);
        const std::uint32_t k = static_cast<std::uint32_t>(std::floor(whole)) & 0xFFFFFu;
        const float phase = fract(whole) / 0.45f;
        if (phase >= 1) return d;
        const Vec3 fo = focus();
        const Home home = box_home({slot_hash(slot * 7919u + k, 63), slot_hash(slot * 104729u + k, 64)}, {},
                                   {fo[0], fo[2]}, 80, 0.25f);
        const Vec3 land = landing(home.p);
        if (land[1] < -900) return d;
        const bool water = land[2] > 0.5f;
        const Vec3 impact{home.p.x, land[0], home.p.y};
        const float dist = length(impact - eye());
        const auto [colour, vis] = air(normalise_or(impact - eye(), {0, 0, 1}), dist);
        const float fade =
            gate * home.weight * (1 - cover_at(home.p, land[0])) * smoothstep(0.6f, 2.0f, dist) * vis;
        Vec3 p;
        if (kind == 0) {
            const float radius = water ? 0.06f + 0.5f * phase : 0.05f + 0.32f * phase;
            d.corner = q * 2;
            p = impact + Vec3{d.corner.x * radius, 0.03f, d.corner.y * radius};
            d.colour = colour * (water ? 1.2f : 0.55f);
            d.alpha = (water ? 0.6f : 0.28f) * (1 - phase) * (1 - phase) * fade;
            d.effect = {water ? 1.0f : 2.0f, phase};
        } else {
            const Vec3 right = normalise_or({f.cam_right[0], 0, f.cam_right[2]}, {1, 0, 0});
            const float w = water ? 0.26f : 0.34f, h = water ? 0.2f : 0.26f;
            d.corner = q;
            p = impact + right * (q.x * w) + Vec3{0, (q.y + 0.5f) * h + 0.01f, 0};
            d.colour = colour * ((water ? 1.2f : 0.55f) * 1.25f);
            d.alpha = 0.75f * (1 - phase * phase) * fade;
            d.effect = {4, phase};
        }
        d.clip = project(p);
        d.edge = q;
        return d;
    }

    // The flake's centre (its corners turn with a spin whose large angles the GPU's sine meets
    // differently), its alpha and colour.
    Drop flake(std::uint32_t i) const {
        Drop d;
        const float t = f.eye[3];
        const std::uint32_t slot = i - kSnowBase;
        const float n = static_cast<float>(slot);
        const float base = std::clamp((f.weather[1] - n / 4096) * 4096, 0.0f, 1.0f) * 0.92f;
        if (base <= 0.002f) return d;
        const float vary = slot_hash(slot, 3);
        const Vec3 fo = focus();
        const V2 advection = V2{f.drift[0], f.drift[1]} * (std::max(f.cloud_deck[1], 1.0f) * 0.12f);
        const Home home =
            box_home({slot_hash(slot, 1), slot_hash(slot, 2)}, advection, {fo[0], fo[2]}, 120, 0.22f);
        const Vec3 land = landing(home.p);
        if (land[1] < -900) return d;
        const float speed = 2.6f * (0.6f + 0.8f * vary);
        const float carry = 0.35f + 0.4f * slot_hash(slot, 4);
        const float fl = fract(slot_hash(slot, 5) + t * speed / 30);
        const float settle = smoothstep(0, 0.08f, 1 - fl);
        const float sway = 0.7f * (1 + f.wind_gust[0]);
        const V2 w = V2{f.wind[0], f.wind[1]} * f.wind[3];
        const V2 xz = home.p - w * (carry * (1 - fl) * 30 / speed) +
                      V2{std::sin(0.9f * t + 1.7f * n), std::cos(0.7f * t + 2.3f * n)} * sway;
        const Vec3 p{xz.x, land[0] + 30 * (1 - fl), xz.y};
        const float dist = length(p - eye());
        d.clip = project(p);
        d.colour = {0.93f, 0.95f, 0.99f};
        d.alpha = base * home.weight * settle * (1 - cover_at(home.p, land[0])) *
                  smoothstep(0.4f, 1.6f, dist) * fog(dist);
        d.effect = {3, 0};
        return d;
    }

    Drop at(std::uint32_t instance, std::uint32_t vertex) const {
        static constexpr V2 corners[6] = {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}};
        const V2 q = corners[vertex % 6] - V2{0.5f, 0.5f};
        if (instance >= kSnowBase) return flake(instance);
        if (instance >= kSplashBase) return splash(instance, q);
        return rain(instance, q);
    }
};

// ---- the GPU side -------------------------------------------------------------------------

Mat4 perspective(float fov_y, float aspect, float near, float far) {
    const float f = 1 / std::tan(fov_y / 2);
    Mat4 m{};
    m[0] = f / aspect;
    m[5] = f;
    m[10] = far / (far - near);
    m[11] = 1;
    m[14] = -far * near / (far - near);
    return m;
}

FrameBlock test_frame(Vec3 eye, Vec3 focus, float time, float rain, float snow) {
    FrameBlock f;
    const Vec3 to = focus - eye;
    post_test::set_camera_rows(f, eye, to);
    f.eye[3] = time;
    f.cam_forward[3] = length(to);
    const float fov = 0.9f;
    f.view_proj = mat4_mul(perspective(fov, 1.0f, 0.5f, 2000), mat4_look_at(eye, focus, {0, 1, 0}));
    f.sky_misc = {0, 0, 0, std::tan(fov / 2)};
    f.sun_dir = {0.4f, 0.5f, 0.3f, 0};
    f.ambient = {0.3f, 0.32f, 0.35f, 0};
    f.directed = {0.8f, 0.75f, 0.7f, 0};
    f.sun_colour = {1.0f, 0.9f, 0.7f, 0};
    f.fog_colour = {0.55f, 0.6f, 0.68f, 0};
    f.fog_a = {60, 160, 0.7f, 400};
    f.fog_b = {0.2f, 0, 0, 0};
    f.drift = {13, -5, 0, 0};
    f.cloud_deck = {0.8f, 2, 0, 0};
    f.wind = {0.8f, 0.6f, 0, 3};
    f.wind_gust = {0.4f, 0, 0, 0};
    f.gushes[1] = {80, 95, 12, 1.5f};
    f.weather = {rain, snow, 0, 0};
    return f;
}

// A flat terrain at kGround, water at kWaterLevel over x < 30, and one roofed hut.
struct Rig {
    World world;
    MapTexture field, ground, cover;
    std::optional<Precipitation> pass;
    gpu::BindGroupLayout frame_layout, picks_layout;
    gpu::Buffer frame, picks;
    gpu::BindGroup frame_group, picks_group;
    gpu::RenderPipeline probe;
    std::array<gpu::Texture, 4> outputs;

    explicit Rig(const gpu::Gpu& g) {
        const gpu::Device& device = g.device;
        WaterField wf;
        wf.side = kSide;
        wf.ground.assign(kSide * kSide, kGround);
        wf.boxes = {{0, 1, 0, 30, kWaterLevel, 179.2f}};
        field = build_field(device, g.queue, &wf);
        const std::vector<std::uint16_t> heights(kSide * kSide, static_cast<std::uint16_t>(kGround * 100));
        ground = build_ground(device, g.queue, kSide, heights, 0.01f);
        Scene scene = Scene::empty();
        auto hut = std::make_shared<SceneMesh>();
        hut->vertices = {{{0, 0, 0}}, {{6, 4, 6}}};
        scene.models.push_back(hut);
        scene.nodes.push_back({"hut", 0, mat4_translation({88, kGround, 88}), 0, 1});
        const std::vector<Mat4> transforms{scene.nodes[0].transform};
        cover = build_cover(device, g.queue, scene, transforms, kSide, 1.4f);
        // The world as the GPU holds it.
        world.ground = ground_texels(kSide, heights, 0.01f);
        world.field.resize(kSide * kSide);
        for (std::uint32_t z = 0; z < kSide; ++z)
            for (std::uint32_t x = 0; x < kSide; ++x)
                world.field[z * kSide + x] = {kGround, (x + 0.5f) * 1.4f <= 30 ? kWaterLevel : kGround};
        const std::vector<float> heights_cover = cover_heights(scene, transforms, kSide, 1.4f);
        world.cover = post_test::Image(kSide, kSide);
        for (std::size_t i = 0; i < heights_cover.size(); ++i)
            world.cover.texels[i][0] = post_test::from_half(cover_half(heights_cover[i]));

        frame_layout = device.create_bind_group_layout(
            {"test frame",
             {{0, gpu::stage::Vertex | gpu::stage::Fragment, gpu::UniformBinding{false, 2800}}}});
        frame = device.create_buffer(
            {"test frame", 2800, gpu::buffer_usage::Uniform | gpu::buffer_usage::CopyDst});
        frame_group =
            device.create_bind_group({"test frame", frame_layout, {{0, gpu::BufferBinding{frame, 0, 0}}}});
        pass.emplace(device, frame_layout, device.create_shader_module(shader_source()), field.view,
                     std::move(cover), std::move(ground), gpu::TextureFormat::Rgba16Float, 1);

        // The probe: each (pick, corner) drop written flat into one texel of four float images.
        picks_layout = device.create_bind_group_layout(
            {"test picks", {{0, gpu::stage::Vertex, gpu::UniformBinding{false, kPicks * 4}}}});
        picks = device.create_buffer(
            {"test picks", kPicks * 4, gpu::buffer_usage::Uniform | gpu::buffer_usage::CopyDst});
        picks_group =
            device.create_bind_group({"test picks", picks_layout, {{0, gpu::BufferBinding{picks, 0, 0}}}});
        const std::string common = drop_functions_glsl();
        const std::string vs = "#version 450\n" + common + R"(
layout(set = 2, binding = 0, std140) uniform Picks { uvec4 picks[64]; };
layout(location = 0) flat out vec4 o_clip;
layout(location = 1) flat out vec4 o_colour;
layout(location = 2) flat out vec4 o_effect;
layout(location = 3) flat out vec4 o_edge;
void main() {
    uint row = uint(gl_InstanceIndex);
    uint corner = uint(gl_VertexIndex) / 3u;
    uint instance = picks[row / 4u][row % 4u];
    Drop d = make_drop(instance, corner);
    o_clip = d.clip;
    o_colour = vec4(d.colour, d.alpha);
    o_effect = vec4(d.effect, d.corner);
    o_edge = vec4(d.edge, shaped_alpha(d.alpha, d.effect, d.corner * 0.9, d.edge * 0.9), 0.0);
    vec2 offsets[3] = vec2[3](vec2(-0.4, -0.4), vec2(0.8, -0.4), vec2(-0.4, 0.8));
    vec2 px = vec2(float(corner) + 0.5, float(row) + 0.5) + offsets[uint(gl_VertexIndex) % 3u];
    // Clip space has y up: row 0 is the top row of the image.
    gl_Position = vec4((px / vec2(6.0, float()" +
                               std::to_string(kPicks) + R"()) * 2.0 - 1.0) * vec2(1.0, -1.0), 0.5, 1.0);
}
)";
        const std::string fs = R"(#version 450
layout(location = 0) flat in vec4 o_clip;
layout(location = 1) flat in vec4 o_colour;
layout(location = 2) flat in vec4 o_effect;
layout(location = 3) flat in vec4 o_edge;
layout(location = 0) out vec4 r0;
layout(location = 1) out vec4 r1;
layout(location = 2) out vec4 r2;
layout(location = 3) out vec4 r3;
void main() { r0 = o_clip; r1 = o_colour; r2 = o_effect; r3 = o_edge; }
)";
        const gpu::ShaderModule module = device.create_shader_module(
            {"test precipitation probe",
             {{"vs_probe", gpu::ShaderStage::Vertex, vs}, {"fs_probe", gpu::ShaderStage::Fragment, fs}}});
        gpu::RenderPipelineDescriptor d;
        d.label = "test precipitation probe";
        d.layout = device.create_pipeline_layout(
            {"test probe", {frame_layout, pass->ground_layout(), picks_layout}});
        d.vertex_module = module;
        d.vertex_entry = "vs_probe";
        const auto f32 = gpu::TextureFormat::Rgba32Float;
        d.fragment = gpu::FragmentState{
            module, "fs_probe", {{f32, {}, 0xF}, {f32, {}, 0xF}, {f32, {}, 0xF}, {f32, {}, 0xF}}};
        probe = device.create_render_pipeline(d);
        for (auto& t : outputs)
            t = device.create_texture({"test probe output",
                                       {6, kPicks, 1},
                                       1,
                                       1,
                                       gpu::TextureDimension::D2,
                                       f32,
                                       gpu::texture_usage::RenderAttachment | gpu::texture_usage::CopySrc});
    }

    void write_frame(const gpu::Gpu& g, const FrameBlock& block, std::uint32_t w, std::uint32_t h) {
        world.f = block;
        world.viewport_w = static_cast<float>(w);
        world.viewport_h = static_cast<float>(h);
        g.queue.write_buffer(frame, 0, {reinterpret_cast<const std::uint8_t*>(&block), sizeof block});
        pass->set_viewport(g.queue, w, h);
    }

    // The GPU's drops for the picked instances: [pick][corner].
    std::vector<std::array<Drop, 6>> run(const gpu::Gpu& g, const std::vector<std::uint32_t>& instances) {
        std::vector<std::uint32_t> words(kPicks, 0);
        std::copy(instances.begin(), instances.end(), words.begin());
        g.queue.write_buffer(picks, 0,
                             {reinterpret_cast<const std::uint8_t*>(words.data()), words.size() * 4});
        auto encoder = g.device.create_command_encoder("test probe");
        {
            std::vector<gpu::ColourAttachment> attachments;
            std::vector<gpu::TextureView> views;
            for (auto& t : outputs) {
                gpu::ColourAttachment a;
                a.view = t.create_view();
                a.clear = {0, 0, 0, 0};
                attachments.push_back(a);
            }
            gpu::RenderPass rp = encoder.begin_render_pass({"test probe", attachments, std::nullopt});
            rp.set_pipeline(probe);
            rp.set_bind_group(0, frame_group);
            rp.set_bind_group(1, pass->bind_group());
            rp.set_bind_group(2, picks_group);
            rp.draw(18, static_cast<std::uint32_t>(instances.size()));
        }
        g.queue.submit({encoder.finish()});
        std::array<std::vector<std::uint8_t>, 4> bytes;
        for (int k = 0; k < 4; ++k) {
            auto b = gpu::read_back(g.device, g.queue, outputs[k], 6, kPicks, 16);
            EXPECT_TRUE(b.has_value());
            if (b) bytes[k] = std::move(*b);
        }
        std::vector<std::array<Drop, 6>> out(instances.size());
        for (std::size_t row = 0; row < instances.size(); ++row)
            for (std::size_t c = 0; c < 6; ++c) {
                float v[4][4];
                for (int k = 0; k < 4; ++k)
                    if (!bytes[k].empty()) std::memcpy(v[k], bytes[k].data() + (row * 6 + c) * 16, 16);
                Drop& d = out[row][c];
                d.clip = {v[0][0], v[0][1], v[0][2], v[0][3]};
                d.colour = {v[1][0], v[1][1], v[1][2]};
                d.alpha = v[1][3];
                d.effect = {v[2][0], v[2][1]};
                d.corner = {v[2][2], v[2][3]};
                d.edge = {v[3][0], v[3][1]};
            }
        return out;
    }
};

bool empty(const Drop& d) {
    return d.alpha == 0 && d.clip[2] == -2;
}

TEST_F(GpuTest, DropsMatchTheCpuEvaluationOfTheirFormulas) {
    Rig rig(g());
    // Looking down over the water's edge at the hut, in rain and snow.
    rig.write_frame(g(), test_frame({70, 40, 40}, {90, kGround, 90}, 123.4f, 0.6f, 0.5f), 640, 360);
    std::vector<std::uint32_t> picks;
    for (std::uint32_t k = 0; k < 32; ++k) {
        picks.push_back(k * 61);                // near
        picks.push_back(kMidBase + k * 151);    // mid
        picks.push_back(kFarBase + k * 149);    // far
        picks.push_back(kSplashBase + k * 73);  // splashes, rings and crowns
        picks.push_back(kSplashBase + k * 73 + 1);
        picks.push_back(kSnowBase + k * 71);  // flakes
    }
    const auto gpu_drops = rig.run(g(), picks);
    int compared = 0, drawn = 0, off = 0;
    std::set<int> effects;
    for (std::size_t row = 0; row < picks.size(); ++row) {
        const std::uint32_t instance = picks[row];
        const bool snow = instance >= kSnowBase;
        const Drop cpu = rig.world.at(instance, 0);
        const auto& gd = gpu_drops[row];
        ++compared;
        if (empty(cpu) || empty(gd[0])) {
            if (empty(cpu) != empty(gd[0])) ++off;
            continue;
        }
        ++drawn;
        effects.insert(static_cast<int>(std::lround(cpu.effect.x)));
        float worst = std::abs(cpu.alpha - gd[0].alpha);
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(cpu.colour[k] - gd[0].colour[k]));
        worst = std::max(worst,
                         std::abs(cpu.effect.y - gd[0].effect.y) + std::abs(cpu.effect.x - gd[0].effect.x));
        if (snow) {
            // The flake's centre: the mean of its four distinct corners.
            // Its sway meets large sine arguments: a looser 0.02 in clip space.
            Vec4 mean{};
            for (int c : {0, 1, 2, 5})
                for (int k = 0; k < 4; ++k) mean[k] += gd[c].clip[k] * 0.25f;
            for (int k = 0; k < 2; ++k)
                worst = std::max(worst, std::abs(mean[k] / mean[3] - cpu.clip[k] / cpu.clip[3]) * 0.1f);
        } else {
            for (std::uint32_t c = 0; c < 6; ++c) {
                const Drop want = rig.world.at(instance, c);
                for (int k = 0; k < 2; ++k)
                    worst = std::max(worst,
                                     std::abs(want.clip[k] / want.clip[3] - gd[c].clip[k] / gd[c].clip[3]));
                worst =
                    std::max(worst, std::abs(want.clip[2] / want.clip[3] - gd[c].clip[2] / gd[c].clip[3]));
                worst = std::max(worst, std::abs(want.corner.x - gd[c].corner.x) +
                                            std::abs(want.corner.y - gd[c].corner.y));
            }
        }
        if (worst > 2e-3f) {
            ++off;
            ADD_FAILURE() << "instance " << instance << " differs by " << worst << " gpu " << gd[0].clip[0]
                          << "," << gd[0].clip[1] << "," << gd[0].clip[2] << "," << gd[0].clip[3] << " a "
                          << gd[0].alpha << " e " << gd[0].effect.x << "," << gd[0].effect.y << " c "
                          << gd[0].corner.x << "," << gd[0].corner.y << " cpu " << cpu.clip[0] << ","
                          << cpu.clip[1] << "," << cpu.clip[2] << "," << cpu.clip[3] << " a " << cpu.alpha
                          << " e " << cpu.effect.x << "," << cpu.effect.y << " c " << cpu.corner.x << ","
                          << cpu.corner.y;
        }
    }
    EXPECT_GT(drawn, compared / 4) << "the view holds rain, splashes and snow";
    EXPECT_TRUE(effects.count(0) && effects.count(3) && effects.count(4))
        << "streaks, flakes and crowns drawn";
    // Near the roof's edge the linear cover sample may differ in its last bits.
    EXPECT_LE(off, compared / 50) << off << " of " << compared;
}

TEST_F(GpuTest, TheSmallestRainShowsTheFirstSeventeenMidSlots) {
    Rig rig(g());
    std::set<std::uint32_t> shown, expected;
    std::vector<std::uint32_t> picks;
    for (std::uint32_t s = 0; s < 32; ++s) picks.push_back(kMidBase + s);
    // From high above, over several instants: every gated-in slot is caught in its fall.
    for (int k = 0; k < 12; ++k) {
        rig.write_frame(g(), test_frame({90, 150, 89}, {90, kGround, 90}, 50.0f + 0.173f * k, 0.002f, 0), 640,
                        360);
        const auto drops = rig.run(g(), picks);
        for (std::size_t row = 0; row < picks.size(); ++row) {
            if (!empty(drops[row][0])) shown.insert(picks[row] - kMidBase);
            if (!empty(rig.world.at(picks[row], 0))) expected.insert(picks[row] - kMidBase);
        }
    }
    std::set<std::uint32_t> want;
    for (std::uint32_t s = 0; s <= 16; ++s) want.insert(s);
    EXPECT_EQ(shown, want);
    EXPECT_EQ(expected, want);
}

TEST_F(GpuTest, UnderTheRoofAndOffTheTerrainNothingFalls) {
    Rig rig(g());
    // The focus near the far corner of the map: of the flakes' 120-unit box some homes are under
    // the hut's roof (4 above the ground over x, z 88..94), some off the terrain.
    rig.write_frame(g(), test_frame({100, 30, 100}, {140, kGround, 140}, 10.0f, 0, 1), 640, 360);
    const Vec3 fo = rig.world.focus();
    std::vector<std::uint32_t> roofed, outside, open;
    for (std::uint32_t slot = 0; slot < 4096; ++slot) {
        const auto home = rig.world.box_home({slot_hash(slot, 1), slot_hash(slot, 2)},
                                             V2{13, -5} * (2 * 0.12f), {fo[0], fo[2]}, 120, 0.22f);
        const float edge = 1.4f * (kSide - 1);
        if (home.p.x > 88.5f && home.p.x < 93.5f && home.p.y > 88.5f && home.p.y < 93.5f) {
            if (roofed.size() < 96) roofed.push_back(kSnowBase + slot);
        } else if (home.p.x >= edge || home.p.y >= edge) {
            if (outside.size() < 96) outside.push_back(kSnowBase + slot);
        } else if (home.p.x > 120 && home.p.x < 140 && home.p.y > 120 && home.p.y < 140 && open.size() < 64) {
            open.push_back(kSnowBase + slot);
        }
    }
    ASSERT_GT(roofed.size(), 0u);
    ASSERT_GT(outside.size(), 0u);
    std::vector<std::uint32_t> picks = roofed;
    picks.insert(picks.end(), outside.begin(), outside.end());
    picks.insert(picks.end(), open.begin(), open.end());
    const auto drops = rig.run(g(), picks);
    int open_drawn = 0;
    for (std::size_t row = 0; row < picks.size(); ++row) {
        const Drop& d = drops[row][0];
        if (row < roofed.size())
            EXPECT_EQ(d.alpha, 0.0f) << "roofed flake " << picks[row] - kSnowBase;
        else if (row < roofed.size() + outside.size())
            EXPECT_TRUE(empty(d)) << "flake off the terrain " << picks[row] - kSnowBase;
        else if (d.alpha > 0)
            ++open_drawn;
    }
    EXPECT_GT(open_drawn, 0) << "flakes under the open sky fall";
}

TEST(PrecipitationMaps, GroundCoverAndHalves) {
    EXPECT_EQ(ground_texels(1, std::vector<std::uint16_t>{500}, 0.01f), std::vector<float>{0.0f});
    EXPECT_EQ(ground_texels(4, {}, 0.01f), std::vector<float>{0.0f});
    const std::vector<std::uint16_t> short_list{100, 250};
    const auto texels = ground_texels(2, short_list, 0.01f);
    ASSERT_EQ(texels.size(), 4u);
    EXPECT_FLOAT_EQ(texels[0], 1.0f);
    EXPECT_FLOAT_EQ(texels[3], 2.5f) << "a short height list repeats its last height";

    Scene scene = Scene::empty();
    auto box = [&](Vec3 hi) {
        auto m = std::make_shared<SceneMesh>();
        m->vertices = {{{NAN, 0, 0}}, {{0, 0, 0}}, {{hi[0], hi[1], hi[2]}}, {{1, NAN, 1}}};
        scene.models.push_back(m);
        return scene.models.size() - 1;
    };
    const auto tall = box({2, 3, 2}), low = box({2, 0.8f, 2}), wide = box({40, 5, 2});
    scene.nodes.push_back({"tall", tall, mat4_translation({14, 1, 14}), 0, 1});
    scene.nodes.push_back({"low", low, mat4_translation({0, 0, 0}), 0, 1});
    scene.nodes.push_back({"wide", wide, mat4_translation({0, 0, 0}), 0, 1});
    scene.nodes.push_back({"figure", tall, mat4_translation({0, 0, 0}), 0, 2});
    std::vector<Mat4> transforms;
    for (const auto& n : scene.nodes) transforms.push_back(n.transform);
    const auto grid = cover_heights(scene, transforms, 32, 1.4f);
    ASSERT_EQ(grid.size(), 32u * 32u);
    // The tall box spans x, z 14..16: cells 10..11; its top 4 (the NaN vertex ignored).
    EXPECT_EQ(grid[10 * 32 + 10], 4.0f);
    EXPECT_EQ(grid[11 * 32 + 11], 4.0f);
    EXPECT_EQ(grid[12 * 32 + 12], -1000.0f);
    EXPECT_EQ(grid[0], -1000.0f) << "too low, too wide and not an object: no cover";
    scene.nodes.erase(scene.nodes.begin());
    transforms.erase(transforms.begin());
    EXPECT_TRUE(cover_heights(scene, transforms, 32, 1.4f).empty()) << "nothing covers: the 1 x 1 map";

    EXPECT_EQ(cover_half(-1000.0f), 0xE3D0);
    EXPECT_EQ(cover_half(1e6f), 0x7BFF) << "clamped to 65504";
    EXPECT_EQ(cover_half(NAN), 0);
    EXPECT_EQ(cover_half(1.0009f), 0x3C00) << "truncated, not rounded";
}

}  // namespace
}  // namespace ks::render::precipitation
