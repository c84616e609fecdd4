#include <gtest/gtest.h>

#include <cmath>

#include "ks/game/grid/range_band.hpp"
#include "ks/game/grid/rotation.hpp"
#include "ks/game/grid/shapes.hpp"
#include "ks/game/world/rng.hpp"

namespace ks::game {
namespace {

using formation::kCell;
using formation::MemberSet;
using formation::Slot;
using formation::SlotList;

MemberSet members(std::initializer_list<std::pair<int, int>> keys) {
    MemberSet s;
    for (auto [k, id] : keys) s.insert({static_cast<std::uint8_t>(k), static_cast<std::uint16_t>(id)});
    return s;
}

MemberSet numbered(int n, int key = 10) {
    MemberSet s;
    for (int i = 1; i <= n; ++i) s.insert({static_cast<std::uint8_t>(key), static_cast<std::uint16_t>(i)});
    return s;
}

Slot at(std::uint16_t id, std::uint16_t facing, std::int32_t x, std::int32_t y) {
    auto [rx, ry] = formation::rotate(facing, x, y);
    return {id, rx, ry};
}

double radius(const Slot& s) {
    return std::hypot(double(s.x), double(s.y)) / kCell;
}

TEST(Rotation, SineTableAndQuadrants) {
    for (int k = 0; k <= 90; ++k) EXPECT_EQ(kSineTable[k], int(1000 * std::sin(k * M_PI / 180))) << k;
    EXPECT_EQ(kSineTable[30], 499);
    struct Row {
        std::uint16_t t;
        std::int32_t x, y, rx, ry;
    } rows[] = {
        {0, 1000, 0, 1000, 0},    {90, 1000, 0, 0, 1000},  {180, 1000, 0, -1000, 0}, {270, 1000, 0, 0, -1000},
        {30, 1000, 0, 866, 499},  {90, 0, 1000, -1000, 0}, {360, 1000, 0, 0, 0},     {400, 5, 5, 0, 0},
        {359, 1000, 0, 999, -17}, {135, -7, 3, 2, -6},  // each product truncated on its own
    };
    for (const auto& r : rows) EXPECT_EQ(formation::rotate(r.t, r.x, r.y), std::make_pair(r.rx, r.ry)) << r.t;
    // Offsets near the 32-bit limits wrap instead of overflowing.
    (void)formation::rotate(45, INT32_MAX, INT32_MIN);
    (void)formation::rotate(200, INT32_MIN, INT32_MIN);
}

TEST(FormationShapes, Rows) {
    MemberSet five = members({{10, 1}, {60, 2}, {30, 3}, {70, 4}, {5, 5}});
    SlotList s = formation::shapes::rows(five, 3, 1, 0);
    EXPECT_EQ(s, (SlotList{{4, 0, 0}, {2, 2 * kCell, 0}, {3, -2 * kCell, 0}}));
    EXPECT_EQ(five.size(), 2u);
    MemberSet sixteen = numbered(16);
    auto [a, r] = formation::shapes::row_parameters(3, 16);
    EXPECT_EQ(a, 8u);
    EXPECT_EQ(r, 2u);
    SlotList s16 = formation::shapes::rows(sixteen, a, r, 0);
    ASSERT_EQ(s16.size(), 16u);
    EXPECT_EQ(s16[0].y, 0);
    EXPECT_EQ(s16[8].y, -2 * kCell);
    EXPECT_EQ(s16[7].x, 8 * kCell);  // place 7: x = i + 1
    EXPECT_EQ(s16[6].x, -6 * kCell);
    MemberSet ten = numbered(10);
    auto [a5, r5] = formation::shapes::row_parameters(5, 10);
    EXPECT_EQ(formation::shapes::rows(ten, a5, r5, 90).size(), 9u);
    EXPECT_EQ(ten.size(), 1u);
    MemberSet none = numbered(3);
    EXPECT_TRUE(formation::shapes::rows(none, 0, 4, 0).empty());
    // Turned rows: facing 90 maps (x, 0) to (0, x).
    MemberSet two = numbered(2);
    EXPECT_EQ(formation::shapes::rows(two, 2, 1, 90), (SlotList{{2, 0, 0}, {1, 0, 2 * kCell}}));
}

TEST(FormationShapes, Crescent) {
    MemberSet five = members({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}});
    SlotList s = formation::shapes::crescent(five, 0);
    const std::int32_t base = 2 * kCell;
    EXPECT_EQ(s, (SlotList{at(5, 0, 0, base), at(4, 315, 0, base), at(3, 45, 0, base), at(2, 270, 0, base),
                           at(1, 90, 0, base)}));
    MemberSet six = numbered(6);
    SlotList s6 = formation::shapes::crescent(six, 0);
    ASSERT_EQ(s6.size(), 6u);
    for (const auto& slot : s6) EXPECT_NEAR(radius(slot), 4.0, 0.01);
}

TEST(FormationShapes, Circles) {
    MemberSet big = numbered(26);
    SlotList s = formation::shapes::circle(big, 0);
    ASSERT_EQ(s.size(), 26u);
    EXPECT_EQ(s[0], (Slot{1, 0, 0}));
    for (int i = 1; i <= 8; ++i) EXPECT_NEAR(radius(s[i]), 2.0, 0.01);
    for (int i = 9; i <= 24; ++i) EXPECT_NEAR(radius(s[i]), 4.0, 0.01);
    EXPECT_NEAR(radius(s[25]), 6.0, 0.01);
    EXPECT_EQ(s[2], at(3, 315, 0, 2 * kCell));  // 45 degrees apart

    // 8 near-range members: U = Z = 2, no centre, 2 inner at 2 cells, 6 outer at 4 cells 60 apart.
    MemberSet near = numbered(8);
    SlotList n = formation::shapes::circle(near, 0);
    ASSERT_EQ(n.size(), 8u);
    EXPECT_EQ(n[0], at(1, 0, 0, 2 * kCell));
    EXPECT_EQ(n[1], at(2, 180, 0, 2 * kCell));
    EXPECT_EQ(n[2], at(8, 0, 0, 4 * kCell));
    EXPECT_EQ(n[3], at(7, 300, 0, 4 * kCell));
    EXPECT_EQ(n[4], at(6, 60, 0, 4 * kCell));
    // Mixed ranges: far-range keys stand outside.
    MemberSet mixed =
        members({{10, 1}, {10, 2}, {10, 3}, {10, 4}, {60, 5}, {60, 6}, {60, 7}, {60, 8}, {60, 9}, {60, 10}});
    SlotList m = formation::shapes::circle(mixed, 0);
    ASSERT_EQ(m.size(), 10u);
    for (const auto& slot : m) {
        if (slot.figure >= 5) {
            EXPECT_NEAR(radius(slot), 4.0, 0.01) << slot.figure;
        }
    }
    MemberSet one = numbered(1);
    EXPECT_EQ(formation::shapes::circle(one, 0).size(), 1u);
}

TEST(FormationShapes, MeanHeading) {
    const std::uint8_t one[] = {3};
    EXPECT_EQ(formation::shapes::mean_heading(one, 0), 0);
    for (std::uint8_t d = 0; d < 8; ++d) {
        const std::uint8_t two[] = {5, d};
        const std::int32_t want = (((0 - ((d + 2) & 7)) * 45 + 90) % 360 + 360) % 360;
        EXPECT_EQ(formation::shapes::mean_heading(two, 0), want) << int(d);
    }
    // Headings on both sides of north average across the wrap, not through south.
    // 315 and 45 degrees average across the wrap to 0, not through 180.
    const std::uint8_t across[] = {0, 7, 1};
    EXPECT_EQ(formation::shapes::mean_heading(across, 0), 0);
    // 135 then 180 (the later entry first, both weighing 100).
    const std::uint8_t plain[] = {0, 6, 7};
    EXPECT_EQ(formation::shapes::mean_heading(plain, 2), 157);
    // Past the first three entries the weights fall by 14 in 8-bit arithmetic (86, 72, ..., 2,
    // then 244, 230, ...): long lists give the angle the Part's weighted average gives.
    std::uint8_t many[40] = {};
    EXPECT_EQ(formation::shapes::mean_heading(many, 0), 0);
    for (std::size_t i = 0; i < 40; ++i) many[i] = static_cast<std::uint8_t>(i % 8);
    EXPECT_EQ(formation::shapes::mean_heading(many, 0), 195);
    for (std::size_t i = 0; i < 40; ++i) many[i] = static_cast<std::uint8_t>((i * 3) % 8);
    EXPECT_EQ(formation::shapes::mean_heading(many, 5), 19);
}

TEST(GameRng, StepsRollsAndText) {
    GameRng r;
    EXPECT_EQ(fmt::format("{}", r), "GameRng { a: 43821, b: 44821, c: 45821 }");
    GameRng copy = r;
    EXPECT_EQ(copy.step(), static_cast<std::uint16_t>(((43821 + 44821) % 65536) ^ 45821));
    EXPECT_EQ(copy.a, 43821);  // step leaves a alone
    GameRng z;
    z.set_seed(0);
    EXPECT_EQ(z.roll(65535), 0);
    EXPECT_EQ(z, (GameRng{0, 0, 0}));
    GameRng zero_range = r;
    EXPECT_EQ(zero_range.roll(0), 0);
    EXPECT_NE(zero_range, r);
    GameRng raw = r, raw2 = r;
    EXPECT_EQ(raw.roll(65535), raw2.step());
    GameRng p = r, q = r;
    p.roll(100);
    q.roll(10);
    EXPECT_NE(p.a, q.a);
    GameRng band = r;
    EXPECT_TRUE(band.band_chance(5, 10, 20, 5));
    EXPECT_FALSE(band.band_chance(5, 10, 20, 21));
    EXPECT_EQ(band, r);
    GameRng drawn = r, check = r;
    const bool hit = drawn.band_chance(5, 10, 20, 8);
    const std::uint16_t x = check.step();
    EXPECT_EQ(hit, x > 46069);
    EXPECT_EQ(drawn.a, static_cast<std::uint16_t>((std::uint32_t{x} * 101) >> 16));
    GameRng seeded;
    seeded.set_seed(0xFFFF'0003'0002'0001ull);
    EXPECT_EQ(seeded, (GameRng{1, 2, 3}));
}

struct TestFigure {
    std::uint16_t activity = 0;
    WeaponRange main_weapon, second_weapon;
};

TEST(RangeBand, InRangeSquared) {
    TestFigure f;
    struct Row {
        std::uint16_t min, max;
        std::uint32_t d2;
        bool in;
    } rows[] = {
        {0, 0, 0, true},
        {0, 0, 2, true},
        {0, 0, 3, false},
        {3, 5, 8, true},
        {3, 5, 7, false},
        {3, 5, 26, true},
        {3, 5, 27, false},
        {5, 2, 26, true},
        {5, 2, 27, false},
        {0, 0, 0xFFFFFFFF, false},
        {65535, 65535, 0xFFFE0001, true},
    };
    for (const auto& r : rows) {
        f.main_weapon = {r.min, r.max};
        EXPECT_EQ(figure::in_range_sq(f, r.d2), r.in) << r.min << " " << r.max << " " << r.d2;
    }
    f.main_weapon = {10, 20};
    f.activity = kActivitySecondWeapon;
    EXPECT_TRUE(figure::in_range_sq(f, 1));  // second weapon 0/0 -> band 1..1
    EXPECT_FALSE(figure::in_range_sq(f, 100));
}

TEST(RangeBand, AreaSweep) {
    auto pending = [](const AreaSweep& s) {
        int rows = 0, cols = 0;
        for (int i = 0; i < 16; ++i) rows += s.pending[i][0] == 0;
        for (int j = 0; j < 16; ++j) cols += s.pending[0][j] == 0;
        return std::make_pair(rows, cols);
    };
    AreaSweep a = AreaSweep::make(3, {{0, 0}, {31, 0}}, 77, 1000, 4, 1);
    EXPECT_EQ(pending(a), std::make_pair(2, 2));
    EXPECT_EQ(a.pending[1][1], 0);
    EXPECT_EQ(a.pending[2][1], 0xFF);
    EXPECT_EQ(a.key, 1007u);
    EXPECT_EQ(a.value, 77u);
    EXPECT_EQ(a.progress, 0u);
    EXPECT_EQ(pending(AreaSweep::make(0, {{0, 0}, {600, 0}}, 0, 0, 0, 0)), std::make_pair(16, 2));
    EXPECT_EQ(pending(AreaSweep::make(0, {{100, 0}, {30, 0}}, 0, 0, 0, 0)), std::make_pair(1, 2));
}

}  // namespace
}  // namespace ks::game
