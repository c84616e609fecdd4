#include <gtest/gtest.h>

#include <cmath>

#include "ks/sound/ambience/ambience.hpp"

namespace ks::sound {
namespace {

AmbienceRow row(std::string sound, std::string collection, float volume, float chance,
                std::uint8_t flags = 0) {
    return AmbienceRow{std::move(sound), std::move(collection), volume, chance, flags};
}

// Every row of "grass" always plays (chance × weight is far above 100).
AmbienceState grass_state(std::uint64_t seed = 42, std::uint8_t flags = 0) {
    return AmbienceState(
        {{"grass", 1, 300}, {"snow", 2, 100}},
        {row("bird", "GRASS", 0.5f, 10.0f, flags), row("atmo_grass_loop_wind", "grass", 1, 10)}, seed);
}

// The generator state after one step of the linear congruential rule, and its draw.
std::uint32_t lcg(std::uint32_t& s) {
    s = s * 1103515245u + 12345678u;
    return (s >> 16) & 0x7FFF;
}

TEST(AmbienceState, BuildsOneCollectionPerTextureWithOneShotRows) {
    AmbienceState a({{"grass", 7, 100}, {"grass", 3, 100}, {"swamp", 5, 200}, {"grass", 7, 100}},
                    {row("bird", "grass", 1, 1), row("cricket", "Grass", 1, 1),
                     row("x_loop_y", "grass", 1, 1), row("frog_loop_", "swamp", 1, 1)},
                    0x0000000500000007ULL);
    ASSERT_EQ(a.collections().size(), 2u);
    EXPECT_EQ(a.collections()[0].texture, 3);
    EXPECT_EQ(a.collections()[0].weight, 20.0f);
    EXPECT_EQ(a.collections()[1].texture, 7);
    EXPECT_EQ(a.collections()[1].weight, 40.0f);
    EXPECT_EQ(a.collections()[1].rows.size(), 2u);
    EXPECT_EQ(a.source_count(), 4u);
    EXPECT_EQ(a.share("  GRASS "), 60.0f);
    EXPECT_TRUE(std::signbit(a.share("snow")));
    EXPECT_EQ(a.share("snow"), 0.0f);
    EXPECT_EQ(a.pick_state(), 7u);
    EXPECT_EQ(a.gate_state(), 5u);
    EXPECT_EQ(a.shape_state(), 7u ^ 0xBC614Eu);

    AmbienceState empty({{"grass", 1, 0}}, {row("bird", "grass", 1, 1)}, 1);
    EXPECT_TRUE(empty.collections().empty());
}

TEST(AmbienceState, OnePassPerTenthOfASecond) {
    struct Row {
        float dt;
        int calls;
        std::size_t shots;
    };
    const Row rows[] = {{0.1f, 4, 4}, {0.05f, 4, 2}, {0.35f, 1, 3}};
    for (const Row& r : rows) {
        AmbienceState a = grass_state();
        std::size_t shots = 0;
        for (int i = 0; i < r.calls; ++i) shots += a.tick(r.dt, false).size();
        EXPECT_EQ(shots, r.shots) << r.dt;
    }
    AmbienceState carried = grass_state();
    carried.tick(0.35f, false);
    EXPECT_NEAR(carried.accumulated(), 0.05f, 1e-6f);
}

TEST(AmbienceState, BadTimesChangeNothing) {
    AmbienceState a = grass_state();
    a.tick(0.05f, false);
    for (float dt : {0.0f, -1.0f, INFINITY, NAN}) {
        EXPECT_TRUE(a.tick(dt, false).empty()) << dt;
        EXPECT_EQ(a.accumulated(), 0.05f);
        EXPECT_EQ(a.pick_state(), 42u);
    }
}

TEST(AmbienceState, ShotsFollowTheRowFlags) {
    AmbienceState plain = grass_state();
    const auto shots = plain.tick(0.1f, false);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0], (AmbienceShot{"bird", 75.0f / 70.0f * (2.0f * 0.5f), 0.0f}));

    // Random volume, then random pan, from the shape generator.
    AmbienceState shaped = grass_state(42, AmbienceRow::kRandomVolume | AmbienceRow::kRandomPan);
    std::uint32_t shape = 42u ^ 0xBC614Eu;
    const float factor = static_cast<float>(lcg(shape)) / 32768.0f * 2.0f;
    const float pan = static_cast<float>(lcg(shape)) / 32768.0f * 2.0f - 1.0f;
    EXPECT_EQ(shaped.tick(0.1f, false),
              (std::vector<AmbienceShot>{{"bird", 75.0f / 70.0f * (factor * 0.5f), pan}}));

    // A night-only row is silent by day but still draws its row and chance.
    AmbienceState night_only = grass_state(42, AmbienceRow::kNightOnly);
    EXPECT_TRUE(night_only.tick(0.1f, false).empty());
    std::uint32_t pick = 42;
    lcg(pick);
    EXPECT_EQ(night_only.pick_state(), pick);
    EXPECT_EQ(night_only.tick(0.1f, true).size(), 1u);
}

TEST(AmbienceState, TheChanceTestIsStrictAgainstTheGateDraw) {
    // One collection of 100 %: plays when chance × 100 > draw / 32767 × 100.
    std::uint32_t gate = 0;
    const std::uint32_t draw = lcg(gate);
    const float exact = static_cast<float>(draw) / 32767.0f;
    AmbienceState equal({{"c", 1, 1}}, {row("s", "c", 1, exact)}, 0);
    EXPECT_TRUE(equal.tick(0.1f, true).empty());
    AmbienceState above({{"c", 1, 1}}, {row("s", "c", 1, exact * 1.0001f)}, 0);
    EXPECT_EQ(above.tick(0.1f, true).size(), 1u);
}

TEST(AmbienceState, EqualSeedsGiveEqualShots) {
    const std::vector<GroundShare> shares{{"grass", 1, 60}, {"swamp", 2, 40}};
    const std::vector<AmbienceRow> rows{row("a", "grass", 1, 0.5f, 3), row("b", "grass", 0.5f, 0.3f, 1),
                                        row("c", "swamp", 1, 1.0f, 2)};
    AmbienceState one(shares, rows, 0xDEADBEEF12345678ULL), two(shares, rows, 0xDEADBEEF12345678ULL);
    AmbienceState other(shares, rows, 7);
    std::vector<AmbienceShot> a, b, c;
    for (int i = 0; i < 200; ++i) {
        for (auto& s : one.tick(0.1f, i % 50 < 25)) a.push_back(s);
        for (auto& s : two.tick(0.1f, i % 50 < 25)) b.push_back(s);
        for (auto& s : other.tick(0.1f, i % 50 < 25)) c.push_back(s);
    }
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

}  // namespace
}  // namespace ks::sound
