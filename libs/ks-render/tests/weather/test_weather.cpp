#include <gtest/gtest.h>

#include <cmath>

#include "ks/game/world/tuning.hpp"
#include "ks/render/weather/weather.hpp"

namespace ks::render {
namespace {

namespace tn = game::tuning;

Weather temperate(float palette = 0.5f) {
    WeatherStart start;
    start.snow_palette = palette;
    start.transition_start = -12;
    start.random_state = 0x12345678;
    start.next_change = 500;
    return weather::make(start, 0, false);
}

TEST(Weather, KindAdaptation) {
    Weather dry = temperate();
    dry.climate = 1;
    EXPECT_EQ(dry.begin_change(Weather::kStorm, 10, 30), Weather::kClear);
    EXPECT_EQ(dry.current, Weather::kOvercast);
    EXPECT_EQ(dry.previous, Weather::kClear);
    EXPECT_EQ(dry.transition_start, 10);
    EXPECT_EQ(dry.hold_until, 30);  // last step 0 + hold
    Weather cool = temperate(0.1f);
    cool.begin_change(Weather::kSnow, 0, 0);
    EXPECT_EQ(cool.current, Weather::kRain);
    EXPECT_EQ(cool.hold_until, tn::value(tn::weather::hold_seconds));
    EXPECT_EQ(temperate(0.12f).adapt(Weather::kSnow), Weather::kSnow);
}

TEST(Weather, BlendFactor) {
    Weather w = temperate();
    w.previous = Weather::kClear;
    w.current = Weather::kStorm;
    w.transition_start = 0;
    // x = 0.25 of the 12-second blend: 0.15625 of the way.
    EXPECT_FLOAT_EQ(w.look(3).rain, 0.15625f);
    EXPECT_FLOAT_EQ(w.look(6).rain, 0.5f);
    w.classic_look = true;
    EXPECT_FLOAT_EQ(w.look(15).rain, 0.5f);  // linear over 30 seconds
    w.classic_look = false;
    EXPECT_FLOAT_EQ(w.look(20).deck, 88.0f);
    const WeatherLook fog = [] {
        Weather f = temperate();
        f.current = f.previous = Weather::kFog;
        return f.look(0);
    }();
    EXPECT_FLOAT_EQ(fog.look[5], 0.22f);
    EXPECT_NEAR(fog.wind_vector[0], std::cos(2 * 3.14159265f * 0.2f), 1e-6f);
}

TEST(Weather, MapWeightsChooseByPercent) {
    for (std::uint32_t p = 0; p < 100; ++p) {
        Weather w = temperate();
        w.map_weights = {50, 50};
        w.random_state = 1;
        // Find a state whose next step lands on p.
        std::uint32_t s = 1;
        while (xorshift32(s) % 100 != p) ++s;
        w.random_state = s;
        w.next_change = 0;
        w.last_step = 0;
        w.step(1);
        const bool clear = w.current == Weather::kClear;
        EXPECT_EQ(clear, p <= 50) << p;
        EXPECT_EQ(w.change_count, 1u);
    }
}

TEST(Weather, ClassicDurationsAndBuiltinChoice) {
    Weather w = temperate();
    w.classic_look = true;
    for (std::uint32_t s : {0u, 99u, 12345u, 0xFFFFFFFFu}) {
        const float d = w.duration(Weather::kRain, s);
        EXPECT_GE(d, 90.0f);
        EXPECT_LE(d, 208.8f + 1e-3f);
    }
    Weather auto_pick = temperate();
    auto_pick.next_change = 0;
    auto_pick.step(1);
    EXPECT_NE(auto_pick.current, auto_pick.previous);  // the current kind is never chosen again
    EXPECT_EQ(auto_pick.transition_start, 1);
    EXPECT_GT(auto_pick.next_change, 1);
}

TEST(Weather, ClockJumpsChangeOnlyTheLastStep) {
    Weather w = temperate();
    w.current = Weather::kSnow;
    w.last_step = 10;
    Weather after = w;
    after.step(131);
    Weather expect = w;
    expect.last_step = 131;
    EXPECT_EQ(after, expect);
    after.step(100);  // backwards
    expect.last_step = 100;
    EXPECT_EQ(after, expect);
}

TEST(Weather, SnowCoverStaysInItsBounds) {
    Weather w = temperate();
    w.current = w.previous = Weather::kSnow;
    for (int i = 1; i <= 100; ++i) w.step(static_cast<float>(i));
    EXPECT_FLOAT_EQ(w.snow_cover, 0.45f);
    auto table = game::TuningTable::defaults();
    ASSERT_TRUE(table.set(tn::weather::snow_cover_max, game::TuningValue{-1.0f}));
    game::tuning::install(std::move(table));
    w.step(101);
    EXPECT_EQ(w.snow_cover, 0.0f);
    w.snow_cover = 0.3f;
    EXPECT_EQ(w.look(101).snow_cover, 0.0f);
    game::tuning::install(game::TuningTable::defaults());
}

}  // namespace
}  // namespace ks::render
