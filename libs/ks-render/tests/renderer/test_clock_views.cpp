// The simulation clock, the time-of-day rules, the mirror and sun views, the mirror copy of the
// frame block and the clear colour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ks/render/lighting/lighting.hpp"
#include "ks/render/renderer/clock.hpp"
#include "ks/render/renderer/frame_values.hpp"
#include "ks/render/renderer/renderer.hpp"

namespace ks::render {
namespace {

struct Counted {
    int weather = 0;
    int wet = 0;
    ClockSteps steps(bool maps) {
        return {[this](float) { ++weather; }, [this](float) { ++wet; }, maps, {}};
    }
};

TEST(Clock, CatchUpReplaysShortGapsTickByTick) {
    Counted c;
    ClockState s;
    start_clock(s, 0, c.steps(false));
    start_clock(s, 5, c.steps(false));
    EXPECT_EQ(c.weather, 1) << "the clock starts once";
    advance_clock(s, 1000, false, c.steps(false));
    EXPECT_EQ(c.weather, 1 + 999 + 1);
    EXPECT_FLOAT_EQ(s.seconds, 100.0f);
    // 1,300 ticks: too long without the long catch-up, replayed with it.
    advance_clock(s, 2300, false, c.steps(false));
    EXPECT_EQ(c.weather, 1002);
    advance_clock(s, 3600, true, c.steps(false));
    EXPECT_EQ(c.weather, 1002 + 1299 + 1);
    // A target below the last tick sets the clock back without a replay.
    advance_clock(s, 10, false, c.steps(false));
    EXPECT_EQ(c.weather, 2303);
    EXPECT_FLOAT_EQ(s.seconds, 1.0f);
}

TEST(Clock, WetTimeSkipsLongGapsAndHoldsFourSteps) {
    Counted c;
    ClockState s;
    start_clock(s, 100, c.steps(true));
    advance_clock(s, 1400, false, c.steps(true));
    EXPECT_EQ(c.wet, 0) << "130 s is above 120 s: no wet time";
    EXPECT_EQ(s.wet_time, 0.0f);
    advance_clock(s, 1400, false, c.steps(true));
    EXPECT_EQ(c.wet, 0) << "the same tick adds nothing";
    // A last time off the tick grid jumps: 100 s of wet time become four steps at most.
    s.weather_last = 140.05f;
    advance_clock(s, 2400, false, c.steps(true));
    EXPECT_EQ(c.wet, 4);
    EXPECT_TRUE(s.weather_maps_changed);
}

TEST(TimeOfDay, BakeTestHeldSunDayValueAndBlend) {
    EXPECT_TRUE(light_map_bake_due(false, 0, 0));
    EXPECT_FALSE(light_map_bake_due(true, 10, 10 + 359.97f)) << "359.97 degrees count as 0.03";
    EXPECT_FALSE(light_map_bake_due(true, 0, 0.04f));
    EXPECT_TRUE(light_map_bake_due(true, 0, 0.06f));
    EXPECT_TRUE(light_map_bake_due(true, 350, 10));

    DayState d;
    settle_day(d, 0.25f, {0, 1, 0});
    EXPECT_EQ(d.day_fraction, 0.25f);
    settle_day(d, 0.25f + 5e-5f, {0, 1, 0.0001f});
    EXPECT_EQ(d.day_fraction, 0.25f) << "less than six seconds of a day";
    EXPECT_EQ(*d.held_sun, (Vec3{0, 1, 0})) << "a sun within 0.01 degrees stays";
    settle_day(d, 1.5f, {1, 0, 0});
    EXPECT_EQ(d.day_fraction, 0.5f);
    EXPECT_EQ(*d.held_sun, (Vec3{1, 0, 0}));

    EXPECT_EQ(weather_blend(2, 2, 0, false), 1.0f);
    EXPECT_FLOAT_EQ(weather_blend(1, 2, 6, false), 0.5f);
    EXPECT_FLOAT_EQ(weather_blend(1, 2, 3, false), 0.15625f);
    EXPECT_FLOAT_EQ(weather_blend(1, 2, 3, true), 0.1f);
}

TEST(Views, MirroredCameraAndSunFloor) {
    Camera c;
    c.eye = {3, 10, 4};
    c.target = {3, 0, 20};
    const MirrorView m = mirror_camera(c, 1.5f, 2.58f, 1.15f);
    EXPECT_NEAR(m.eye[1], -4.84f, 1e-5f);
    EXPECT_EQ(m.eye[0], 3.0f);
    EXPECT_EQ(m.eye[2], 4.0f);
    // Looking straight up no ray goes down: the depth row stays the projection's.
    c.target = {3, 20, 4};
    c.up = {0, 0, 1};
    const MirrorView up = mirror_camera(c, 1, 2.58f, 1.15f);
    EXPECT_NE(up.view_proj[6], 0.999f / 1.0f);

    const float five = 5.0f / 57.29578f;
    const SunShadowView low = light_view_projection({std::cos(five), std::sin(five), 0}, 2, {}, 80);
    EXPECT_NEAR(low.sun_elevation, 5.0f, 1e-3f);
    EXPECT_NEAR(low.shadow_elevation, 14.7f, 0.05f);
    const SunShadowView high = light_view_projection({0, 1, 0}, 2, {}, 80);
    EXPECT_FLOAT_EQ(high.sun_elevation, 90.0f);
    EXPECT_FLOAT_EQ(high.shadow_elevation, 90.0f);
}

TEST(FrameBlock, MirrorCopyDiffersInItsFourMembersOnly) {
    FrameBlock block;
    auto* bytes = reinterpret_cast<unsigned char*>(&block);
    for (std::size_t i = 0; i < sizeof block; i += 4) {
        const float v = static_cast<float>(i % 97) + 0.5f;
        std::memcpy(bytes + i, &v, 4);
    }
    MirrorView m;
    m.water_in_view = m.valid = true;
    m.plane = 2.58f;
    m.view_proj = kIdentity;
    m.eye = {3, -4.84f, 4};
    const FrameBlock copy = mirror_block(block, m);
    EXPECT_EQ(copy.view_proj, kIdentity);
    EXPECT_EQ(copy.eye, (Vec4{3, -4.84f, 4, block.eye[3]}));
    EXPECT_EQ(copy.shafts, (Vec4{}));
    EXPECT_EQ(copy.reflection, (Vec4{2.58f, 1, block.reflection[2], block.reflection[3]}));
    FrameBlock same = copy;
    same.view_proj = block.view_proj;
    same.eye = block.eye;
    same.shafts = block.shafts;
    same.reflection = block.reflection;
    EXPECT_EQ(std::memcmp(&same, &block, sizeof block), 0);
}

TEST(FrameBlock, ClearColourAndAspectOfHeightZero) {
    EXPECT_EQ(frame_clear_colour(false, {0.5f, 0.5f, 0.5f, 1}),
              (std::array<double, 4>{0.05, 0.06, 0.09, 1.0}));
    const auto fogged = frame_clear_colour(true, {0.5f, 0.5f, 0.5f, 1});
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(fogged[k], 0.2176, 1e-4);
    EXPECT_EQ(fogged[3], 1.0);
    EXPECT_EQ(settle_frame_view(Camera{}, {}, {}, 0, 640, 0).aspect, 1.0f);
}

TEST(FrameBlock, GlareWaterLightAndOutline) {
    SceneLight light;
    light.sky_kind = 1;
    light.values = {};
    light.values[1] = 0.6f;
    light.values[2] = 0.8f;  // the sun ahead and up
    Camera c;
    c.eye = {0, 0, 0};
    c.target = {0, 0.6f, 0.8f};
    FrameBlock block;
    const FrameView towards = settle_frame_view(c, light, {}, 0, 320, 180);
    fill_frame_look(block, towards, light, true);
    EXPECT_EQ(block.shafts[3], 1.0f);
    EXPECT_NEAR(block.shafts[0], 0.5f, 1e-4f) << "the sun straight ahead is mid-screen";
    EXPECT_NEAR(block.shafts[1], 0.5f, 1e-4f);
    EXPECT_EQ(block.terrain2[3], 0.2f) << "a black light is held at a fifth of the reference";
    EXPECT_EQ(block.fog_b[2], 1.0f) << "the Classic light's outline";
    c.target = {0, 0, -1};
    fill_frame_look(block, settle_frame_view(c, light, {}, 0, 320, 180), light, true);
    EXPECT_EQ(block.shafts, (Vec4{})) << "looking away from the sun";
    fill_frame_look(block, towards, light, false);
    EXPECT_EQ(block.shafts, (Vec4{}));
    EXPECT_EQ(block.terrain2[3], 1.0f);
}

TEST(FrameBlock, WeatherMembersOnlyInASkyFrame) {
    Weather w;
    w.cloud_drift = {0.25f, -0.5f};
    w.gust = 0.4f;
    w.cloud_shadow = 0.6f;
    w.ground_wetness = 0.2f;
    w.water_darkening = 0.9f;
    w.foliage_coupling = true;
    WeatherLook look;
    look.deck = 75;
    look.deck_height = 130;
    look.wind_vector = {0.6f, 0.8f};
    look.wind_speed_positive = 8;
    look.rain = 0.75f;
    look.snow = 0.1f;
    look.snow_cover = 0.3f;
    SceneLight light;
    light.sky_kind = 1;
    FrameBlock block;
    fill_frame_weather(block, w, look, light, true, true);
    EXPECT_EQ(block.drift, (Vec4{0.25f, -0.5f, 0, 0}));
    EXPECT_EQ(block.cloud_deck[0], 0.75f);
    EXPECT_EQ(block.cloud_deck[1], 130.0f);
    EXPECT_FLOAT_EQ(block.cloud_deck[2], 0.7f) << "0.86 - 0.75 held at 0.7";
    EXPECT_EQ(block.cloud_deck[3], 1.0f);
    EXPECT_EQ(block.wind, (Vec4{0.6f, 0.8f, 0.5f, 8}));
    EXPECT_EQ(block.wind_gust, (Vec4{0.4f, 1, 0.2f, 0})) << "no weather maps: w stays 0";
    EXPECT_EQ(block.cloud_shadow, (Vec4{0.006993007f, 140, 0.3f, 1}));
    EXPECT_EQ(block.weather, (Vec4{0.75f, 0.1f, 0.9f, 0.3f}));
    fill_frame_weather(block, w, look, light, true, false);
    EXPECT_EQ(block.weather, (Vec4{0, 0, 0, 0.3f})) << "no precipitation: the snow cover alone";
    EXPECT_EQ(block.wind_gust, (Vec4{0.4f, 1, 0, 0})) << "no precipitation: no ground wetness";
    look.deck = 5;
    look.wind_speed_positive = 20;
    fill_frame_weather(block, w, look, light, true, true);
    EXPECT_FLOAT_EQ(block.cloud_deck[2], 0.81f);
    EXPECT_EQ(block.wind[2], 1.0f);
    fill_frame_weather(block, w, look, light, false, true);
    EXPECT_EQ(block.drift, Vec4{});
    EXPECT_EQ(block.cloud_deck, Vec4{});
    EXPECT_EQ(block.cloud_shadow, Vec4{});
    EXPECT_EQ(block.weather, Vec4{});
    EXPECT_EQ(block.bounce, Vec4{});
    // Outside a sky frame: the default north wind of 6 units a second, gust 0.35.
    EXPECT_EQ(block.wind, (Vec4{-4.371139e-8f, 1, 4.0f / 12, 6}));
    EXPECT_EQ(block.wind_gust, (Vec4{0.35f, 0, 0, 0}));
}

TEST(FrameBlock, WindOverrideOutsideSkyFrames) {
    struct Case {
        float speed, gust, strength, gust_out;
    };
    const Case cases[] = {{8, 0.5f, 0.5f, 0.5f}, {20, 2, 1, 1}, {1, -1, 0, 0}, {14, NAN, 1, 0.35f}};
    for (const Case& c : cases) {
        wind::set_override(wind::WindOverride{0.6f, -0.8f, c.speed, c.gust});
        FrameBlock block;
        fill_frame_weather(block, Weather{}, WeatherLook{}, SceneLight{}, false, true);
        EXPECT_EQ(block.wind, (Vec4{0.6f, -0.8f, c.strength, c.speed})) << c.speed;
        EXPECT_EQ(block.wind_gust[0], c.gust_out) << c.gust;
    }
    wind::set_override(std::nullopt);
    const wind::FrameWind plain = wind::current(1, 0, 2);
    EXPECT_EQ(plain.strength, 0.0f);
    EXPECT_EQ(plain.gust, 0.35f) << "no override";
}

TEST(TimeOfDay, DimmingMovesDirectLightIntoTheAmbient) {
    SceneLight l;
    for (std::size_t i = 0; i < l.values.size(); ++i) l.values[i] = static_cast<float>(i);
    const SceneLight before = l;
    dim_light(l, 0);
    EXPECT_EQ(l, before) << "no dimming at 0";
    dim_light(l, -1);
    EXPECT_EQ(l, before);
    dim_light(l, 1);  // k = 0.35
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(l.values[6 + i], before.values[6 + i] * 0.65f);
        EXPECT_FLOAT_EQ(l.values[3 + i], before.values[3 + i] + before.values[6 + i] * 0.175f);
        EXPECT_FLOAT_EQ(l.values[9 + i], before.values[9 + i] * 0.65f);
        EXPECT_FLOAT_EQ(l.values[12 + i], before.values[12 + i] + before.values[9 + i] * 0.175f);
    }
    EXPECT_EQ(l.values[0], before.values[0]) << "the sun direction stays";
    EXPECT_EQ(l.values[15], before.values[15]);
}

TEST(TimeOfDay, LightSetsBlendTheirValuesAndKeepTheSecondsFlags) {
    SceneLight a, b;
    a.values.fill(1);
    b.values.fill(3);
    a.fog = {10, 10, 10, 10, 10};
    b.fog = {20, 20, 20, 20, 20};
    a.sky_angle = 30;
    b.sky_angle = 90;
    b.night = 1;
    const LightSet sa = scene_light_set(a), sb = scene_light_set(b);
    EXPECT_NE(sa.map_sun.sin_theta, sb.map_sun.sin_theta) << "the map sun follows the record's angle";
    EXPECT_EQ(blend_light_sets(sa, sb, 1).record, b) << "t = 1: the current kind alone";
    const LightSet half = blend_light_sets(sa, sb, 0.5f);
    EXPECT_EQ(half.record.values[20], 2.0f);
    EXPECT_EQ(half.record.fog[4], 15.0f);
    EXPECT_EQ(half.record.sky_angle, 90.0f);
    EXPECT_EQ(half.record.night, 1);
    EXPECT_FLOAT_EQ(half.map_sun.k0, (sa.map_sun.k0 + sb.map_sun.k0) / 2);
    EXPECT_EQ(blend_light_sets(sa, sb, 0).record.values[0], 1.0f);
}

TEST(FrameBlock, GroundToneWordInModernLitFramesOnly) {
    SceneLight modern;
    modern.modern = 1;
    modern.sky_kind = 1;
    modern.sky_angle = 30;
    SceneLight no_angle = modern;
    no_angle.sky_kind = 2;
    SceneLight classic = modern;
    classic.modern = 0;
    const float ratio = lighting::GroundTone::frame_word(30.0);
    EXPECT_EQ(ratio, lighting::ground_tone_ratio(30));
    struct Case {
        std::int8_t tone;
        const SceneLight* light;
        bool lit;
        float word;
    };
    const Case cases[] = {{0, &modern, true, 0},     {1, &modern, true, -1},   {2, &modern, true, ratio},
                          {2, &no_angle, true, 0},   {1, &classic, true, 0},   {1, &modern, false, 0}};
    for (const Case& c : cases) {
        lighting::set_ground_tone_override(c.tone);
        FrameBlock block;
        fill_frame_surface(block, FrameTerrain{}, 1, *c.light, c.lit);
        EXPECT_EQ(block.sky_layer[3], c.word) << int{c.tone} << " lit " << c.lit;
    }
    lighting::set_ground_tone_override(-1);
}

TEST(FrameBlock, LightSnapshotKeepsTheLastFrameWithASkyAngle) {
    lighting::set_ground_tone_override(1);
    SceneLight l;
    for (std::size_t i = 0; i < l.values.size(); ++i) l.values[i] = static_cast<float>(i);
    l.sky_kind = 1;
    l.sky_angle = 42;
    store_light_snapshot(l, true);
    const LightSnapshot s = light_snapshot();
    EXPECT_EQ(s.sky_angle, 42.0f);
    EXPECT_EQ(s.map_sun, (Vec3{9, 10, 11}));
    EXPECT_EQ(s.map_sky, (Vec3{12, 13, 14}));
    EXPECT_EQ(s.map_sun_w, 15.0f);
    EXPECT_EQ(s.map_sky_w, 16.0f);
    EXPECT_EQ(s.ambient, (Vec3{3, 4, 5}));
    EXPECT_EQ(s.directed, (Vec3{6, 7, 8}));
    EXPECT_EQ(s.map_cap, 2.0f) << "the Classic light";
    EXPECT_EQ(s.ground_tone, 0.0f) << "no tone word in the Classic light";
    EXPECT_EQ(s.light_kind, 2);
    l.modern = 1;
    store_light_snapshot(l, true);
    EXPECT_EQ(light_snapshot().light_kind, 1);
    EXPECT_EQ(light_snapshot().ground_tone, -1.0f);
    store_light_snapshot(l, false);
    EXPECT_EQ(light_snapshot().light_kind, 0) << "no light record";
    SceneLight other = l;
    other.sky_kind = 2;
    other.sky_angle = 7;
    store_light_snapshot(other, true);
    EXPECT_EQ(light_snapshot().sky_angle, 42.0f) << "a sky without an angle keeps the stored snapshot";
    lighting::set_ground_tone_override(-1);
}

}  // namespace
}  // namespace ks::render
