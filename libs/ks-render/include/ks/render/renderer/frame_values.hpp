// The values a world frame settles before it draws: the clock, the aspect ratio, the camera
// distance, the fog distance and the far plane it limits, the frame camera's view basis, the sun
// box, and the members of the frame block that follow from them.
#pragma once

#include <cstdint>
#include <limits>

#include "ks/render/math/math.hpp"
#include "ks/render/pipelines/shaders.hpp"
#include "ks/render/scene/scene.hpp"
#include "ks/render/weather/weather.hpp"

namespace ks::render {

// The caller's per-frame overrides (each counts only when its switch or flag is set and its
// value is finite; the fog distance must not be negative, the other two must be above 0).
struct FrameOverrides {
    std::uint32_t fixed_clock = 0;
    float clock_seconds = 0;
    std::uint8_t fog_distance_set = 0;
    float fog_distance = 0;
    std::uint8_t shadow_softness_set = 0;
    float shadow_softness = 0;
    std::uint32_t shadow_box_set = 0;
    float shadow_box_distance = 0;
};

struct FrameView {
    float clock = 0;                                       // seconds
    float aspect = 1;                                      // width / height, 1 for a height of 0
    float camera_distance = 45;                            // D0: |target - eye|, 45 when not above 5
    float fog_distance = 0;                                // Df
    float reach = std::numeric_limits<float>::infinity();  // R, infinite when the fog is off
    Camera camera;                                         // the caller's camera, its far plane limited by R
    Mat4 view_proj{};
    Vec3 forward{0, 0, 1}, right{}, up{};
    float tan_half_fov = 0;
    float camera_fade = 0.9f;  // 0.9 near, 0.75 far
    float box_distance = 45;   // D
    float box_radius = 80;
    Vec3 box_focus{};
};

// The fog's far reach for the light record's fog curve (a, b, c, d, e) and fog distance Df:
// Df + min(3000, max(max(a, 1), end)); a first value above 3000 gives Df + 3000.
float fog_reach(const std::array<float, 5>& fog, float fog_distance);

// Settles the frame's view values for a camera, the light record (fog), the overrides, the
// seconds since the renderer was made and the frame size.
FrameView settle_frame_view(const Camera& camera, const SceneLight& light, const FrameOverrides& overrides,
                            float seconds_since_created, std::uint32_t width, std::uint32_t height);

// Fills the frame block members that follow from the view, the light record and the process-wide
// switches read so far (camera, eye, light rows, exponents, fog, exposure, post); `lit` is
// whether the renderer holds a light record, `shadows` whether the frame draws shadows.
void fill_frame_block(FrameBlock& block, const FrameView& view, const SceneLight& light, bool lit,
                      bool shadows, std::uint32_t width, std::uint32_t height);

// What the frame block reads of the terrain: cells a side, cells per texture repeat, whether it
// has a light map, its two terrain values (base repeats, far fade).
struct FrameTerrain {
    float side = 1;
    float repeat_size = 1;
    bool light_map = false;
    std::array<float, 2> values{1.0f, 1000000.0f};
};

// Fills the members that follow from the terrain, the shadow map, the sky and the classic
// switches: `terrain`, `terrain2` (x, z), `ground` (y, z, w), `cloud_sun`, `cloud_moon`, the
// classic flags with the atmosphere angle, and the object shadow strength in `reflection`.
void fill_frame_surface(FrameBlock& block, const FrameTerrain& terrain, std::uint32_t shadow_side,
                        const SceneLight& light, bool lit);

// The ground tone word of a frame (`sky_layer.w`): in a lit frame of the Modern light, ground tone
// 0 gives 0, 1 gives -1 and 2 the tone word of the sky angle (0 when the sky has no angle); 0 in
// any other frame.
float ground_tone_word(const SceneLight& light, bool lit);

// The light of the last prepared frame whose sky has an angle, kept process-wide for tools and
// reports: the angle in degrees, the map's sun and sky colours and their two extra values, the
// ambient and directed colours, the map cap, the ground tone word and the light kind (1 Modern,
// 2 Classic in a lit frame, 0 without a light record).
struct LightSnapshot {
    float sky_angle = 0;
    Vec3 map_sun{};
    Vec3 map_sky{};
    float map_sun_w = 0;
    float map_sky_w = 0;
    Vec3 ambient{};
    Vec3 directed{};
    float map_cap = 0;
    float ground_tone = 0;
    std::uint8_t light_kind = 0;
    friend bool operator==(const LightSnapshot&, const LightSnapshot&) = default;
};

// Stores the snapshot of this frame's light when its sky is of the angle kind; else keeps the
// stored one. Both take the snapshot's own lock.
void store_light_snapshot(const SceneLight& light, bool has_light);
LightSnapshot light_snapshot();

// Fills the members that follow from the light model in force and the sun on the screen: the
// unlit water's day light `terrain2.w` (the current light's brightness over the 9:10 light's,
// 0.2..1; 1 when unlit), the cut-out outline `fog_b.z`, and the glare point `shafts` (a sky frame
// looking towards the sun, HALVENDOR_GODRAYS on).
void fill_frame_look(FrameBlock& block, const FrameView& view, const SceneLight& light, bool lit);

// Fills the members that follow from the weather state in a sky frame (else they stay 0): the
// cloud drift, the cloud shadow (unless the classic sky is on), the cloud deck (cover, size,
// threshold, on), the wind (direction, sway strength (speed - 2) / 12 within 0..1, speed) and
// `wind_gust` (gust, foliage coupling, ground wetness with the precipitation switch on),
// `weather` (rain, snow and the water's darkening with the precipitation switch on; the snow
// cover), and the Modern light's bounce term from the light record's landscape colours with its
// switch in `sky_layer.z`. Outside sky frames the wind and its gust come from `wind::current`.
void fill_frame_weather(FrameBlock& block, const Weather& weather, const WeatherLook& look,
                        const SceneLight& light, bool sky_frame, bool precipitation);

// The mirror copy of a frame block: the mirror's view-projection and eye, no glare, and the
// water plane's height with the mirror flag in `reflection`.
struct MirrorView;
FrameBlock mirror_block(const FrameBlock& block, const MirrorView& mirror);

// The clear colour of the world passes: the fog colour raised to 2.2 when the frame has sky
// parameters, else (0.05, 0.06, 0.09); alpha 1.
std::array<double, 4> frame_clear_colour(bool sky_params, Vec4 fog_colour);

}  // namespace ks::render
