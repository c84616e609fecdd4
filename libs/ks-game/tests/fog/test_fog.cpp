#include <gtest/gtest.h>

#include "ks/game/fog/fog.hpp"
#include "ks/game/world/digest.hpp"

namespace ks::game {
namespace {

MapGrid flat_grid(std::uint16_t side) {
    MapGrid g = MapGrid::new_square(side);
    g.heights().assign(std::size_t{side} * side, 0);
    return g;
}

std::size_t visible_count(const FogMap& m) {
    std::size_t n = 0;
    for (std::uint8_t s : m.state) n += s == FogMap::kVisible ? 1 : 0;
    return n;
}

TEST(FogMap, RadiusZeroAndOneMarkOwnCellAndEightNeighbours) {
    const MapGrid g = flat_grid(16);
    for (std::uint16_t r : {0, 1}) {
        FogMap m = FogMap::create(16);
        m.mark_viewer(g, fog::viewer_word(8, 8, r, 175), FogMap::kVisible);
        EXPECT_EQ(visible_count(m), 9u) << r;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) EXPECT_TRUE(m.visible(8 + dx, 8 + dy));
        EXPECT_EQ(m.light[8 + 7 * 16], FogMap::kDim);
    }
    FogMap corner = FogMap::create(16);
    corner.mark_viewer(g, fog::viewer_word(0, 0, 3, 175), FogMap::kVisible);
    EXPECT_TRUE(corner.visible(2, 0));
    EXPECT_FALSE(corner.visible(15, 15));
}

TEST(FogMap, HigherWallHidesWhatLiesBehind) {
    MapGrid g = flat_grid(32);
    for (std::uint16_t y = 0; y < 32; ++y) g.heights()[std::size_t{y} * 32 + 8] = 3000;
    FogMap m = FogMap::create(32);
    m.mark_viewer(g, fog::viewer_word(5, 10, 10, 175), FogMap::kVisible);
    EXPECT_TRUE(m.visible(7, 10));
    EXPECT_TRUE(m.visible(8, 10));  // the wall itself
    EXPECT_FALSE(m.visible(10, 10));
    EXPECT_FALSE(m.visible(12, 11));
    EXPECT_TRUE(m.visible(2, 10));  // open ground on the other side
    FogMap open = FogMap::create(32);
    open.mark_viewer(flat_grid(32), fog::viewer_word(5, 10, 10, 175), FogMap::kVisible);
    EXPECT_TRUE(open.visible(10, 10));
}

TEST(FogMap, UpdateLowersSightAndExploresThreeRingsAround) {
    const MapGrid g = flat_grid(32);
    FogMap m = FogMap::create(32);
    const std::uint64_t v[] = {fog::viewer_word(16, 16, 0, 175)};
    m.update(g, v);
    EXPECT_EQ(visible_count(m), 9u);
    EXPECT_EQ(m.light[16 * 32 + 16], 255);
    EXPECT_EQ(m.fade[16 * 32 + 16], 150);
    // Rings of side steps from the 3 x 3 block: 1, 2, 3 steps out are explored, 4 is not.
    EXPECT_EQ(m.light[16 * 32 + 18], 192);
    EXPECT_EQ(m.light[16 * 32 + 19], 128);
    EXPECT_EQ(m.light[16 * 32 + 20], 64);
    EXPECT_TRUE(m.explored(20, 16));
    EXPECT_FALSE(m.explored(21, 16));
    EXPECT_TRUE(m.explored(19, 18));  // two steps right, one down from the block's corner
    EXPECT_FALSE(m.explored(19, 19));
    EXPECT_EQ(m.fade[16 * 32 + 20], 150);

    m.fast_fade = true;
    m.update(g, {});
    EXPECT_EQ(visible_count(m), 0u);
    EXPECT_TRUE(m.explored(16, 16));
    EXPECT_EQ(m.fade[16 * 32 + 16], 150);  // nothing in sight: timers untouched
}

TEST(FogMap, FadeDimsInnerCellsByWholePeriodsNeverBelowDim) {
    FogMap m = FogMap::create(8);
    std::fill(m.light.begin(), m.light.end(), 255);
    std::fill(m.state.begin(), m.state.end(), 1);
    m.fade[3 * 8 + 3] = 2;
    EXPECT_FALSE(m.fade_step(59, 60, {}));
    EXPECT_EQ(m.fade_clock, 59u);
    EXPECT_TRUE(m.fade_step(1, 60, {{4, 4}}));
    EXPECT_EQ(m.fade_clock, 0u);
    EXPECT_EQ(m.light[3 * 8 + 3], 255);  // its timer was still running
    EXPECT_EQ(m.fade[3 * 8 + 3], 1);
    EXPECT_EQ(m.light[4 * 8 + 4], 255);  // exempt
    EXPECT_EQ(m.light[2 * 8 + 2], 255 - 16);
    FogMap w = FogMap::create(12);
    std::fill(w.light.begin(), w.light.end(), 100);
    for (int i = 0; i < 3; ++i) w.fade_step(600, 60, {});
    for (std::uint16_t y = 0; y < 12; ++y) {
        for (std::uint16_t x = 0; x < 12; ++x) {
            const bool inner = x >= 2 && x <= 9 && y >= 2 && y <= 9;
            EXPECT_EQ(w.light[std::size_t{y} * 12 + x], inner ? 63 : 100) << x << "," << y;
        }
    }
    // A neighbour brighter by 63 or more holds the light.
    FogMap h = FogMap::create(8);
    std::fill(h.light.begin(), h.light.end(), 63);
    h.light[3 * 8 + 3] = 126;
    h.light[3 * 8 + 4] = 189;
    h.fade_step(60, 60, {});
    EXPECT_EQ(h.light[3 * 8 + 3], 126);
    EXPECT_EQ(h.light[3 * 8 + 4], 189 - 16);
    // Period 0 counts as 1; a saturated clock does not wrap.
    FogMap z = FogMap::create(8);
    z.fade_clock = UINT32_MAX - 1;
    z.fade_step(10, 0, {});
    EXPECT_EQ(z.fade_clock, 0u);
}

TEST(Visibility, TableOperations) {
    const MapGrid g = flat_grid(16);
    Visibility v;
    const std::uint16_t ids[] = {3, 1};
    v.add_viewers(ids, 16);
    EXPECT_TRUE(v.tracking);
    EXPECT_EQ(v.changes, 1u);
    v.maps[1].state[0] = 1;
    const std::uint16_t again[] = {1, 2};
    v.add_viewers(again, 16);
    EXPECT_EQ(v.changes, 2u);
    EXPECT_EQ(v.maps.size(), 3u);
    EXPECT_EQ(v.get(1)->state[0], 1);

    v.reveal(3, g, 8, 8, 4);
    EXPECT_EQ(v.changes, 3u);
    EXPECT_TRUE(v.get(3)->explored(10, 8));
    EXPECT_FALSE(v.get(3)->visible(8, 8));
    v.reveal(9, g, 8, 8, 4);
    v.explore_all(9);
    EXPECT_EQ(v.changes, 3u);

    v.maps[1].state[5] = 2;
    v.explore_all(1);
    EXPECT_EQ(v.get(1)->explored_count(), 256u);
    EXPECT_FALSE(v.get(1)->visible(5, 0));
    EXPECT_EQ(v.get(1)->light[7], 63);

    v.set_fast_fade(true);
    FogMap slow = FogMap::create(4);
    v.put(7, slow);
    EXPECT_TRUE(v.get(7)->fast_fade);
    EXPECT_TRUE(v.get(3)->fast_fade);
}

TEST(Visibility, DigestHashesMapsButNotTheChangeCounter) {
    Visibility a;
    const std::uint16_t ids[] = {1};
    a.add_viewers(ids, 9);
    Visibility b = a;
    b.changes += 5;
    auto digest = [](const Visibility& v) {
        DigestHasher h;
        v.digest(h);
        return h.finish();
    };
    EXPECT_EQ(digest(a), digest(b));
    for (auto change : {+[](Visibility& v) { v.maps[1].state[80] = 1; },
                        +[](Visibility& v) { v.maps[1].light[3] = 1; },
                        +[](Visibility& v) { v.maps[1].fade[3] = 1; },
                        +[](Visibility& v) { v.maps[1].fade_clock = 1; },
                        +[](Visibility& v) { v.fast_fade = true; }}) {
        Visibility c = a;
        change(c);
        EXPECT_NE(digest(c), digest(a));
    }
}

TEST(FogImage, WritesMaximalRunsAndReadsBothForms) {
    FogMap m = FogMap::create(256);
    const auto img = m.write_image();
    // width, two state runs, "L", two light runs, two fade runs, clock, fast-fade byte.
    ASSERT_EQ(img.size(), 2u + 6 + 1 + 6 + 6 + 2 + 1);
    EXPECT_EQ(img[2], 0);
    EXPECT_EQ(img[3] | img[4] << 8, 65535);
    EXPECT_EQ(img[6] | img[7] << 8, 1);
    EXPECT_EQ(img[8], 'L');

    FogMap full = FogMap::create(20);
    full.mark_viewer(flat_grid(20), fog::viewer_word(5, 5, 4, 175), FogMap::kVisible);
    full.light[7] = 200;
    full.fade[9] = 77;
    full.fade_clock = 70000;
    full.fast_fade = true;
    auto back = FogMap::read_image(full.write_image());
    ASSERT_TRUE(back);
    full.fade_clock = 65535;
    EXPECT_EQ(*back, full);

    // The short form: light by state, no timers, fast fade clear.
    std::vector<std::uint8_t> small = {2, 0, 0, 1, 0, 1, 1, 0, 2, 2, 0};
    auto s = FogMap::read_image(small);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->light, (std::vector<std::uint8_t>{0, 63, 255, 255}));
    EXPECT_EQ(s->fade, (std::vector<std::uint8_t>(4, 0)));
    EXPECT_FALSE(s->fast_fade);
}

TEST(FogImage, RefusesBadImages) {
    const std::vector<std::uint8_t> good = {2, 0, 1, 4, 0, 'L', 200, 4, 0, 0, 4, 0, 5, 0, 1};
    ASSERT_TRUE(FogMap::read_image(good));
    std::vector<std::uint8_t> no_flag(good.begin(), good.end() - 1);
    auto nf = FogMap::read_image(no_flag);
    ASSERT_TRUE(nf);
    EXPECT_FALSE(nf->fast_fade);
    EXPECT_EQ(nf->fade_clock, 5u);

    auto with = [&](std::size_t at, std::uint8_t value) {
        auto b = good;
        b[at] = value;
        return b;
    };
    auto extra = good;
    extra.push_back(0);
    const std::vector<std::vector<std::uint8_t>> bad = {
        {},          {2},        {0, 0, 0, 1, 0},  {0x01, 0x10, 0, 1, 0},  // width 0 and 4097
        with(14, 2),  // fast-fade byte 2
        with(2, 3),   // state value 3
        with(3, 0),   // count 0
        with(3, 5),   // past the cells
        with(5, 'M'), extra, std::vector<std::uint8_t>(good.begin(), good.begin() + 4),
        std::vector<std::uint8_t>(good.begin(), good.begin() + 13)};
    for (std::size_t i = 0; i < bad.size(); ++i) EXPECT_FALSE(FogMap::read_image(bad[i])) << i;

    std::size_t pos = 1;
    const std::vector<std::uint8_t> runs = {9, 7, 2, 0, 5, 1, 0};
    auto r = fog::read_runs(runs, pos, 3);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (std::vector<std::uint8_t>{7, 7, 5}));
    EXPECT_EQ(pos, 7u);
    pos = 1;
    EXPECT_FALSE(fog::read_runs(runs, pos, 4));
    EXPECT_EQ(pos, 1u);
}

}  // namespace
}  // namespace ks::game

#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {
namespace {

struct FogPlanner : RoutePlanner {};

World fog_world() {
    World w = World::create(MapGrid::new_square(64), JobTable{});
    w.grid.heights().assign(64 * 64, 0);
    for (std::uint16_t y = 10; y < 50; ++y) w.grid.heights()[std::size_t{y} * 64 + 30] = 2500;
    const std::uint16_t viewers[] = {1, 2, 3, 4};
    w.visibility.add_viewers(viewers, 64);
    for (std::uint16_t id = 1; id <= 40; ++id) {
        FigureRecord f;
        f.owner = static_cast<std::uint16_t>(1 + id % 4);
        f.cell = {static_cast<std::uint16_t>((id * 7) % 64), static_cast<std::uint16_t>((id * 13) % 64)};
        w.figures[id] = f;
    }
    return w;
}

TEST(Visibility, SteppedWorldsWithFogGiveEqualDigests) {
    World a = fog_world();
    World b = fog_world();
    FogPlanner planner;
    for (int i = 0; i < 1000; ++i) {
        if (i % 50 == 0) {
            for (World* w : {&a, &b}) {
                FigureRecord& f = w->figures[static_cast<std::uint16_t>(1 + i / 50)];
                f.cell = {static_cast<std::uint16_t>((f.cell.x + 11) % 64), f.cell.y};
            }
        }
        a.step(planner);
        b.step(planner);
    }
    EXPECT_EQ(a.digest(), b.digest());
    EXPECT_GT(a.visibility.get(2)->explored_count(), 0u);
    EXPECT_EQ(a.visibility.changes, b.visibility.changes);
}

}  // namespace
}  // namespace ks::game
