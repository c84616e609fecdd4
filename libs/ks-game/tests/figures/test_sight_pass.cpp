// The sight pass: aggro decay, one figure's look, the merge into sight lists, aggro and clan
// marks, the due figures of a tick, and equal worlds whatever the number of threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "ks/game/figures/sight_pass.hpp"
#include "ks/game/grid/worker_pool.hpp"
#include "ks/game/world/world_engines.hpp"
#include "sight_world.hpp"

namespace ks::game {
namespace {

using namespace sight_test;

TEST(SightPass, AggroDecaysOnTheDueTick) {
    World w = sight_world();
    w.battle_rules->races[3] = RaceBattle{};  // race 3 sees nothing: only the decay acts
    FigureRecord& f = add_figure(w, 16, 0, 3, {5, 5});
    f.state_flags |= figure_flags::kHasAggro;
    f.aggro[0] = {5, 150, 0};
    f.aggro[1] = {6, 5, 0};
    f.aggro[2] = {7, 1, 50};
    f.aggro[3] = {8, 1, 1};
    f.aggro[4] = {9, 20000, 0};  // engaged: 98 %
    FigureRecord& g = add_figure(w, 32, 0, 3, {9, 9});
    g.state_flags |= figure_flags::kHasAggro;
    g.aggro[6] = {7, 1, 0};  // runs out without memory: kept, but not live
    FigureRecord& off = add_figure(w, 48, 0, 3, {12, 12});
    off.state_flags |= figure_flags::kDead;
    off.aggro[0] = {5, 150, 0};

    w.tick = 5;  // phase 5: nobody is due
    sight::update(w, sight::SightThreads::Serial, nullptr);
    EXPECT_EQ(w.figure(16)->aggro[0].aggro, 150);

    w.tick = 32;
    sight::update(w, sight::SightThreads::Serial, nullptr);
    const FigureRecord& a = *w.figure(16);
    EXPECT_EQ(a.aggro[0], (AggroEntry{5, 142, 0}));
    EXPECT_EQ(a.aggro[1], (AggroEntry{6, 4, 0}));
    EXPECT_EQ(a.aggro[2], (AggroEntry{7, 0, 49}));
    EXPECT_EQ(a.aggro[3], AggroEntry{});
    EXPECT_EQ(a.aggro[4], (AggroEntry{9, 19600, 0}));
    EXPECT_NE(a.state_flags & figure_flags::kHasAggro, 0u);
    EXPECT_EQ(w.figure(32)->aggro[6], (AggroEntry{7, 0, 0}));
    EXPECT_EQ(w.figure(32)->state_flags & figure_flags::kHasAggro, 0u);
    EXPECT_EQ(w.figure(48)->aggro[0].aggro, 150);  // dead figures keep theirs
}

TEST(SightPass, LookRangesCandidatesAndSightLines) {
    World w = sight_world();
    FigureRecord& v = add_figure(w, 1, 0, kRaceA, {20, 20});
    v.activity = 4;
    add_figure(w, 2, 0, kRaceB, {30, 20});  // hostile, d 10
    add_figure(w, 3, 0, kRaceB, {40, 20});  // beyond range 15
    add_figure(w, 4, 0, kRaceA, {20, 25});  // friend
    add_figure(w, 5, 0, kRaceB, {21, 21});  // invisible
    give_line(w, 5, 86);
    add_figure(w, 6, 0, kRaceB, {22, 22}).state_flags |= figure_flags::kLeftAlone;
    add_figure(w, 7, 0, kRaceB, {22, 21}).state_flags |= figure_flags::kInBuilding;
    add_figure(w, 8, 0, kRaceB, {20, 12});  // behind a wall
    for (std::uint16_t x = 18; x <= 22; ++x) w.grid.set_flags(x, 15, 0x05);
    add_figure(w, 9, 0, kRaceB, {18, 20});  // within hearing, behind a wall
    w.grid.set_flags(19, 20, 0x05);
    add_figure(w, 10, 0, kRaceB, {20, 20});  // on the viewer's cell
    add_figure(w, 11, 3, kRaceB, {25, 18});  // an owned hostile
    add_figure(w, 12, 0, 9, {21, 19});       // a race without relations: neither

    const auto hidden = sight::hidden_figures(w);
    EXPECT_EQ(hidden, (std::set<std::uint16_t>{5}));
    const auto r = sight::look(w, 1, *w.figure(1), 128, hidden);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->range, 15u);  // (128 * 20 + 128 * 10) / 256
    EXPECT_EQ(r->aggro_range, 7u);
    EXPECT_EQ(r->hear_range, 3u);
    EXPECT_EQ(r->hostile, (std::vector<sight::SeenHostile>{{2, 10}, {9, 2}, {10, 0}, {11, 5}}));
    EXPECT_EQ(r->friendly, (std::vector<std::uint16_t>{4}));
    EXPECT_EQ(r->owned_hostile, (std::vector<std::uint16_t>{11}));

    // In a building: the upper band value is the range, and walls do not matter.
    FigureRecord& tower = add_figure(w, 20, 0, kRaceA, {20, 18});
    tower.state_flags |= figure_flags::kInBuilding;
    tower.ranged_band = {1, 9};
    const auto t = sight::look(w, 20, tower, 128, hidden);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->fixed);
    EXPECT_EQ(t->range, 9u);
    EXPECT_EQ(t->aggro_range, 9u);
    EXPECT_EQ(t->hostile.front().figure, 8);  // behind the wall, seen from the building

    // Figures that see nothing.
    for (const std::uint32_t bits : {figure_flags::kBlind, figure_flags::kLeftAlone, figure_flags::kDead}) {
        FigureRecord blind = *w.figure(1);
        blind.state_flags |= bits;
        EXPECT_FALSE(sight::look(w, 1, blind, 256, hidden)) << bits;
    }
    EXPECT_FALSE(sight::look(w, 12, *w.figure(12), 256, hidden));  // no race row
    w.battle_rules->races[kRaceA].vis_day = 0;
    EXPECT_FALSE(sight::look(w, 1, *w.figure(1), 256, hidden));  // range 0
}

TEST(SightPass, MergeFillsListsAndAggro) {
    World w = sight_world();
    w.tuning.sight_stride = 16;
    w.tick = 14400 * 2;  // noon: range 20, aggro range 10
    const std::uint16_t phase = static_cast<std::uint16_t>(w.tick % 16);
    const auto id = [&](std::uint16_t k) { return static_cast<std::uint16_t>(16 * k + phase); };
    add_figure(w, id(1), 0, kRaceA, {20, 20});  // a creature: takes up aggro
    add_figure(w, 1, 0, kRaceB, {25, 20});      // d 5: provoked
    add_figure(w, 2, 0, kRaceB, {35, 20});      // d 15: (15 - 10) * 2000 / 10 + 500 = 1500
    add_figure(w, 3, 0, kRaceA, {20, 22});      // friend
    add_figure(w, id(2), 4, kRaceA, {40, 40});  // an owned viewer
    add_figure(w, 4, 5, kRaceB, {41, 41});
    FigureRecord& watcher = add_figure(w, id(3), 0, kRaceA, {5, 60});  // an observer creature
    watcher.sight_marks = sight::kObserver;
    add_figure(w, 5, 0, kRaceB, {8, 60});
    w.ai.sight_lists.set_second(id(1), {99});  // replaced

    sight::update(w, sight::SightThreads::Serial, nullptr);
    const SightLists& l = w.ai.sight_lists;
    EXPECT_EQ(l.seen.at(id(1)), (std::vector<std::uint16_t>{3}));
    EXPECT_EQ(l.second.at(id(1)), (std::vector<std::uint16_t>{1, 2}));
    const FigureRecord& c = *w.figure(id(1));
    EXPECT_EQ(c.aggro[0], (AggroEntry{1, 12000, 100}));
    EXPECT_EQ(c.aggro[1], (AggroEntry{2, 1500, 0}));
    EXPECT_NE(c.state_flags & figure_flags::kHasAggro, 0u);

    const FigureRecord& owned = *w.figure(id(2));
    EXPECT_EQ(l.second.at(id(2)), (std::vector<std::uint16_t>{4}));
    EXPECT_NE(owned.state_flags & figure_flags::kHasAggro, 0u);
    EXPECT_EQ(owned.aggro[0], AggroEntry{});  // owned figures take no aggro from sight

    EXPECT_EQ(l.second.count(id(3)), 0u);  // an observer creature keeps no hostile list
    EXPECT_EQ(w.figure(id(3))->aggro[0], AggroEntry{});

    // The far figure adds up on the next due tick; the near one is overwritten.
    w.tick += 16;
    sight::update(w, sight::SightThreads::Serial, nullptr);
    EXPECT_EQ(w.figure(id(1))->aggro[1].aggro, 1500 * 95 / 100 + 1500);
    EXPECT_EQ(w.figure(id(1))->aggro[0], (AggroEntry{1, 12000, 100}));

    // A figure that moved out of sight loses its lists at its next due tick.
    w.figure(id(1))->cell = {60, 60};
    w.tick += 16;
    sight::update(w, sight::SightThreads::Serial, nullptr);
    EXPECT_EQ(w.ai.sight_lists.seen.count(id(1)), 0u);
    EXPECT_EQ(w.ai.sight_lists.second.count(id(1)), 0u);
}

TEST(SightPass, ClanMarksWhileSightIsOn) {
    for (const std::uint8_t on : {std::uint8_t{0}, std::uint8_t{1}}) {
        SCOPED_TRACE(int{on});
        World w = sight_world();
        w.ai.sight_enabled = on;
        w.tick = 14400 * 2 + 16;  // phase 0: id 16 is due
        FigureRecord& v = add_figure(w, 16, 0, kRaceA, {20, 20});
        v.clan = 3;
        v.since_contact = 9;
        add_figure(w, 1, 0, kRaceA, {21, 20}).clan = 3;  // before the alarmed mate
        add_figure(w, 2, 0, kRaceA, {22, 20}).clan = 3;
        w.figure(2)->sight_marks = sight::kAlarmed;
        add_figure(w, 3, 0, kRaceA, {20, 21}).clan = 3;  // after it
        add_figure(w, 4, 0, kRaceA, {20, 30}).clan = 3;  // beyond hearing
        add_figure(w, 5, 0, kRaceA, {19, 20}).clan = 4;  // another clan
        add_figure(w, 6, 7, kRaceB, {26, 20});           // an owned hostile
        sight::update(w, sight::SightThreads::Serial, nullptr);

        const auto marks = [&](std::uint16_t id) { return w.figure(id)->sight_marks; };
        if (on == 0) {
            EXPECT_EQ(marks(16), 0);
            EXPECT_EQ(w.figure(6)->seen_by, 0u);
            EXPECT_EQ(w.figure(16)->since_contact, 9);
            continue;
        }
        EXPECT_EQ(marks(16), sight::kAlarmed | sight::kInContact);
        EXPECT_EQ(marks(1), 0);  // met before the viewer was alarmed
        EXPECT_EQ(marks(3), sight::kAlarmed);
        EXPECT_EQ(marks(4), 0);
        EXPECT_EQ(marks(5), 0);
        EXPECT_EQ(marks(6), sight::kInContact);
        EXPECT_EQ(w.figure(6)->seen_by, 1u << 3);
        EXPECT_EQ(w.figure(16)->since_contact, 0);
    }

    // The clan's enemy: seeing a figure of it alarms; owned figures count as clan 28.
    World w = sight_world();
    w.ai.sight_enabled = 1;
    w.tick = 14400 * 2 + 16;
    add_figure(w, 16, 0, kRaceA, {20, 20}).clan = 3;
    add_figure(w, 6, 7, kRaceB, {26, 20});
    w.ai.clans[3].enemy = 28;
    sight::update(w, sight::SightThreads::Serial, nullptr);
    EXPECT_EQ(w.figure(16)->sight_marks, sight::kAlarmed | sight::kInContact);
    // An owned viewer marks with bit 28.
    add_figure(w, 32, 7, kRaceB, {27, 20});
    w.tick += 16;
    sight::update(w, sight::SightThreads::Serial, nullptr);
    EXPECT_EQ(w.figure(16)->seen_by, 1u << 28);
}

// Two armies and some clans on a walled map, moved about between ticks.
World busy_world(std::uint32_t seed) {
    World w = sight_world(128);
    w.ai.sight_enabled = 1;
    w.tuning.sight_stride = 1;  // every figure is due every tick: well above the pool's threshold
    w.ai.clans[2].enemy = 28;
    std::uint32_t s = seed;
    auto next = [&] { return s = s * 1103515245u + 12345u; };
    for (std::uint16_t y = 0; y < 128; ++y)
        for (std::uint16_t x = 0; x < 128; ++x)
            if (next() % 17 == 0) w.grid.set_flags(x, y, 0x05);
    for (std::uint16_t id = 1; id <= 900; ++id) {
        const Cell at{static_cast<std::uint16_t>(next() % 128), static_cast<std::uint16_t>(next() % 128)};
        const std::uint16_t owner = id % 3 == 0 ? 0 : id % 3;
        FigureRecord& f = add_figure(w, id, owner, owner == 2 ? kRaceB : kRaceA, at);
        f.clan = owner == 0 ? static_cast<std::uint8_t>(1 + id % 4) : 0;
        if (id % 7 == 0) f.sight_marks = sight::kObserver;
        if (id % 11 == 0) f.activity = 4;
        if (id % 13 == 0) f.sight_marks |= sight::kAlarmed;
    }
    give_line(w, 30, 93);
    return w;
}

void wander(World& w, std::uint32_t tick) {
    for (std::uint16_t id = 1; id <= 900; id = static_cast<std::uint16_t>(id + 5)) {
        FigureRecord* f = w.figure(id);
        f->cell.x = static_cast<std::uint16_t>((f->cell.x + 1 + tick % 3) % 128);
    }
}

std::vector<WorldDigest> run_ticks(sight::SightThreads threads, SimPool* pool) {
    World w = busy_world(4242);
    std::vector<WorldDigest> out;
    for (std::uint32_t t = 0; t < 4; ++t) {
        w.tick = 7000 + 600 * t;  // from day through dusk into night: the ranges change
        sight::update(w, threads, pool);
        out.push_back(w.digest());
        wander(w, t);
    }
    return out;
}

// Also run under the thread sanitizer (the name holds "Concurrent").
TEST(SightPassConcurrent, EqualWorldsWhateverTheThreads) {
    const auto serial = run_ticks(sight::SightThreads::Serial, nullptr);
    for (const std::size_t workers : {std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
        SimPool pool(workers, [](std::size_t) { return true; });
        EXPECT_EQ(run_ticks(sight::SightThreads::Pool, &pool), serial) << workers << " workers";
    }
    // The pass did something: lists, aggro and marks.
    World w = busy_world(4242);
    w.tick = 4000;
    sight::update(w, sight::SightThreads::Serial, nullptr);
    EXPECT_GT(w.ai.sight_lists.seen.size(), 100u);
    EXPECT_GT(w.ai.sight_lists.second.size(), 100u);
    EXPECT_FALSE(w.ai.sight_lists.third.empty());
}

TEST(SightPass, IndexFindsWhatTheTableWalkFinds) {
    World w = busy_world(17);
    add_figure(w, 950, 1, kRaceA, {127, 127});
    add_figure(w, 951, 2, kRaceB, {130, 126});  // outside the map, still in reach
    add_figure(w, 952, 2, kRaceB, {4000, 4000});
    add_figure(w, 953, 1, kRaceA, {4002, 4001});  // within hearing: no sight line needed off the map
    w.figure(500)->owner = kRemovedOwner;
    const sight::SightIndex index(w);
    const auto hidden = sight::hidden_figures(w);
    int compared = 0;
    for (const std::uint32_t light : {0u, 256u}) {
        for (std::uint16_t id = 1; id <= 953; id = static_cast<std::uint16_t>(id + (id < 900 ? 7 : 1))) {
            const FigureRecord* f = w.figure(id);
            if (f == nullptr) continue;
            EXPECT_EQ(sight::look(w, id, *f, light, hidden, &index), sight::look(w, id, *f, light, hidden))
                << id;
            ++compared;
        }
    }
    EXPECT_GT(compared, 200);
    const auto edge = sight::look(w, 950, *w.figure(950), 256, hidden, &index);
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->hostile.back().figure, 951);
    const auto far = sight::look(w, 952, *w.figure(952), 256, hidden, &index);
    ASSERT_TRUE(far);
    EXPECT_EQ(far->hostile, (std::vector<sight::SeenHostile>{{953, 2}}));
}

struct NoRoutes : RoutePlanner {};

TEST(SightPass, RunsInTheWorldStepWithOrWithoutTheSerialSwitch) {
    auto stepped = [](bool serial) {
        if (serial)
            ::setenv("HALVENDOR_SIGHT_SERIAL", "1", 1);
        else
            ::unsetenv("HALVENDOR_SIGHT_SERIAL");
        World w = busy_world(99);
        NoRoutes planner;
        std::vector<WorldDigest> out;
        for (int t = 0; t < 4; ++t) {
            w.step(planner);
            out.push_back(w.digest());
            wander(w, static_cast<std::uint32_t>(t));
        }
        ::unsetenv("HALVENDOR_SIGHT_SERIAL");
        EXPECT_FALSE(w.ai.sight_lists.seen.empty());
        return out;
    };
    EXPECT_EQ(stepped(true), stepped(false));
}

}  // namespace
}  // namespace ks::game
