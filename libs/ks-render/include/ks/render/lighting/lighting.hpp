// Day light and the light environment: a time of day turned into the world's light (sun angle
// and direction, object and landscape light, fog, sky colours, sun disc, stars, cloud colours)
// by interpolating two keyframe tables indexed by the sun's angle and scaling the result by the
// light model in force (Classic, Modern, Unscaled); the Modern light's bounce term, the ground
// brightness probes, the lighting switches, and the terrain light maps (light_maps.hpp).
//
// Everything is a pure function of its inputs and of process-wide switches; the reentrant
// functions run on the render thread, the scene-build worker and the event-loop thread. The
// process-wide bytes (lighting override, ground tone override) may be written by one thread
// and read by another; a reader sees the old or the new value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "ks/render/math/math.hpp"

namespace ks::render {

enum class LightModel : std::uint8_t { Classic = 0, Modern = 1, Unscaled = 2 };

// One key of the light table: 21 f32. Colours 0..255.
struct LightKey {
    float k0, k1;  // the light map's response curve
    float angle;   // sun angle in degrees: 0 sunrise, 90 noon, 180 sunset, 270 midnight
    float brightness;
    float softness;  // penumbra of the light map, in cells
    float ratio;     // the landscape's sun/sky mix
    std::array<float, 3> map_sun, map_sky, ambient, directed, fog;
};
static_assert(sizeof(LightKey) == 21 * 4);

// One key of the sky table: 26 f32.
struct SkyKey {
    std::array<float, 4> sun_disc;
    float horizon_fog_height, horizon_fog_density;
    float angle;
    std::array<float, 3> sky_sun, sky_moon;
    std::array<float, 5> fog;  // a, b, c, d, e: the distance fog curve
    float stars;
    std::array<float, 3> layer_sun, layer_moon;
    float last;
};
static_assert(sizeof(SkyKey) == 26 * 4);

// The light map's sun: the key's curve, the sun's height sin θ and x component cos θ, softness.
struct LightMapSun {
    float k0 = 0, k1 = 0, sin_theta = 0, cos_theta = 0, softness = 0;
};

struct LightGains {
    float sun_factor = 1;  // P0
    float gain = 1;        // P1
    float map_cap = 2;
    float exponent = 2.2f;
};

struct DayLight {
    std::uint32_t has_angle = 0;
    float sun_angle = 0;
    std::uint32_t has_fog = 0;
    std::array<float, 4> fog_curve{};
    float fog_far = 0;
    Vec3 sun_dir{};
    Vec3 ambient{}, directed{}, map_sun{}, map_sky{};
    float map_ratio = 0;
    float map_brightness = 0;
    Vec3 fog_colour{}, sky_sun{}, sky_moon{};
    std::array<float, 2> horizon_fog{};
    std::array<float, 4> sun_disc{};
    float stars = 0;
    Vec3 layer_sun{}, layer_moon{};
    float last = 0;
    std::uint8_t casts_shadows = 1;
    std::uint8_t night = 0;
    std::uint8_t modern = 0;
    LightMapSun map_light;

    // The blended light environment: b's record with the colours, the landscape values and the
    // sky fields lerped from a; the fog curve only when both have one; angle, direction and the
    // flags stay b's.
    static DayLight blend(const DayLight& a, const DayLight& b, float t);
};

namespace lighting {

// The ten built-in keys of each table, ordered by angle; key 3 (noon) is the fallback.
std::span<const LightKey> builtin_light_keys();
std::span<const SkyKey> builtin_sky_keys();

// The sun angle A = 360 w of a day fraction (not finite counts as midnight), and w itself.
float cycle_value(float day_fraction);
float sun_angle(float day_fraction);
// 0 up to 180 degrees, ramps to 1 by 190, 1 to 350, ramps back to 0 at 360.
float night_factor(float angle);

// The key interpolated at the angle (wrapped into [0, 360)); none for an empty table.
std::optional<LightKey> light_key_at(std::span<const LightKey> keys, float angle);
std::optional<SkyKey> sky_key_at(std::span<const SkyKey> keys, float angle);

LightGains light_gains(float angle, LightModel model);
DayLight day_light(std::span<const LightKey> light_keys, std::span<const SkyKey> sky_keys, float day_fraction,
                   LightModel model);

// The light map's sun for a sun angle in degrees: the key's curve and softness at the angle, the
// sun's height and x component as `day_light` gives them for that angle's hour.
LightMapSun map_sun_at(std::span<const LightKey> keys, float angle);

// The light curve C(d, s, k0, k1): the lit share d shaped by the sun's height s.
float light_curve(float d, float s, float k0, float k1);
// Flat sunlit ground's brightness (r, g, b) from the built-in keys.
Vec3 ground_light(float angle, const LightGains& gains);
Vec3 ground_light_for(float angle, LightModel model);
// Luminance of the classic ground over the Modern ground, clamped to 0.05..1 (1 when the Modern
// ground is black).
float ground_tone_ratio(float angle);
// The scenario's override of the tuning choice ground_tone; -1 clears it.
void set_ground_tone_override(std::int8_t value);
std::int8_t ground_tone_override();
// The ground tone in force: the override when set (1 and 2 select those, anything else 0),
// else the tuning choice.
std::uint8_t ground_tone();
// The word the frame hands the shaders for ground tone 2: the ground tone ratio of the sky angle.
struct GroundTone {
    static float frame_word(double sky_angle);
};

// The Modern light's bounce row (rgb, strength); zero unless HALVENDOR_BOUNCE is on, the classic
// switch set has no light flag, the model in force is Modern and the record has an angle.
std::array<float, 4> bounce_light(const DayLight& light);
bool is_night(float day_fraction);

// (bounce, modern, modern) from HALVENDOR_LIGHTING ("new" or "modern", trimmed, any ASCII case)
// and HALVENDOR_BOUNCE (on unless exactly "0"); read now.
std::array<std::uint8_t, 3> lighting_switch();
// The light model in force: Unscaled with the classic light flag, else the lighting override,
// which follows HALVENDOR_LIGHTING by default.
LightModel model_in_force();

}  // namespace lighting

// lighting_switch() read once per process and kept.
std::array<std::uint8_t, 3> light_environment();

// HALVENDOR_CLASSIC read once: words split at blanks, commas and semicolons, lower-cased.
struct ClassicSwitches {
    bool water = false;
    bool sky = false;
    bool light = false;
};
ClassicSwitches classic_switches();
// The lighting override: 0 classic, 1 modern, 2 follow the switch (the value at start).
std::uint8_t set_lighting_mode(std::uint8_t mode);
std::uint8_t lighting_mode();

}  // namespace ks::render
