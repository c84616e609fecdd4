// The precipitation pass: its ranges, its maps (ground heights, cover, water field), its shader
// and its pipeline.
#include "ks/render/post/precipitation.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "ks/render/pipelines/shaders.hpp"
#include "ks/render/renderer/frame_lists.hpp"
#include "ks/render/renderer/mirror.hpp"
#include "ks/render/scene/scene.hpp"
#include "post_common.hpp"
#include "switches/switch_text.hpp"

namespace ks::render::precipitation {

std::uint8_t rain_quality_from_text(std::optional<std::string_view> text) {
    if (!text) return 2;
    std::string word(switch_text::trim(*text));
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == "0" || word == "off") return 0;
    if (word == "1" || word == "low") return 1;
    return 2;
}

std::uint8_t rain_quality() {
    return rain_quality_from_text(switch_text::text("HALVENDOR_RAIN"));
}

bool depth_test_off() {
    const auto text = switch_text::text("HALVENDOR_RAIN_NODEPTH");
    return text && *text != "0";
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> instance_ranges(float rain, float snow,
                                                                     std::uint8_t quality) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    const std::uint32_t q = quality > 2 ? 2u : quality;
    auto add = [&](std::uint32_t first, std::uint32_t count) {
        if (count > 0) out.emplace_back(first, first + count);
    };
    if (rain >= 0.002f) {
        add(0, q == 2 ? kMidBase : 0);
        add(kMidBase, 4096 * q);
        add(kFarBase, 4096 * q);
        add(kSplashBase, 4096 * q);
    }
    if (snow >= 0.002f) add(kSnowBase, kInstances - kSnowBase);
    return out;
}

float animation_time(double clock) {
    return static_cast<float>(std::fmod(clock, 3600.0));
}

namespace {

std::atomic<std::uint32_t> g_instances{0}, g_ranges{0};
std::atomic<float> g_animation_time{0};

MapTexture float_map(const gpu::Device& device, const gpu::Queue& queue, const std::string& label,
                     gpu::TextureFormat format, std::uint32_t side, std::span<const std::uint8_t> bytes,
                     std::uint32_t texel_bytes) {
    MapTexture m;
    m.texture = device.create_texture({label,
                                       {side, side, 1},
                                       1,
                                       1,
                                       gpu::TextureDimension::D2,
                                       format,
                                       gpu::texture_usage::TextureBinding | gpu::texture_usage::CopyDst});
    queue.write_texture({m.texture}, bytes, {0, side * texel_bytes, 0}, {side, side, 1});
    m.view = m.texture.create_view();
    return m;
}

template <typename T>
std::span<const std::uint8_t> bytes_of(const std::vector<T>& v) {
    return {reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * sizeof(T)};
}

}  // namespace

DrawCounters draw_counters() {
    return {g_instances.load(), g_ranges.load()};
}
void set_draw_counters(DrawCounters counters) {
    g_instances.store(counters.instances);
    g_ranges.store(counters.ranges);
}
float published_animation_time() {
    return g_animation_time.load();
}
void publish_animation_time(float seconds) {
    g_animation_time.store(seconds);
}

std::vector<float> ground_texels(std::uint32_t side, std::span<const std::uint16_t> heights, float scale) {
    if (side <= 1 || heights.empty()) return {0.0f};
    const std::size_t cells = static_cast<std::size_t>(side) * side;
    std::vector<float> out(cells);
    for (std::size_t i = 0; i < cells; ++i) out[i] = heights[std::min(i, heights.size() - 1)] * scale;
    return out;
}

MapTexture build_ground(const gpu::Device& device, const gpu::Queue& queue, std::uint32_t side,
                        std::span<const std::uint16_t> heights, float scale) {
    const std::vector<float> texels = ground_texels(side, heights, scale);
    const std::uint32_t s = texels.size() == 1 ? 1 : side;
    return float_map(device, queue, "ks-render precipitation ground", gpu::TextureFormat::R32Float, s,
                     bytes_of(texels), 4);
}

std::vector<float> cover_heights(const Scene& scene, std::span<const Mat4> transforms, std::uint32_t side,
                                 float cell) {
    if (side == 0) return {};
    std::vector<float> grid(static_cast<std::size_t>(side) * side, -1000.0f);
    bool raised = false;
    const std::size_t nodes = std::min(scene.nodes.size(), transforms.size());
    for (std::size_t n = 0; n < nodes; ++n) {
        const SceneNode& node = scene.nodes[n];
        if (node.kind != static_cast<std::uint8_t>(NodeKind::Object) || node.model >= scene.models.size())
            continue;
        const SharedMesh& mesh = scene.models[node.model];
        if (!mesh || mesh->vertices.empty()) continue;
        constexpr float inf = std::numeric_limits<float>::infinity();
        Vec3 lo{inf, inf, inf}, hi{-inf, -inf, -inf};
        for (const ObjectVertex& v : mesh->vertices)
            for (int k = 0; k < 3; ++k) {
                const float c = v.position[k];
                if (std::isnan(c)) continue;
                lo[k] = std::min(lo[k], c);
                hi[k] = std::max(hi[k], c);
            }
        if (lo[0] > hi[0] || lo[1] > hi[1] || lo[2] > hi[2]) continue;  // an axis of NaN only
        const auto [wlo, whi] = transform_box(transforms[n], lo, hi);
        if (!std::isfinite(wlo[0]) || !std::isfinite(whi[0]) || !std::isfinite(wlo[2]) ||
            !std::isfinite(whi[2]))
            continue;
        const float height = whi[1] - wlo[1];
        if (!(height >= 0.9f)) continue;
        const auto cell_of = [&](float v) {
            const double c = std::floor(static_cast<double>(v) / cell);
            return static_cast<std::int64_t>(std::clamp(c, 0.0, static_cast<double>(side - 1)));
        };
        const std::int64_t x0 = cell_of(wlo[0]), x1 = cell_of(whi[0]), z0 = cell_of(wlo[2]),
                           z1 = cell_of(whi[2]);
        if (x1 - x0 + 1 > 23 || z1 - z0 + 1 > 23) continue;
        for (std::int64_t z = z0; z <= z1; ++z)
            for (std::int64_t x = x0; x <= x1; ++x) {
                float& c = grid[static_cast<std::size_t>(z) * side + static_cast<std::size_t>(x)];
                if (whi[1] > c) c = whi[1], raised = true;
            }
    }
    if (!raised) return {};
    return grid;
}

std::uint16_t cover_half(float value) {
    if (std::isnan(value)) return 0;
    value = std::clamp(value, -65504.0f, 65504.0f);
    const std::uint32_t x = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = (x >> 16) & 0x8000u;
    const int exponent = static_cast<int>((x >> 23) & 0xFF) - 127 + 15;
    const std::uint32_t mantissa = x & 0x7FFFFFu;
    if (exponent <= 0) {
        if (exponent < -10) return static_cast<std::uint16_t>(sign);
        const std::uint32_t m = mantissa | 0x800000u;
        return static_cast<std::uint16_t>(sign | (m >> (14 - exponent)));
    }
    return static_cast<std::uint16_t>(sign | (static_cast<std::uint32_t>(exponent) << 10) | (mantissa >> 13));
}

MapTexture build_cover(const gpu::Device& device, const gpu::Queue& queue, const Scene& scene,
                       std::span<const Mat4> transforms, std::uint32_t side, float cell) {
    const std::vector<float> grid = cover_heights(scene, transforms, side, cell);
    std::vector<std::uint16_t> halves;
    halves.reserve(std::max<std::size_t>(grid.size(), 1));
    for (float v : grid) halves.push_back(cover_half(v));
    if (halves.empty()) halves.push_back(cover_half(-1000.0f));
    return float_map(device, queue, "ks-render precipitation cover", gpu::TextureFormat::R16Float,
                     grid.empty() ? 1 : side, bytes_of(halves), 2);
}

MapTexture build_field(const gpu::Device& device, const gpu::Queue& queue, const WaterField* field) {
    std::vector<float> texels;
    std::uint32_t side = 1;
    const std::size_t cells = field ? static_cast<std::size_t>(field->side) * field->side : 0;
    if (field && field->side > 1 && field->ground.size() >= cells) {
        side = field->side;
        texels.resize(cells * 4);
        for (std::uint32_t z = 0; z < side; ++z)
            for (std::uint32_t x = 0; x < side; ++x) {
                const std::size_t i = static_cast<std::size_t>(z) * side + x;
                const float ground = field->ground[i];
                float level = ground;
                const float cx = (x + 0.5f) * kFieldCell, cz = (z + 0.5f) * kFieldCell;
                for (const auto& b : field->boxes)
                    if (cx >= b[0] && cx <= b[3] && cz >= b[2] && cz <= b[5]) level = std::max(level, b[4]);
                texels[i * 4 + 0] = ground;
                texels[i * 4 + 1] = level;
            }
    } else {
        texels = {-1000.0f, 0.0f, 0.0f, 0.0f};
    }
    return float_map(device, queue, "ks-render precipitation water field", gpu::TextureFormat::Rgba32Float,
                     side, bytes_of(texels), 16);
}

namespace {
// The shared gust field belongs to the terrain and water shaders; until its text is shared
// here, the gust factor is 1 everywhere (the wind's own strength).
constexpr const char* kGustStandIn = R"(
float wind_gust_at(vec2 point, float at_time) { return 1.0; }
)";
}  // namespace

std::string drop_functions_glsl() {
    return "#extension GL_EXT_samplerless_texture_functions : require\n" + shaders::frame_block_glsl() +
           kGustStandIn + R"(
layout(set = 1, binding = 0) uniform texture2D field;
layout(set = 1, binding = 1) uniform texture2D cover;
layout(set = 1, binding = 2) uniform sampler cover_sampler;
layout(set = 1, binding = 3) uniform texture2D ground;
layout(set = 1, binding = 4, std140) uniform RainPass { vec4 viewport; } rain_pass;

const uint RAIN_NEAR_SLOTS = 3072u;
const uint MID_BASE = 3072u;
const uint RAIN_SLOTS = 8192u;
const uint FAR_BASE = 11264u;
const uint RAIN_FAR_SLOTS = 8192u;
const uint SPLASH_BASE = 19456u;
const uint SPLASH_SLOTS = 4096u;
const uint SNOW_BASE = 27648u;
const uint SNOW_SLOTS = 4096u;
const float RAIN_FALL = 38.0;
const float SNOW_FALL = 2.6;
const float VOLUME_SIDE = 120.0;
const float VOLUME_FADE = 0.22;
const float NEAR_SIDE = 30.0;
const float NEAR_FADE = 0.3;
const float FAR_SIDE = 360.0;
const float FAR_FADE = 0.2;
const float SPLASH_SIDE = 80.0;
const float SPLASH_LIFE = 0.25;
const float FIELD_CELL = 1.4;
const float RAIN_SPAN = 40.0;
const float SNOW_SPAN = 30.0;
const float RAIN_G = 60.0;
const float RAIN_V0_SHARE = 0.45;
const float RAIN_ADVECT = 0.30;
const float SNOW_ADVECT = 0.12;
const float RAIN_WIDTH_PER_DIST = 0.0021;
const float RAIN_EXPOSURE = 0.026;
const float RAIN_WIND_SHARE = 0.95;
const float RAIN_MIN_PX = 1.25;

struct Drop {
    vec4 clip;
    vec3 colour;
    float alpha;
    vec2 effect;
    vec2 corner;
    vec2 edge;
};

Drop empty_drop() {
    Drop d;
    d.clip = vec4(0.0, 0.0, -2.0, 1.0);
    d.colour = vec3(0.0);
    d.alpha = 0.0;
    d.effect = vec2(0.0);
    d.corner = vec2(0.0);
    d.edge = vec2(0.0);
    return d;
}

float slot_hash(uint slot, uint salt) {
    uint x = slot * 747796405u + salt * 2891336453u + 1u;
    x = ((x >> ((x >> 28u) + 4u)) ^ x) * 277803737u;
    x = (x >> 22u) ^ x;
    return float(x >> 8u) / 16777216.0;
}

float fade_of(float t) { return t * t * (3.0 - 2.0 * t); }

// The slot's home in a box wrapped around `centre`, and the box's edge fade there.
vec3 box_home(vec2 s, vec2 advection, vec2 centre, float side, float fade) {
    float h = side * 0.5;
    vec2 v = s * side + advection - centre;
    vec2 offset = mod(v + h, side) - h;
    vec2 t = clamp((h - abs(offset)) / (h * fade), 0.0, 1.0);
    return vec3(centre + offset, fade_of(t.x) * fade_of(t.y));
}

float slot_gate(float amount, float slot, float n) { return clamp((amount - slot / n) * n, 0.0, 1.0); }

// Bilinear loads of a map at a point in world units; `outside` beyond [0, size - 1).
vec4 field_at(vec2 point) {
    vec2 size = vec2(textureSize(field, 0));
    vec2 c = point / FIELD_CELL;
    if (c.x < 0.0 || c.y < 0.0 || c.x >= size.x - 1.0 || c.y >= size.y - 1.0) return vec4(-1000.0, 0.0, 0.0, 0.0);
    ivec2 i = ivec2(floor(c));
    vec2 f = c - vec2(i);
    vec4 a = texelFetch(field, i, 0), b = texelFetch(field, i + ivec2(1, 0), 0);
    vec4 e = texelFetch(field, i + ivec2(0, 1), 0), g = texelFetch(field, i + ivec2(1, 1), 0);
    return mix(mix(a, b, f.x), mix(e, g, f.x), f.y);
}

float terrain_at(vec2 point) {
    vec2 size = vec2(textureSize(ground, 0));
    vec2 c = point / FIELD_CELL;
    if (size.x <= 1.0 || c.x < 0.0 || c.y < 0.0 || c.x >= size.x - 1.0 || c.y >= size.y - 1.0) return -1000.0;
    ivec2 i = ivec2(floor(c));
    vec2 f = c - vec2(i);
    float a = texelFetch(ground, i, 0).r, b = texelFetch(ground, i + ivec2(1, 0), 0).r;
    float e = texelFetch(ground, i + ivec2(0, 1), 0).r, g = texelFetch(ground, i + ivec2(1, 1), 0).r;
    return mix(mix(a, b, f.x), mix(e, g, f.x), f.y);
}

// (surface, terrain height, water share).
vec3 landing_at(vec2 point) {
    vec4 w = field_at(point);
    bool water = w.y > w.x + 0.01;
    float soil = water ? w.y : w.x;
    float share = water ? 1.0 : 0.0;
    float terrain = terrain_at(point);
    if (terrain <= -1000.0) return vec3(soil, -1000.0, share);
    return vec3(max(terrain, soil), terrain, share);
}

float cover_at(vec2 point, float surface) {
    vec2 size = vec2(textureSize(cover, 0));
    if (size.x <= 1.0) return 0.0;
    float value = textureLod(sampler2D(cover, cover_sampler), point / (size * FIELD_CELL), 0.0).r;
    return smoothstep(surface + 0.35, surface + 1.1, value);
}

float fog_visibility(float dist) {
    float a = frame.fog_a.x, b = frame.fog_a.y, c = frame.fog_a.z, d = frame.fog_a.w, e = frame.fog_b.x;
    float v = dist < b ? 1.0 + (c - 1.0) * (dist - a) / max(b - a, 0.001)
                       : c + (e - c) * (dist - b) / max(d - b, 0.001);
    return clamp(v, 0.0, 1.0);
}

// The colour of water in the air along `view` at `dist`; w the fog visibility.
vec4 water_in_air(vec3 view, float dist) {
    vec3 light = clamp(frame.ambient.rgb + 0.45 * frame.directed.rgb, 0.04, 1.4);
    vec3 water = vec3(0.62, 0.67, 0.74) * light * 1.1;
    vec3 sun = normalize(frame.sun_dir.xyz);
    float toward = pow(clamp(dot(view, sun), 0.0, 1.0), 6.0) * clamp(4.0 * sun.y, 0.0, 1.0);
    vec3 colour = mix(water, frame.fog_colour.rgb, 0.3) + frame.sun_colour.rgb * toward * 0.6;
    float v = fog_visibility(dist);
    colour = frame.fog_colour.rgb + (colour - frame.fog_colour.rgb) * v;
    return vec4(colour, v);
}

vec2 world_wind(vec2 home, float at_time) {
    vec2 base = frame.wind.xy * frame.wind.w;
    base *= mix(1.0, wind_gust_at(home, at_time), clamp(0.35 + 1.3 * frame.wind_gust.x, 0.0, 1.0));
    for (int k = 0; k < 4; ++k) {
        vec4 g = frame.gushes[k];
        if (g.z <= 0.0) continue;
        vec2 d = home - g.xy;
        float dist = length(d);
        float reach = 1.6 * g.z;
        if (dist < reach && dist > 0.01) base += d / dist * g.w * 9.0 * (1.0 - dist / reach);
    }
    return base * RAIN_WIND_SHARE;
}

float fall_distance(float tau, float u, float t_end, float v) {
    if (tau <= t_end) return u * tau + 0.5 * RAIN_G * tau * tau;
    return u * t_end + 0.5 * RAIN_G * t_end * t_end + v * (tau - t_end);
}

Drop rain_drop(uint i, vec2 q) {
    Drop d = empty_drop();
    float t = frame.eye.w;
    vec2 forward = frame.cam_forward.xz;
    forward = length(forward) < 0.001 ? vec2(0.0, 1.0) : normalize(forward);
    vec3 focus = frame.eye.xyz + frame.cam_forward.xyz * frame.cam_forward.w;
    uint slot, layer;
    float n, side, fade, strength;
    vec2 centre;
    if (i < MID_BASE) {
        slot = i; layer = 0u; n = float(RAIN_NEAR_SLOTS); side = NEAR_SIDE; fade = NEAR_FADE; strength = 0.4;
        centre = frame.eye.xz + forward * 9.0;
    } else if (i < FAR_BASE) {
        slot = i - MID_BASE; layer = 1u; n = float(RAIN_SLOTS); side = VOLUME_SIDE; fade = VOLUME_FADE;
        strength = 0.5; centre = focus.xz;
    } else {
        slot = i - FAR_BASE; layer = 2u; n = float(RAIN_FAR_SLOTS); side = FAR_SIDE; fade = FAR_FADE;
        strength = 0.4; centre = focus.xz + forward * 79.2;
    }
    float gate = slot_gate(frame.weather.x, float(slot), n);
    if (gate <= 0.002) return d;
    uint key = slot + layer * 0x9E3779u;
    vec2 s = vec2(slot_hash(key, 1u), slot_hash(key, 2u));
    float vary = slot_hash(key, 3u);
    vec2 advection = frame.drift.xy * max(frame.cloud_deck.y, 1.0) * RAIN_ADVECT;
    vec3 home = box_home(s, advection, centre, side, fade);
    vec3 land = landing_at(home.xy);
    if (land.y < -900.0) return d;
    float surface = land.x;

    float v = RAIN_FALL * (0.85 + 0.3 * vary);
    float u = RAIN_V0_SHARE * v;
    float t_end = max((v - u) / max(RAIN_G, 0.001), 0.0);
    float d_end = fall_distance(t_end, u, t_end, v);
    float fall_time = d_end >= RAIN_SPAN ? (-u + sqrt(u * u + 2.0 * RAIN_G * RAIN_SPAN)) / RAIN_G
                                         : t_end + (RAIN_SPAN - d_end) / v;
    float cycle = fall_time + SPLASH_LIFE;
    float tau = fract(slot_hash(key, 5u) + t / cycle) * cycle;
    if (tau >= fall_time) return d;
    float height = surface + RAIN_SPAN - min(fall_distance(tau, u, t_end, v), RAIN_SPAN);
    float speed = min(u + RAIN_G * tau, v);

    vec2 wind = world_wind(home.xy, t - tau);
    vec3 velocity = vec3(wind.x, -speed, wind.y);
    vec3 dir = normalize(velocity);
    float left = fall_time - tau;
    vec3 centre_w = vec3(home.x - wind.x * left, height, home.y - wind.y * left);

    float len = speed * RAIN_EXPOSURE * (0.75 + 0.5 * slot_hash(key, 4u));
    if (layer == 0u) len *= 0.65;
    len = min(len, 2.0 * (height - surface) / max(-dir.y, 0.05));
    if (len <= 0.001) return d;
    float dist = length(centre_w - frame.eye.xyz);
    float width = max(dist * RAIN_WIDTH_PER_DIST, 0.008) * (0.8 + 0.4 * vary);

    vec4 cc = frame.view_proj * vec4(centre_w, 1.0);
    vec4 ta = frame.view_proj * vec4(centre_w + dir * len * 0.5, 1.0);
    vec4 tb = frame.view_proj * vec4(centre_w - dir * len * 0.5, 1.0);
    if (cc.w <= 0.05 || ta.w <= 0.05 || tb.w <= 0.05) return d;
    vec2 size = max(rain_pass.viewport.xy, vec2(1.0));
    vec2 pa = (ta.xy / ta.w * 0.5 + 0.5) * size;
    vec2 pb = (tb.xy / tb.w * 0.5 + 0.5) * size;
    vec2 along = pa - pb;
    float lpx = length(along);
    along = lpx < 0.0001 ? vec2(0.0, -1.0) : along / lpx;
    vec2 across = vec2(-along.y, along.x);
    float true_width = width / max(cc.w, 0.05) / max(frame.sky_misc.w, 0.05) * size.y * 0.5;
    float wpx = max(true_width, RAIN_MIN_PX);
    float coverage = clamp(true_width / RAIN_MIN_PX, 0.04, 1.0);
    lpx = max(lpx, 3.0);
    vec2 px = (pa + pb) * 0.5 + along * q.y * lpx + across * q.x * wpx;
    d.clip = vec4(px / size * 2.0 - 1.0, clamp(cc.z / cc.w, 0.0, 1.0), 1.0);

    vec4 air = water_in_air(normalize(centre_w - frame.eye.xyz), dist);
    float open_sky = 1.0 - cover_at(home.xy, surface);
    float near_fade = layer == 0u ? smoothstep(1.2, 3.5, dist) : smoothstep(0.4, 1.6, dist);
    d.colour = air.rgb;
    d.alpha = strength * gate * home.z * open_sky * near_fade * coverage * mix(0.3, 1.0, air.w);
    d.effect = vec2(0.0);
    d.corner = q;
    d.edge = q;
    return d;
}

Drop splash(uint i, vec2 q) {
    Drop d = empty_drop();
    float t = frame.eye.w;
    uint index = i - SPLASH_BASE;
    uint slot = index / 2u;
    uint kind = index % 2u;
    float gate = slot_gate(frame.weather.x, float(slot), float(SPLASH_SLOTS));
    if (gate <= 0.002) return d;
    float cycle = 0.45 + 0.35 * slot_hash(slot, 61u);
    float whole = t / cycle + slot_hash(slot, 62u);
    uint k = uint(floor(whole)) & 0xFFFFFu;
    float phase = fract(whole) / 0.45;
    if (phase >= 1.0) return d;
    vec2 s = vec2(slot_hash(slot * 7919u + k, 63u), slot_hash(slot * 104729u + k, 64u));
    vec3 focus = frame.eye.xyz + frame.cam_forward.xyz * frame.cam_forward.w;
    vec3 home = box_home(s, vec2(0.0), focus.xz, SPLASH_SIDE, 0.25);
    vec3 land = landing_at(home.xy);
    if (land.y < -900.0) return d;
    bool water = land.z > 0.5;
    vec3 impact = vec3(home.x, land.x, home.y);
    float dist = length(impact - frame.eye.xyz);
    vec4 air = water_in_air(normalize(impact - frame.eye.xyz), dist);
    float fade = gate * home.z * (1.0 - cover_at(home.xy, land.x)) * smoothstep(0.6, 2.0, dist) * air.w;
    vec3 p;
    if (kind == 0u) {
        float radius = water ? 0.06 + 0.5 * phase : 0.05 + 0.32 * phase;
        d.corner = 2.0 * q;
        p = impact + vec3(d.corner.x * radius, 0.03, d.corner.y * radius);
        d.colour = air.rgb * (water ? 1.2 : 0.55);
        d.alpha = (water ? 0.6 : 0.28) * (1.0 - phase) * (1.0 - phase) * fade;
        d.effect = vec2(water ? 1.0 : 2.0, phase);
    } else {
        vec3 right = vec3(frame.cam_right.x, 0.0, frame.cam_right.z);
        right = length(right) < 0.001 ? vec3(1.0, 0.0, 0.0) : normalize(right);
        float width = water ? 0.26 : 0.34, height = water ? 0.2 : 0.26;
        d.corner = q;
        p = impact + right * q.x * width + vec3(0.0, (q.y + 0.5) * height + 0.01, 0.0);
        d.colour = air.rgb * (water ? 1.2 : 0.55) * 1.25;
        d.alpha = 0.75 * (1.0 - phase * phase) * fade;
        d.effect = vec2(4.0, phase);
    }
    d.clip = frame.view_proj * vec4(p, 1.0);
    d.edge = q;
    return d;
}

Drop flake(uint i, vec2 q) {
    Drop d = empty_drop();
    float t = frame.eye.w;
    uint slot = i - SNOW_BASE;
    float n = float(slot);
    float base_alpha = slot_gate(frame.weather.y, n, float(SNOW_SLOTS)) * 0.92;
    if (base_alpha <= 0.002) return d;
    vec2 s = vec2(slot_hash(slot, 1u), slot_hash(slot, 2u));
    float vary = slot_hash(slot, 3u);
    vec3 focus = frame.eye.xyz + frame.cam_forward.xyz * frame.cam_forward.w;
    vec2 advection = frame.drift.xy * max(frame.cloud_deck.y, 1.0) * SNOW_ADVECT;
    vec3 home = box_home(s, advection, focus.xz, VOLUME_SIDE, VOLUME_FADE);
    vec3 land = landing_at(home.xy);
    if (land.y < -900.0) return d;
    float speed = SNOW_FALL * (0.6 + 0.8 * vary);
    float carry = 0.35 + 0.4 * slot_hash(slot, 4u);
    float f = fract(slot_hash(slot, 5u) + t * speed / SNOW_SPAN);
    float settle = smoothstep(0.0, 0.08, 1.0 - f);
    float sway = 0.7 * (1.0 + frame.wind_gust.x);
    vec2 wind = frame.wind.xy * frame.wind.w;
    vec2 xz = home.xy - carry * (1.0 - f) * SNOW_SPAN / speed * wind
              + vec2(sin(0.9 * t + 1.7 * n), cos(0.7 * t + 2.3 * n)) * sway;
    vec3 p = vec3(xz.x, land.x + SNOW_SPAN * (1.0 - f), xz.y);
    float size = (0.12 + 0.14 * vary) * (1.0 + 0.15 * sin(2.1 * t + n));
    float angle = t * (1.0 + 1.8 * vary) + n * 6.2831853;
    float squash = 0.75 + 0.25 * cos(0.63 * angle);
    vec2 c = vec2(q.x * size * squash, q.y * size);
    vec2 r = vec2(c.x * cos(angle) - c.y * sin(angle), c.x * sin(angle) + c.y * cos(angle));
    vec3 world = p + frame.cam_right.xyz * r.x + frame.cam_up.xyz * r.y;
    float dist = length(p - frame.eye.xyz);
    float vis = fog_visibility(dist);
    d.clip = frame.view_proj * vec4(world, 1.0);
    d.colour = vec3(0.93, 0.95, 0.99);
    d.alpha = base_alpha * home.z * settle * (1.0 - cover_at(home.xy, land.x)) * smoothstep(0.4, 1.6, dist) * vis;
    d.effect = vec2(3.0, 0.0);
    d.corner = q;
    d.edge = q;
    return d;
}

const vec2 DROP_CORNERS[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(0.0, 1.0),
                                     vec2(1.0, 0.0), vec2(1.0, 1.0));

Drop make_drop(uint instance, uint vertex) {
    vec2 q = DROP_CORNERS[vertex % 6u] - vec2(0.5);
    if (instance >= SNOW_BASE) return flake(instance, q);
    if (instance >= SPLASH_BASE) return splash(instance, q);
    return rain_drop(instance, q);
}

// The fragment's alpha after the shape of its mode.
float shaped_alpha(float alpha, vec2 effect, vec2 corner, vec2 edge) {
    int mode = int(round(effect.x));
    float p = effect.y;
    if (mode == 1) {
        float r = length(corner);
        return alpha * (smoothstep(0.78, 0.9, r) * smoothstep(1.0, 0.9, r)
                        + 0.5 * smoothstep(0.45, 0.52, r) * smoothstep(0.6, 0.52, r));
    }
    if (mode == 2) {
        float r = length(corner);
        return alpha * smoothstep(1.0, 0.6, r) * (0.4 + 0.6 * smoothstep(0.2, 0.8, r));
    }
    if (mode == 3) {
        float r = length(edge);
        return alpha * smoothstep(0.5, 0.16, r) * (0.78 + 0.22 * cos(6.0 * atan(edge.y, edge.x)));
    }
    if (mode == 4) {
        vec2 uv = corner + 0.5;
        float drops = 0.0;
        for (int k = 0; k < 5; ++k) {
            float fk = float(k) - 2.0;
            vec2 c = vec2(0.5 + fk * 0.19 * p * 1.6, 0.08 + ((0.85 - abs(fk) * 0.18) * 2.0 * p - 1.9 * p * p) * 0.9);
            vec2 dd = uv - c;
            dd.y *= 1.3;
            drops = max(drops, smoothstep(0.075, 0.03, length(dd)));
        }
        float sheet = smoothstep(0.32, 0.0, abs(uv.x - 0.5)) * smoothstep(0.22, 0.0, uv.y) * (1.0 - p) * 0.6;
        return alpha * max(drops, sheet);
    }
    float across = 2.0 * abs(edge.x);
    float s = edge.y + 0.5;
    return alpha * (1.0 - across * across) * (1.0 - across * across) * pow(clamp(s, 0.0, 1.0), 0.6)
           * smoothstep(1.0, 0.82, s);
}
)";
}

namespace {

constexpr const char* kVertexMain = R"(
layout(location = 0) out vec3 v_colour;
layout(location = 1) out float v_alpha;
layout(location = 2) out vec2 v_effect;
layout(location = 3) out vec2 v_corner;
layout(location = 4) out vec2 v_edge;
void main() {
    Drop d = make_drop(uint(gl_InstanceIndex), uint(gl_VertexIndex));
    gl_Position = d.clip;
    v_colour = d.colour;
    v_alpha = d.alpha;
    v_effect = d.effect;
    v_corner = d.corner;
    v_edge = d.edge;
}
)";

constexpr const char* kFragmentMain = R"(
layout(location = 0) in vec3 v_colour;
layout(location = 1) in float v_alpha;
layout(location = 2) in vec2 v_effect;
layout(location = 3) in vec2 v_corner;
layout(location = 4) in vec2 v_edge;
layout(location = 0) out vec4 colour;
void main() {
    if (v_alpha <= 0.002) discard;
    float a = shaped_alpha(v_alpha, v_effect, v_corner, v_edge);
    if (a <= 0.002) discard;
    colour = vec4(v_colour, a);
}
)";

}  // namespace

gpu::ShaderModuleDescriptor shader_source() {
    const std::string common = drop_functions_glsl();
    return {"ks-render precipitation shader",
            {{"vs_drop", gpu::ShaderStage::Vertex, post::glsl({common, kVertexMain})},
             {"fs_drop", gpu::ShaderStage::Fragment, post::glsl({common, kFragmentMain})}}};
}

Precipitation::Precipitation(const gpu::Device& device, const gpu::BindGroupLayout& frame_layout,
                             const gpu::ShaderModule& module, const gpu::TextureView& field_view,
                             MapTexture cover, MapTexture ground, gpu::TextureFormat colour_format,
                             std::uint32_t samples)
    : cover_(std::move(cover)), ground_(std::move(ground)) {
    using gpu::stage::Vertex;
    const gpu::TextureBinding unfilterable{gpu::SampleType::UnfilterableFloat, gpu::ViewDimension::D2, false};
    layout_ = device.create_bind_group_layout(
        {"ks-render precipitation ground layout",
         {{0, Vertex, unfilterable},
          {1, Vertex, gpu::TextureBinding{gpu::SampleType::Float, gpu::ViewDimension::D2, false}},
          {2, Vertex, gpu::SamplerBinding::Filtering},
          {3, Vertex, unfilterable},
          {4, Vertex, gpu::UniformBinding{false, 16}}}});
    cover_sampler_ = post::linear_clamp_sampler(device, "ks-render precipitation cover sampler");
    gpu::RenderPipelineDescriptor d;
    d.label = "ks-render precipitation pass";
    d.layout =
        device.create_pipeline_layout({"ks-render precipitation pipeline layout", {frame_layout, layout_}});
    d.vertex_module = module;
    d.vertex_entry = "vs_drop";
    gpu::BlendState blend;
    blend.colour = {gpu::BlendFactor::SrcAlpha, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add};
    blend.alpha = {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add};
    d.fragment = gpu::FragmentState{module, "fs_drop", {{colour_format, blend, 0xF}}};
    d.depth_stencil = gpu::DepthStencilState{
        gpu::TextureFormat::Depth32Float, false,
        depth_test_off() ? gpu::CompareFunction::Always : gpu::CompareFunction::LessEqual};
    d.multisample.count = samples;
    pipeline_ = device.create_render_pipeline(d);
    row_ = device.create_buffer(
        {"ks-render precipitation pass row", 16, gpu::buffer_usage::Uniform | gpu::buffer_usage::CopyDst});
    rebind_field(device, field_view);
}

void Precipitation::rebind_field(const gpu::Device& device, const gpu::TextureView& field_view) {
    group_ = device.create_bind_group({"ks-render precipitation ground",
                                       layout_,
                                       {{0, field_view},
                                        {1, cover_.view},
                                        {2, cover_sampler_},
                                        {3, ground_.view},
                                        {4, gpu::BufferBinding{row_, 0, 0}}}});
}

bool Precipitation::set_viewport(const gpu::Queue& queue, std::uint32_t width, std::uint32_t height) {
    std::lock_guard lock(mutex_);
    if (width == width_ && height == height_) return false;
    width_ = width;
    height_ = height;
    const float row[4] = {static_cast<float>(width), static_cast<float>(height), 0, 0};
    queue.write_buffer(row_, 0, {reinterpret_cast<const std::uint8_t*>(row), sizeof row});
    return true;
}

}  // namespace ks::render::precipitation
