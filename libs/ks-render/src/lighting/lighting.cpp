// The day light. The hour is eased into a cycle value w (day half 4:00-20:00, night half
// 20:00-4:00), w gives the sun angle, the angle selects and blends two keys of each table, and
// the light model scales the colours. Keys are plain float records, interpolated column by
// column through their float arrays.
#include "ks/render/lighting/lighting.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <numbers>
#include <string>

#include "../switches/switch_text.hpp"
#include "ks/game/world/tuning.hpp"
#include "ks/render/switches/switches.hpp"

namespace ks::render {
namespace {

namespace tn = game::tuning;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// clang-format off
constexpr LightKey kLightKeys[10] = {
    {-0.001f, 1, 0, 2, 5, -0.05f, {150, 150, 225}, {90, 90, 90}, {130, 130, 130}, {20, 20, 0}, {150, 150, 150}},
    {-2, 0.5f, 10, 1.5f, 5, -0.8f, {255, 255, 180}, {90, 90, 90}, {120, 120, 120}, {255, 255, 180}, {150, 150, 150}},
    {-0.3f, 0.4f, 45, 1.5f, 2, -1, {255, 255, 220}, {130, 130, 190}, {130, 130, 190}, {255, 255, 150}, {210, 220, 255}},
    {-0.05f, 0.1f, 90, 1.5f, 1, -1, {255, 255, 255}, {150, 150, 250}, {150, 150, 190}, {255, 255, 190}, {210, 220, 255}},
    {-0.3f, 0.4f, 145, 1.5f, 2, -1, {255, 255, 220}, {130, 130, 190}, {130, 130, 190}, {255, 255, 150}, {210, 220, 255}},
    {-2, 0.5f, 170, 1.5f, 5, -1, {255, 150, 100}, {90, 90, 150}, {120, 120, 200}, {255, 100, 0}, {150, 81, 40}},
    {0, 1, 180, 2, 5, -0.2f, {250, 100, 100}, {80, 80, 80}, {130, 130, 130}, {60, 10, 10}, {80, 20, 0}},
    {-2, 0.5f, 190, 2, 5, -0.8f, {95, 95, 255}, {60, 60, 100}, {80, 80, 130}, {100, 120, 255}, {15, 47, 72}},
    {-0.01f, 0.2f, 270, 2, 1, -0.9f, {100, 100, 255}, {10, 10, 200}, {120, 120, 255}, {120, 120, 255}, {15, 47, 72}},
    {-2, 0.5f, 350, 2, 5, -0.8f, {95, 95, 255}, {60, 60, 100}, {80, 80, 130}, {100, 120, 255}, {15, 47, 72}},
};
constexpr SkyKey kSkyKeys[10] = {
    {{254, 216, 160, 80}, 4000, 1, 0, {160, 180, 255}, {0, 0, 0}, {30, 100, 0.6f, 350, 0.1f}, 255, {237, 197, 145}, {64, 64, 64}, 3000},
    {{254, 216, 160, 80}, 4000, 1, 10, {160, 180, 255}, {40, 46, 80}, {30, 100, 0.6f, 350, 0.1f}, 0, {237, 197, 145}, {150, 150, 150}, 3000},
    {{255, 255, 255, 255}, 3000, 1.2f, 45, {150, 200, 255}, {31, 70, 179}, {30, 100, 0.8f, 350, 0.3f}, 0, {255, 255, 255}, {185, 185, 185}, 3000},
    {{255, 255, 255, 255}, 3000, 1.2f, 90, {150, 200, 255}, {31, 70, 179}, {30, 200, 0.8f, 350, 0.1f}, 0, {255, 255, 255}, {220, 220, 220}, 3000},
    {{255, 255, 255, 255}, 3000, 1.2f, 145, {150, 200, 255}, {31, 70, 179}, {30, 100, 0.8f, 350, 0.3f}, 0, {255, 255, 255}, {185, 185, 185}, 3000},
    {{255, 180, 80, 150}, 4000, 1, 170, {60, 100, 150}, {50, 60, 80}, {30, 100, 0.8f, 350, 0.3f}, 50, {220, 80, 60}, {200, 200, 200}, 3000},
    {{255, 0, 0, 50}, 3000, 1, 180, {60, 80, 120}, {0, 0, 0}, {30, 100, 0.8f, 350, 0.1f}, 255, {230, 50, 0}, {20, 20, 40}, 3000},
    {{0, 0, 0, 0}, 3000, 1, 190, {0, 0, 30}, {0, 0, 0}, {30, 100, 0.6f, 350, 0.1f}, 255, {30, 40, 50}, {70, 70, 70}, 3000},
    {{0, 0, 0, 0}, 3000, 1, 270, {0, 0, 30}, {0, 0, 0}, {30, 100, 0.6f, 350, 0.1f}, 255, {30, 40, 50}, {20, 20, 40}, 3000},
    {{0, 0, 0, 0}, 3000, 1, 350, {0, 0, 30}, {0, 0, 0}, {30, 100, 0.6f, 350, 0.1f}, 255, {30, 40, 50}, {70, 70, 70}, 3000},
};
// clang-format on

float wrap360(float v) {
    float r = std::fmod(v, 360.0f);
    if (r < 0) r += 360.0f;
    if (r >= 360.0f) r = 0;
    return r;
}
float wrap01(float v) {
    float r = std::fmod(v, 1.0f);
    if (r < 0) r += 1.0f;
    if (r >= 1.0f) r = 0;
    return r;
}
float clamp01(float v) {
    return std::min(std::max(v, 0.0f), 1.0f);
}

// Column-wise interpolation of a key of N floats; the angle column carries x.
template <typename Key, std::size_t AngleColumn>
std::optional<Key> key_at(std::span<const Key> keys, float angle) {
    if (keys.empty()) return std::nullopt;
    const float x = wrap360(std::isfinite(angle) ? angle : 0.0f);
    const Key* prev = &keys.back();
    const Key* next = &keys.front();
    for (std::size_t i = 0; i + 1 < keys.size(); ++i)
        if (keys[i].angle <= x && x <= keys[i + 1].angle) {
            prev = &keys[i];
            next = &keys[i + 1];
            break;
        }
    const float span = wrap360(next->angle - prev->angle);
    const float t = span > 0 ? clamp01(wrap360(x - prev->angle) / span) : 0.0f;
    constexpr std::size_t N = sizeof(Key) / sizeof(float);
    const auto a = std::bit_cast<std::array<float, N>>(*prev);
    const auto b = std::bit_cast<std::array<float, N>>(*next);
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = a[i] + (b[i] - a[i]) * t;
    out[AngleColumn] = x;
    return std::bit_cast<Key>(out);
}

LightGains gains_for(float nf, bool night_half, LightModel model) {
    switch (model) {
        case LightModel::Classic:
            return LightGains{1.0f - 0.65f * nf, 1.0f, 2.0f, 2.2f};
        case LightModel::Modern: {
            const float night_gain = tn::value(tn::light::night_gain);
            const float p0 = 1.0f - (1.0f - night_gain) * nf;
            float p1 = tn::value(tn::light::sun_gain);
            if (night_half) {
                const float den = 1.0f - night_gain;
                float share = den != 0 ? (1.0f - p0) / den : 0.0f;
                share = std::isnan(share) ? 0.0f : clamp01(share);
                p1 = 1.0f + (tn::value(tn::light::moon_gain) - 1.0f) * share;
            }
            return LightGains{p0, p1, tn::value(tn::light::map_cap), tn::value(tn::light::exponent)};
        }
        default:
            return LightGains{};
    }
}

float theta_of(float w) {
    const float wp = wrap01(w);
    return 2.0f * 3.141f * (wp > 0.5f ? wp - 0.5f : wp);
}

Vec3 scaled(const std::array<float, 3>& c, float s) {
    return {c[0] * s / 255.0f, c[1] * s / 255.0f, c[2] * s / 255.0f};
}
Vec3 lerp3(Vec3 a, Vec3 b, float t) {
    return a + (b - a) * t;
}
template <std::size_t N>
std::array<float, N> lerpn(const std::array<float, N>& a, const std::array<float, N>& b, float t) {
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = a[i] + (b[i] - a[i]) * t;
    return out;
}
float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

std::atomic<std::int8_t> g_ground_tone_override{-1};
std::atomic<std::uint8_t> g_lighting_mode{2};

}  // namespace

namespace lighting {

std::span<const LightKey> builtin_light_keys() {
    return kLightKeys;
}
std::span<const SkyKey> builtin_sky_keys() {
    return kSkyKeys;
}

float cycle_value(float day_fraction) {
    const double f = std::isfinite(day_fraction) ? wrap01(day_fraction) : 0.0;
    const double h = 24.0 * f;
    const double v = h < 4 ? 0.75 + h / 16 : (h <= 20 ? (h - 4) * 0.03125 : 0.5 + (h - 20) / 16);
    const double s = v < 0.5 ? 0.25 - 0.25 * std::cos(kTwoPi * v) : 0.75 + 0.25 * std::cos(kTwoPi * v);
    return static_cast<float>(0.5 * v + 0.5 * s);
}

float sun_angle(float day_fraction) {
    return 360.0f * cycle_value(day_fraction);
}

float night_factor(float angle) {
    const float a = wrap360(angle);
    if (a <= 180) return 0;
    if (a < 190) return (a - 180) / 10;
    if (a <= 350) return 1;
    return (360 - a) / 10;
}

std::optional<LightKey> light_key_at(std::span<const LightKey> keys, float angle) {
    return key_at<LightKey, 2>(keys, angle);
}
std::optional<SkyKey> sky_key_at(std::span<const SkyKey> keys, float angle) {
    return key_at<SkyKey, 6>(keys, angle);
}

LightGains light_gains(float angle, LightModel model) {
    return gains_for(night_factor(angle), wrap360(angle) >= 180, model);
}

DayLight day_light(std::span<const LightKey> light_keys, std::span<const SkyKey> sky_keys, float day_fraction,
                   LightModel model) {
    const float w = cycle_value(day_fraction);
    const float a = 360.0f * w;
    const LightKey k = light_key_at(light_keys, a).value_or(kLightKeys[3]);
    const SkyKey s = sky_key_at(sky_keys, a).value_or(kSkyKeys[3]);
    const LightGains g = gains_for(night_factor(a), w >= 0.5f, model);
    const float theta = theta_of(w);
    DayLight d;
    d.has_angle = 1;
    d.sun_angle = a;
    d.has_fog = 1;
    d.fog_curve = {s.fog[0], s.fog[1], s.fog[2], s.fog[3]};
    d.fog_far = s.fog[4];
    d.sun_dir = {std::cos(theta), std::sin(theta), 0};
    d.ambient = scaled(k.ambient, 1.2f * g.sun_factor);
    d.directed = scaled(k.directed, 1.2f * g.sun_factor * g.gain);
    d.map_sun = scaled(k.map_sun, g.sun_factor * g.gain);
    d.map_sky = scaled(k.map_sky, g.sun_factor);
    d.map_ratio = k.ratio;
    d.map_brightness = clamp01(0.5f * k.brightness);
    d.fog_colour = scaled(k.fog, 1);
    d.sky_sun = scaled(s.sky_sun, 1);
    d.sky_moon = scaled(s.sky_moon, 1);
    d.horizon_fog = {s.horizon_fog_height, s.horizon_fog_density};
    for (int i = 0; i < 4; ++i) d.sun_disc[i] = s.sun_disc[i] / 255.0f;
    d.stars = s.stars / 255.0f;
    d.layer_sun = scaled(s.layer_sun, 1);
    d.layer_moon = scaled(s.layer_moon, 1);
    d.last = s.last;
    d.casts_shadows = 1;
    d.night = w >= 0.5f ? 1 : 0;
    d.modern = model == LightModel::Modern ? 1 : 0;
    d.map_light = LightMapSun{k.k0, k.k1, std::sin(theta), std::cos(theta), k.softness};
    return d;
}

LightMapSun map_sun_at(std::span<const LightKey> keys, float angle) {
    const LightKey k = light_key_at(keys, angle).value_or(kLightKeys[3]);
    const float theta = theta_of(std::isfinite(angle) ? angle / 360.0f : 0.75f);
    return LightMapSun{k.k0, k.k1, std::sin(theta), std::cos(theta), k.softness};
}

float light_curve(float d, float s, float k0, float k1) {
    if (k0 >= 0) {
        const float e = clamp01((1 - k0) * s + k0);
        if (d >= s || s <= 0) return e;
        return e * std::sin(d / s * std::numbers::pi_v<float> / 2);
    }
    const float A = std::max(0.0f, -(k0 + s));
    const float B = k1 + s > 1 ? 2 - (k1 + s) : 1.0f;
    const float lo = std::max(0.0f, k0 + s), hi = std::min(1.0f, k1 + s);
    const float u = 1 - d;
    if (d < lo) return 3 * A * d * d * u + B * d * d * d;
    if (d <= hi) return 3 * A * u * u * d + 3 * B * u * d * d + d * d * d;
    return A * u * u * u + 3 * B * u * u * d + 3 * u * d * d + d * d * d;
}

Vec3 ground_light(float angle, const LightGains& gains) {
    const LightKey k = light_key_at(kLightKeys, angle).value_or(kLightKeys[3]);
    const float theta = theta_of(angle / 360.0f);
    const float s = std::sin(theta);
    const float L = clamp01(light_curve(clamp01(s), s, k.k0, k.k1));
    const Vec3 sun = scaled(k.map_sun, gains.sun_factor * gains.gain);
    const Vec3 sky = scaled(k.map_sky, gains.sun_factor);
    const float b = clamp01(0.5f * k.brightness), r = k.ratio;
    Vec3 out{};
    for (int c = 0; c < 3; ++c) {
        float v = r < 0 ? (1 + r * L) * sky[c] - r * L * sun[c] : (2 - r) * sky[c] + r * L * sun[c];
        v = clamp01(b * v);
        out[c] = std::pow(std::min(2 * v, gains.map_cap), gains.exponent / 2.2f);
    }
    return out;
}

Vec3 ground_light_for(float angle, LightModel model) {
    return ground_light(angle, light_gains(angle, model));
}

float ground_tone_ratio(float angle) {
    auto luminance = [](Vec3 c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; };
    const float o = luminance(ground_light(angle, LightGains{1, 1, 2, 2.2f}));
    const float m = luminance(ground_light_for(angle, LightModel::Modern));
    if (!(m > 0)) return 1;
    return std::min(std::max(o / m, 0.05f), 1.0f);
}

float GroundTone::frame_word(double sky_angle) {
    return ground_tone_ratio(static_cast<float>(sky_angle));
}

void set_ground_tone_override(std::int8_t value) {
    g_ground_tone_override = value;
}
std::int8_t ground_tone_override() {
    return g_ground_tone_override;
}
std::uint8_t ground_tone() {
    const std::int8_t o = g_ground_tone_override;
    if (o != -1) return o == 1 || o == 2 ? static_cast<std::uint8_t>(o) : 0;
    const auto t = tn::int_value(tn::light::ground_tone);
    return t == 1 || t == 2 ? static_cast<std::uint8_t>(t) : 0;
}

std::array<float, 4> bounce_light(const DayLight& light) {
    if (!render::bounce() || classic_switches().light || model_in_force() != LightModel::Modern ||
        !light.has_angle)
        return {0, 0, 0, 0};
    const float g = tn::value(tn::light::ground_albedo);
    std::array<float, 4> out{};
    for (int c = 0; c < 3; ++c) out[c] = g * (0.6f * light.map_sun[c] + 0.4f * light.map_sky[c]);
    out[3] = tn::value(tn::light::bounce);
    return out;
}

bool is_night(float day_fraction) {
    return cycle_value(day_fraction) >= 0.5f;
}

std::array<std::uint8_t, 3> lighting_switch() {
    auto value = switch_text::text("HALVENDOR_LIGHTING");
    if (!value) return {0, 0, 0};
    std::string word(switch_text::trim(*value));
    for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (word != "new" && word != "modern") return {0, 0, 0};
    const std::uint8_t bounce = switch_text::on_unless_zero("HALVENDOR_BOUNCE") ? 1 : 0;
    return {bounce, 1, 1};
}

LightModel model_in_force() {
    if (classic_switches().light) return LightModel::Unscaled;
    switch (lighting_mode()) {
        case 0:
            return LightModel::Classic;
        case 1:
            return LightModel::Modern;
        default:
            return light_environment()[2] ? LightModel::Modern : LightModel::Classic;
    }
}

}  // namespace lighting

DayLight DayLight::blend(const DayLight& a, const DayLight& b, float t) {
    DayLight out = b;
    out.ambient = lerp3(a.ambient, b.ambient, t);
    out.directed = lerp3(a.directed, b.directed, t);
    out.map_sun = lerp3(a.map_sun, b.map_sun, t);
    out.map_sky = lerp3(a.map_sky, b.map_sky, t);
    out.map_ratio = lerp(a.map_ratio, b.map_ratio, t);
    out.map_brightness = lerp(a.map_brightness, b.map_brightness, t);
    out.fog_colour = lerp3(a.fog_colour, b.fog_colour, t);
    out.sky_sun = lerp3(a.sky_sun, b.sky_sun, t);
    out.sky_moon = lerp3(a.sky_moon, b.sky_moon, t);
    out.horizon_fog = lerpn(a.horizon_fog, b.horizon_fog, t);
    out.sun_disc = lerpn(a.sun_disc, b.sun_disc, t);
    out.stars = lerp(a.stars, b.stars, t);
    out.layer_sun = lerp3(a.layer_sun, b.layer_sun, t);
    out.layer_moon = lerp3(a.layer_moon, b.layer_moon, t);
    out.last = lerp(a.last, b.last, t);
    if (a.has_fog && b.has_fog) {
        out.fog_curve = lerpn(a.fog_curve, b.fog_curve, t);
        out.fog_far = lerp(a.fog_far, b.fog_far, t);
    }
    return out;
}

std::array<std::uint8_t, 3> light_environment() {
    static const auto v = lighting::lighting_switch();
    return v;
}

ClassicSwitches classic_switches() {
    static const ClassicSwitches v = [] {
        ClassicSwitches s;
        auto value = switch_text::text("HALVENDOR_CLASSIC");
        if (!value) return s;
        std::string word;
        auto flush = [&] {
            for (char& c : word)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            const auto w = switch_text::trim(word);
            if (w == "water") s.water = true;
            if (w == "sky") s.sky = true;
            if (w == "light" || w == "lighting") s.light = true;
            if (w == "all" || w == "original") s.water = s.sky = s.light = true;
            word.clear();
        };
        for (char c : *value) {
            if (c == ' ' || c == '\t' || c == ',' || c == ';')
                flush();
            else
                word += c;
        }
        flush();
        return s;
    }();
    return v;
}

std::uint8_t set_lighting_mode(std::uint8_t mode) {
    g_lighting_mode = mode;
    return mode;
}
std::uint8_t lighting_mode() {
    const std::uint8_t m = g_lighting_mode;
    return m <= 2 ? m : 2;
}

}  // namespace ks::render
