#include <gtest/gtest.h>

#include <cmath>

#include "ks/assets/install/switches.hpp"
#include "ks/render/lighting/light_maps.hpp"
#include "ks/render/lighting/lighting.hpp"

namespace ks::render {
namespace {

using namespace lighting;

TEST(DayLight, HourCurve) {
    const DayLight dawn =
        day_light(builtin_light_keys(), builtin_sky_keys(), 1.0f / 6.0f, LightModel::Classic);
    EXPECT_NEAR(dawn.sun_angle, 0.0f, 1e-3f);
    EXPECT_EQ(night_factor(dawn.sun_angle), 0.0f);
    EXPECT_EQ(dawn.night, 0);
    const DayLight noon = day_light(builtin_light_keys(), builtin_sky_keys(), 0.5f, LightModel::Classic);
    EXPECT_FLOAT_EQ(noon.sun_angle, 90.0f);
    EXPECT_NEAR(noon.sun_dir[0], 0.0003f, 0.0001f);
    EXPECT_NEAR(noon.sun_dir[1], 1.0f, 1e-6f);
    EXPECT_EQ(noon.sun_dir[2], 0.0f);
    const DayLight dusk =
        day_light(builtin_light_keys(), builtin_sky_keys(), 20.0f / 24.0f, LightModel::Classic);
    EXPECT_NEAR(dusk.sun_angle, 180.0f, 1e-3f);
    EXPECT_EQ(dusk.night, 1);
    EXPECT_NEAR(sun_angle(0.0f), 270.0f, 1e-3f);
    EXPECT_NEAR(sun_angle(NAN), 270.0f, 1e-3f);
    EXPECT_NEAR(sun_angle(6.0f / 24), 14.68f, 0.01f);
    EXPECT_NEAR(sun_angle(20.727f / 24), 190.0f, 0.02f);
    EXPECT_TRUE(is_night(0.0f));
    EXPECT_FALSE(is_night(0.5f));
}

TEST(DayLight, GainsAtMidnight) {
    const LightGains classic = light_gains(270, LightModel::Classic);
    EXPECT_FLOAT_EQ(classic.sun_factor, 0.35f);
    EXPECT_EQ(classic.gain, 1.0f);
    const LightGains modern = light_gains(270, LightModel::Modern);
    EXPECT_FLOAT_EQ(modern.sun_factor, 0.5f);
    EXPECT_FLOAT_EQ(modern.gain, 2.0f);
    const LightGains unscaled = light_gains(270, LightModel::Unscaled);
    EXPECT_EQ(unscaled.sun_factor, 1.0f);
    EXPECT_EQ(unscaled.gain, 1.0f);
}

TEST(DayLight, NoonColoursPerModel) {
    const DayLight c = day_light(builtin_light_keys(), builtin_sky_keys(), 0.5f, LightModel::Classic);
    EXPECT_FLOAT_EQ(c.ambient[2], 1.2f * 190 / 255);
    EXPECT_FLOAT_EQ(c.directed[0], 1.2f * 255 / 255);
    EXPECT_FLOAT_EQ(c.directed[2], 1.2f * 190 / 255);
    const DayLight m = day_light(builtin_light_keys(), builtin_sky_keys(), 0.5f, LightModel::Modern);
    EXPECT_FLOAT_EQ(m.directed[2], 2 * c.directed[2]);
    EXPECT_FLOAT_EQ(m.map_sun[0], 2 * c.map_sun[0]);
    EXPECT_EQ(m.modern, 1);
    EXPECT_FLOAT_EQ(c.fog_curve[1], 200.0f);
    EXPECT_FLOAT_EQ(c.map_light.k0, -0.05f);
}

TEST(DayLight, EmptyAndSingleKeyTables) {
    const DayLight empty = day_light({}, {}, 0.0f, LightModel::Unscaled);
    const DayLight noon = day_light(builtin_light_keys(), builtin_sky_keys(), 0.5f, LightModel::Unscaled);
    EXPECT_EQ(empty.ambient, noon.ambient);
    EXPECT_EQ(empty.sky_sun, noon.sky_sun);
    EXPECT_EQ(empty.night, 1);
    EXPECT_NEAR(empty.sun_dir[1], 1.0f, 1e-6f);  // the moon at the top of its arc at midnight
    const LightKey one[] = {builtin_light_keys()[5]};
    const auto at = light_key_at(one, 33.0f);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->map_sun, builtin_light_keys()[5].map_sun);
    EXPECT_EQ(at->angle, 33.0f);
    EXPECT_FALSE(light_key_at({}, 10.0f));
    // Halfway between keys 2 (45) and 3 (90).
    const auto mid = light_key_at(builtin_light_keys(), 67.5f);
    EXPECT_FLOAT_EQ(mid->map_sky[2], 220.0f);
}

TEST(DayLight, BlendKeepsTheTargetsAngle) {
    const DayLight a = day_light(builtin_light_keys(), builtin_sky_keys(), 0.5f, LightModel::Classic);
    const DayLight b = day_light(builtin_light_keys(), builtin_sky_keys(), 0.0f, LightModel::Classic);
    const DayLight h = DayLight::blend(a, b, 0.5f);
    EXPECT_FLOAT_EQ(h.ambient[0], (a.ambient[0] + b.ambient[0]) / 2);
    EXPECT_EQ(h.sun_dir, b.sun_dir);
    EXPECT_EQ(h.sun_angle, b.sun_angle);
    DayLight nofog = a;
    nofog.has_fog = 0;
    EXPECT_EQ(DayLight::blend(nofog, b, 0.5f).fog_curve, b.fog_curve);
}

TEST(DayLight, GroundToneAndBounce) {
    for (float angle : {0.0f, 45.0f, 90.0f, 170.0f, 200.0f, 270.0f}) {
        const float r = ground_tone_ratio(angle);
        EXPECT_GE(r, 0.05f) << angle;
        EXPECT_LE(r, 1.0f) << angle;
    }
    const Vec3 noon = ground_light_for(90, LightModel::Classic);
    EXPECT_GT(noon[0], 0.5f);
    set_lighting_mode(0);
    const DayLight m = day_light(builtin_light_keys(), builtin_sky_keys(), 0.5f, LightModel::Modern);
    EXPECT_EQ(bounce_light(m), (std::array<float, 4>{0, 0, 0, 0}));
    set_lighting_mode(1);
    const auto bounce = bounce_light(m);
    EXPECT_FLOAT_EQ(bounce[3], 0.3f);
    EXPECT_FLOAT_EQ(bounce[0], 0.35f * (0.6f * m.map_sun[0] + 0.4f * m.map_sky[0]));
    set_lighting_mode(2);
    set_ground_tone_override(7);
    EXPECT_EQ(ground_tone(), 0);
    set_ground_tone_override(2);
    EXPECT_EQ(ground_tone(), 2);
    set_ground_tone_override(-1);
}

TEST(DayLight, LightingSwitchWords) {
    struct Row {
        const char* value;
        std::array<std::uint8_t, 3> want;
    };
    const Row rows[] = {{" Modern ", {1, 1, 1}},
                        {"NEW", {1, 1, 1}},
                        {"modern2", {0, 0, 0}},
                        {"1", {0, 0, 0}},
                        {"", {0, 0, 0}}};
    for (const auto& r : rows) {
        switches::publish("HALVENDOR_LIGHTING", std::string(r.value));
        EXPECT_EQ(lighting_switch(), r.want) << r.value;
    }
    switches::publish("HALVENDOR_LIGHTING", std::string("modern"));
    switches::publish("HALVENDOR_BOUNCE", std::string("0"));
    EXPECT_EQ(lighting_switch(), (std::array<std::uint8_t, 3>{0, 1, 1}));
    switches::publish("HALVENDOR_LIGHTING", std::nullopt);
    switches::publish("HALVENDOR_BOUNCE", std::nullopt);
}

TEST(LightMaps, FlatNoonTerrain) {
    const std::uint64_t side = 40;
    const std::vector<std::uint16_t> flat(side * side, 500);
    const DayLight noon = day_light(builtin_light_keys(), builtin_sky_keys(), 0.5f, LightModel::Classic);
    const auto map = light_map(flat, side, noon.map_light);
    for (std::uint64_t y = 0; y < side; ++y)
        for (std::uint64_t x = 0; x < side; ++x) {
            const auto v = map[y * side + x];
            if (x == side - 1)
                EXPECT_EQ(v, 0);
            else
                EXPECT_GE(v, 254) << x << "," << y;
        }
    EXPECT_EQ(light_map(flat, 1, noon.map_light), std::vector<std::uint8_t>{0});
}

TEST(LightMaps, ConcurrentRowsMatchOneThread) {
    const std::uint64_t side = 100;
    std::vector<std::uint16_t> h(side * side);
    for (std::uint64_t i = 0; i < h.size(); ++i) h[i] = static_cast<std::uint16_t>((i * 2654435761u) >> 20);
    const LightMapSun low{-0.3f, 0.4f, 0.3f, 0.95f, 2.0f};
    const auto one = light_map_with(h, side, low, 1);
    EXPECT_EQ(light_map_with(h, side, low, 8), one);
    EXPECT_EQ(light_map_with(h, side, LightMapSun{-0.3f, 0.4f, 0.3f, -0.95f, 2.0f}, 3).size(), one.size());
}

TEST(LightMaps, ShadowOfAWall) {
    // A wall at column 6 throws a shadow towards column 0 with a low sun from +x.
    const std::uint64_t side = 12;
    std::vector<std::uint16_t> h(side * side, 0);
    for (std::uint64_t y = 0; y < side; ++y) h[y * side + 6] = 2000;
    const LightMapSun sun{0.0f, 1.0f, 0.2f, 0.98f, 1.0f};
    const auto map = light_map(h, side, sun);
    EXPECT_EQ(map[2 * side + 4], 0);  // in the shadow
    EXPECT_GT(map[2 * side + 8], 0);  // on the sun's side
    // The sun straight up (cos 0): the slope is 32000 and the shadow ends after one cell.
    const auto overhead = light_map(h, side, LightMapSun{0.0f, 1.0f, 1.0f, 0.0f, 1.0f});
    EXPECT_GT(overhead[2 * side + 4], 0);
}

TEST(LightMaps, SkyViewOfAPeak) {
    const std::uint64_t side = 9;
    std::vector<std::uint16_t> h(side * side, 100);
    h[4 * side + 4] = 100 + 280;  // two cells of rise over one cell
    const auto sky = sky_view_map(h, side);
    EXPECT_EQ(sky[0], 255);
    // Next to the peak one of four directions sees slope 280/140 = 2: 255 / 9.
    const float expect = (3 * 255.0f + 255.0f / 9.0f) * 0.25f;
    EXPECT_EQ(sky[4 * side + 5], static_cast<std::uint8_t>(expect));
    EXPECT_LT(sky[4 * side + 6], 255);
    EXPECT_GT(sky[4 * side + 6], sky[4 * side + 5]);
    const auto both = terrain_light_maps(h, side, LightMapSun{0, 1, 1, 0, 1});
    EXPECT_EQ(both.sky_view, sky);
    EXPECT_EQ(both.side, side);
}

}  // namespace
}  // namespace ks::render
