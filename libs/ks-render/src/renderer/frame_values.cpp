// The frame's settled values and the frame block members they fill.
#include "ks/render/renderer/frame_values.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "ks/game/world/tuning.hpp"
#include "ks/game/world/tuning_entries.hpp"
#include "ks/render/lighting/lighting.hpp"
#include "ks/render/renderer/renderer.hpp"
#include "ks/render/sky/glare.hpp"
#include "ks/render/switches/switches.hpp"

namespace ks::render {

namespace {

bool finite(float v) {
    return std::isfinite(v);
}

}  // namespace

float fog_reach(const std::array<float, 5>& fog, float fog_distance) {
    const float a = fog[0], b = fog[1], c = fog[2], d = fog[3], e = fog[4];
    float end = 0;
    if (c > e)
        end = d + std::max(e, 0.0f) * (d - b) / (c - e);
    else
        end = e > 0 ? 3000.0f : d;
    // min after max: a first value above 3000 is held at 3000 rather than inverting the bounds.
    return fog_distance + std::min(3000.0f, std::max(std::max(a, 1.0f), end));
}

FrameView settle_frame_view(const Camera& camera, const SceneLight& light, const FrameOverrides& o,
                            float seconds_since_created, std::uint32_t width, std::uint32_t height) {
    FrameView v;
    v.clock = o.fixed_clock == 1 && finite(o.clock_seconds) ? o.clock_seconds : seconds_since_created;
    v.aspect = height == 0 ? 1.0f : static_cast<float>(width) / static_cast<float>(height);
    const float d = length(camera.target - camera.eye);
    v.camera_distance = d > 5 ? d : 45.0f;
    if (light.fog_switch & 1) {
        v.fog_distance = o.fog_distance_set && finite(o.fog_distance) && o.fog_distance >= 0
                             ? o.fog_distance
                             : v.camera_distance;
        v.reach = fog_reach(light.fog, v.fog_distance);
    }
    v.camera = camera;
    if (std::isfinite(v.reach))
        v.camera.far = std::max(camera.near * 4, std::min(camera.far, v.reach * 1.02f));
    v.view_proj = camera_view_projection(v.camera, v.aspect);
    v.forward = normalise_or(camera.target - camera.eye, {0, 0, 1});
    v.right = normalise_or(cross(camera.up, v.forward), {0, 0, 0});
    v.up = cross(v.forward, v.right);
    v.tan_half_fov = std::tan(camera.fov_y_degrees * 3.1415927f / 180.0f * 0.5f);
    const float d0 = v.camera_distance;
    v.camera_fade = d0 <= 10 ? 0.9f : d0 >= 50 ? 0.75f : 0.9f + (d0 - 10) / -40.0f * 0.14999998f;
    v.box_distance =
        shadow_zoom() && o.shadow_box_set == 1 && finite(o.shadow_box_distance) && o.shadow_box_distance > 0
            ? o.shadow_box_distance
            : d0;
    v.box_radius = 8 * std::ceil(std::min(std::max(1.6f * v.box_distance, 25.0f), 200.0f) * 0.125f) + 8;
    v.box_focus = camera.eye + normalise_or(camera.target - camera.eye, {0, 1, 0}) * v.box_distance;
    return v;
}

void fill_frame_block(FrameBlock& block, const FrameView& view, const SceneLight& light, bool lit,
                      bool shadows, std::uint32_t width, std::uint32_t height) {
    const auto& L = light.values;
    const bool modern = light.modern == 1;
    const bool classic_light = classic_switches().light;
    block.view_proj = view.view_proj;
    const Vec3 sun = lit ? normalise_or({L[0], L[1], L[2]}, {0, 1, 0}) : Vec3{0, 1, 0};
    block.sun_dir = {sun[0], sun[1], sun[2], shadows ? 1.0f : 0.0f};
    float ambient_w = 1, directed_w = 1;
    if (lit) {
        ambient_w = modern ? game::tuning::value(game::tuning::light::exponent) : 2.2f;
        directed_w = modern ? 1.0f : (classic_light ? 2.0f : 1.3f);
    }
    block.ambient = {L[3], L[4], L[5], ambient_w};
    block.directed = {L[6], L[7], L[8], directed_w};
    block.terrain2[1] = 0.35f;
    if (!lit) block.terrain2[3] = 1.0f;  // the unlit water's day light in an unlit frame
    block.map_sun = {L[9], L[10], L[11], L[15]};
    block.map_sky = {L[12], L[13], L[14], L[16]};
    block.eye = {view.camera.eye[0], view.camera.eye[1], view.camera.eye[2], std::fmod(view.clock, 3600.0f)};
    const bool fog = (light.fog_switch & 1) != 0;
    block.fog_colour = {L[17], L[18], L[19], fog ? 1.0f : 0.0f};
    if (fog) {
        const float df = view.fog_distance;
        const auto& f = light.fog;
        block.fog_a = {f[0] + df, f[1] + df, f[2], f[3] + df};
        block.fog_b[0] = f[4];
    } else {
        block.fog_a = {};
        block.fog_b[0] = 0;
    }
    block.fog_b[1] = 1.0f;
    block.sky_sun = {L[20], L[21], L[22], L[26]};
    block.sky_moon = {L[23], L[24], L[25], L[27]};
    block.sun_colour = {L[28], L[29], L[30], L[31]};
    block.sky_misc = {L[32], light.night ? 1.0f : 0.0f, view.tan_half_fov * view.aspect, view.tan_half_fov};
    block.cam_right = {view.right[0], view.right[1], view.right[2], view.camera_fade};
    // The ground's texture gradient scale: 1 until the ground switches say otherwise.
    block.cam_up = {view.up[0], view.up[1], view.up[2], 1.0f};
    block.cam_forward = {view.forward[0], view.forward[1], view.forward[2], view.camera_distance};
    if (modern)
        block.exposure = {game::tuning::value(game::tuning::light::map_cap),
                          game::tuning::value(game::tuning::light::object_cap), 1.15f, 1.3f};
    else
        block.exposure = {2.0f, 1.0f, 1.0f, 1.0f};
    block.post = ao_enabled() ? Vec4{1.0f, 1.0f / static_cast<float>(std::max(width, 1u)),
                                     1.0f / static_cast<float>(std::max(height, 1u)), 0.8f}
                              : Vec4{};
}

void fill_frame_weather(FrameBlock& block, const Weather& weather, const WeatherLook& look,
                        const SceneLight& light, bool sky_frame, bool precipitation) {
    block.drift = block.cloud_shadow = block.cloud_deck = block.wind = block.wind_gust = block.weather =
        block.bounce = Vec4{};
    block.sky_layer[2] = 0;
    if (!sky_frame) {
        // Outside sky frames the wind is the imposed one, else a north wind of 6 units a second.
        const wind::FrameWind w = wind::current(-4.371139e-8f, 1.0f, 6.0f);
        block.wind = {w.direction_x, w.direction_z, w.strength, w.speed};
        block.wind_gust[0] = w.gust;
        return;
    }
    block.drift = {weather.cloud_drift[0], weather.cloud_drift[1], 0, 0};
    if (!classic_switches().sky) block.cloud_shadow = {0.006993007f, 140.0f, weather.cloud_shadow * 0.5f, 1.0f};
    const float cover = std::clamp(look.deck / 100.0f, 0.0f, 1.0f);
    block.cloud_deck = {cover, look.deck_height, std::clamp(0.86f - cover, 0.7f, 0.85f), 1.0f};
    const float speed = look.wind_speed_positive;
    block.wind = {look.wind_vector[0], look.wind_vector[1], std::clamp((speed - 2) / 12, 0.0f, 1.0f), speed};
    // The fourth member (rain-marked ground under the weather maps) waits for the weather maps.
    block.wind_gust = {weather.gust, weather.foliage_coupling ? 1.0f : 0.0f,
                       precipitation ? weather.ground_wetness : 0.0f, 0.0f};
    if (precipitation) {
        block.weather[0] = look.rain;
        block.weather[1] = look.snow;
        block.weather[2] = weather.water_darkening;
    }
    block.weather[3] = look.snow_cover;
    DayLight sky;
    sky.has_angle = light.sky_kind == 1 ? 1 : 0;
    const auto& L = light.values;
    sky.map_sun = {L[9], L[10], L[11]};
    sky.map_sky = {L[12], L[13], L[14]};
    const auto bounce = lighting::bounce_light(sky);
    block.bounce = {bounce[0], bounce[1], bounce[2], bounce[3]};
    block.sky_layer[2] = bounce[3] > 0 ? 1.0f : 0.0f;
}

void fill_frame_surface(FrameBlock& block, const FrameTerrain& t, std::uint32_t shadow_side,
                        const SceneLight& light, bool lit) {
    const auto& L = light.values;
    const bool modern = light.modern == 1;
    const bool sky = lit && light.sky_kind != 0;
    const ClassicSwitches classic = classic_switches();
    block.terrain = {t.side, t.repeat_size, t.light_map ? 1.0f : 0.0f,
                     1.0f / static_cast<float>(std::max(shadow_side, 1u))};
    block.terrain2[0] = t.values[0];
    const float strength = modern ? game::tuning::value(game::tuning::light::shadow_strength) : 0.85f;
    block.terrain2[2] = std::min(strength, 1.0f);
    // The ground's slope band when the scene sets none.
    block.ground[1] = 0.55f;
    block.ground[2] = 0.75f;
    block.ground[3] = t.values[1];
    block.cloud_sun = {L[33], L[34], L[35], sky ? 1.0f : 0.0f};
    block.cloud_moon = {L[36], L[37], L[38], sky ? 1.0f : 0.0f};
    block.classic = {classic.water ? 1.0f : 0.0f, classic.sky && sky ? 1.0f : 0.0f,
                     classic.light && lit ? 1.0f : 0.0f,
                     light.sky_kind == 1 ? light.sky_angle * 0.017453292f : 1.5707964f};
    block.reflection[2] = std::min(light.night ? 0.328f : 0.82f, 1.0f);
    block.sky_layer[3] = ground_tone_word(light, lit);
}

float ground_tone_word(const SceneLight& light, bool lit) {
    if (!lit || light.modern != 1) return 0;
    switch (lighting::ground_tone()) {
        case 1:
            return -1.0f;
        case 2:
            return light.sky_kind == 1 ? lighting::GroundTone::frame_word(light.sky_angle) : 0.0f;
        default:
            return 0;
    }
}

namespace {
std::mutex g_snapshot_mutex;
LightSnapshot g_snapshot;
}  // namespace

void store_light_snapshot(const SceneLight& light, bool has_light) {
    if (light.sky_kind != 1) return;
    const auto& L = light.values;
    const bool modern = light.modern == 1;
    LightSnapshot s;
    s.sky_angle = light.sky_angle;
    s.map_sun = {L[9], L[10], L[11]};
    s.map_sky = {L[12], L[13], L[14]};
    s.map_sun_w = L[15];
    s.map_sky_w = L[16];
    s.ambient = {L[3], L[4], L[5]};
    s.directed = {L[6], L[7], L[8]};
    s.map_cap = modern ? game::tuning::value(game::tuning::light::map_cap) : 2.0f;
    s.ground_tone = ground_tone_word(light, has_light);
    s.light_kind = !has_light ? 0 : modern ? 1 : 2;
    std::lock_guard lock(g_snapshot_mutex);
    g_snapshot = s;
}

LightSnapshot light_snapshot() {
    std::lock_guard lock(g_snapshot_mutex);
    return g_snapshot;
}

void fill_frame_look(FrameBlock& block, const FrameView& view, const SceneLight& light, bool lit) {
    const auto& L = light.values;
    const LightModel model = lighting::model_in_force();
    if (lit) {
        auto brightness = [](Vec3 ambient, float sun_y, Vec3 directed) {
            float sum = 0;
            for (int c = 0; c < 3; ++c) sum += ambient[c] + std::max(sun_y, 0.0f) * directed[c];
            return sum / 3;
        };
        const DayLight reference = lighting::day_light(lighting::builtin_light_keys(),
                                                       lighting::builtin_sky_keys(), 0.3819444f, model);
        const float now = brightness({L[3], L[4], L[5]}, L[1], {L[6], L[7], L[8]});
        const float then = brightness(reference.ambient, reference.sun_dir[1], reference.directed);
        block.terrain2[3] = std::clamp(now / std::max(then, 0.001f), 0.2f, 1.0f);
    } else {
        block.terrain2[3] = 1.0f;
    }
    block.fog_b[2] =
        cutout_edge() ? (!classic_switches().light && model == LightModel::Modern ? 2.0f : 1.0f) : 0.0f;
    block.shafts = {};
    if (lit && light.sky_kind != 0 && godrays()) {
        const Vec3 sun = normalise_or({L[0], L[1], L[2]}, {0, 0, 0});
        if (auto point = glare::sun_screen_point(view.view_proj, view.camera.eye, sun);
            point && dot(view.forward, sun) >= 0.5f)
            block.shafts = {(*point)[0], (*point)[1], 1, 1};
    }
}

FrameBlock mirror_block(const FrameBlock& block, const MirrorView& mirror) {
    FrameBlock copy = block;
    copy.view_proj = mirror.view_proj;
    copy.eye = {mirror.eye[0], mirror.eye[1], mirror.eye[2], block.eye[3]};
    copy.shafts = {};
    copy.reflection[0] = mirror.water_in_view ? mirror.plane : 0.0f;
    copy.reflection[1] = 1.0f;
    return copy;
}

std::array<double, 4> frame_clear_colour(bool sky_params, Vec4 fog) {
    if (!sky_params) return {0.05, 0.06, 0.09, 1.0};
    auto channel = [](float v) { return std::pow(static_cast<double>(v), 2.2); };
    return {channel(fog[0]), channel(fog[1]), channel(fog[2]), 1.0};
}

}  // namespace ks::render
