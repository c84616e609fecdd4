// The orders' World operations: relations, figures around a cell, job starts, the task setter,
// the free-cell searches, daylight sight and the thread slots of the step.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "ks/game/grid/proximity.hpp"
#include "ks/game/orders/job_starts.hpp"
#include "ks/game/orders/searches.hpp"
#include "ks/game/orders/sight.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "ks/game/world/world_step.hpp"
#include "ks/testsupport/grids.hpp"

namespace ks::game {
namespace {

World open_world(std::uint16_t side = 64) {
    return World::create(testsupport::open_grid(side), JobTable{});
}

FigureRecord& put(World& w, std::uint16_t id, std::uint16_t owner, Cell cell) {
    FigureRecord f;
    f.owner = owner;
    f.cell = cell;
    return w.figures.insert(id, f);
}

BattleRules rules_with(std::int8_t aggression) {
    BattleRules r;
    r.races[1] = RaceBattle{};
    r.races[1].faction = 1;
    r.races[2] = RaceBattle{};
    r.races[2].faction = 2;
    r.relations[{1, 2}] = aggression;
    return r;
}

TEST(Relations, HostileAndAlliedByOwnersTeamsAndRaces) {
    World w = open_world();
    FigureRecord& a = put(w, 1, 0, {1, 1});
    FigureRecord& b = put(w, 2, 0, {2, 2});
    FigureRecord& c = put(w, 3, 3, {3, 3});
    // Without battle rules: owner 0 pairs are neutral; 0 against 3 hostile.
    EXPECT_FALSE(w.figures_hostile(a, b));
    EXPECT_FALSE(w.figures_allied(a, b));
    EXPECT_TRUE(w.figures_hostile(a, c));
    EXPECT_TRUE(w.check_hostile(1, 3));
    EXPECT_FALSE(w.check_hostile(1, 2));   // same owner
    EXPECT_FALSE(w.check_hostile(1, 99));  // absent

    // With battle rules, owners 3 and 4 on one team fall to the race test, taken in order.
    FigureRecord& d = put(w, 4, 4, {4, 4});
    c.race = 1;
    d.race = 2;
    w.party_teams[3] = 7;
    w.party_teams[4] = 7;
    for (const auto& [aggr, hostile, allied] : std::vector<std::tuple<std::int8_t, bool, bool>>{
             {0, false, false}, {5, false, true}, {-5, true, false}}) {
        w.battle_rules = rules_with(aggr);
        EXPECT_EQ(w.figures_hostile(c, d), hostile) << int{aggr};
        EXPECT_EQ(w.figures_allied(c, d), allied) << int{aggr};
        EXPECT_EQ(w.check_hostile(3, 4), !allied) << int{aggr};  // neutral counts as hostile
        EXPECT_FALSE(w.figures_hostile(d, c));                   // the relation back is missing: 0
    }
    // Different teams are hostile and never allied, whatever the races say.
    w.party_teams[4] = 8;
    EXPECT_TRUE(w.figures_hostile(c, d));
    EXPECT_FALSE(w.figures_allied(c, d));
    // Owner 300 without an entry shares team 255 with owner 255.
    EXPECT_EQ(w.team_of(300), 255);
    EXPECT_EQ(w.team_of(255), 255);
}

TEST(Relations, FiguresAroundInBlockOrder) {
    World w = open_world();
    put(w, 9, 1, {10, 20});
    put(w, 4, 1, {30, 17});
    put(w, 5, kRemovedOwner, {20, 18});
    FigureRecord& dying = put(w, 6, 1, {20, 18});
    dying.state_flags |= figure_flags::kDead;
    EXPECT_EQ(w.figures_around(20, 18, 20), (std::vector<std::uint16_t>{9, 6, 4}));
    w.figures.erase(6);
    EXPECT_EQ(w.figures_around(20, 18, 20), (std::vector<std::uint16_t>{9, 4}));
    EXPECT_TRUE(w.figures_around(20, 18, 0).empty());
    put(w, 7, 1, {23, 22});  // (3, 4): distance 4 + 39 / 32 = 5
    EXPECT_EQ(w.figures_around(20, 18, 5), (std::vector<std::uint16_t>{7}));
    EXPECT_TRUE(w.figures_around(20, 18, 4).empty());
}

TEST(JobStarts, IdleWalkAndAttack) {
    World w = open_world();
    w.jobs.rows[42] = 7u << 16;
    w.jobs.rows[106] = 9u << 16;
    FigureRecord& f = put(w, 1, 1, {5, 6});
    f.walk_to = {9, 9};
    f.job_carry = 33;
    f.job_target = JobTarget{4, 1, 1, 1, 0};
    f.stance = 10002;
    f.job_flags = 0xFFFF;
    f.manual = ManualOrder{1, 2, 3};
    f.state_flags = 0x4000;
    w.set_idle_job(1, false);
    EXPECT_EQ(f.job, 42);
    EXPECT_EQ(f.job_timer, 7);
    EXPECT_EQ(f.job_length, 7);
    EXPECT_EQ(f.job_carry, 33);  // word 2 keeps its value
    EXPECT_EQ(f.stance, 10000);
    EXPECT_EQ(f.walk_to, (Cell{9, 9}));
    EXPECT_EQ(f.job_target, JobTarget{});
    EXPECT_EQ(f.job_flags, (0xFFFF & 0xC73F & ~0x0C) | 0x80);
    EXPECT_FALSE(f.manual);
    EXPECT_EQ(f.state_flags & 0x4000, 0u);
    f.kind = 12;
    f.stance = 10001;
    w.set_idle_job(1, true);
    EXPECT_EQ(f.job, 106);
    EXPECT_EQ(f.job_timer, 9);
    EXPECT_EQ(f.stance, 10001);
    EXPECT_EQ(f.walk_to, f.cell);

    f.stance = 10002;  // becomes melee: the melee pair gives the band
    for (const auto& [reach, want] : std::vector<std::pair<Span16, std::array<std::uint8_t, 2>>>{
             {{0, 0}, {1, 1}}, {{300, 20}, {255, 255}}, {{2, 6}, {2, 6}}, {{0, 300}, {1, 255}}}) {
        f.melee_reach = reach;
        w.walk_figure_to(1, 30, 31);
        EXPECT_EQ(f.ranged_band, want);
    }
    EXPECT_EQ(f.job, 39);
    EXPECT_EQ(f.walk_to, (Cell{30, 31}));
    EXPECT_EQ(f.pathing_mode, 2);
    EXPECT_NE(f.state_flags & 0x10, 0u);

    w.start_attack(1, 8);
    EXPECT_EQ(f.job, 40);
    EXPECT_EQ(f.job_target, (JobTarget{8, 0, 0, 1, 0}));
    EXPECT_EQ(f.stance, 10000);
    EXPECT_EQ(f.stance_arg, 1);

    w.set_idle_job(77, true);  // absent: nothing
    w.walk_figure_to(77, 1, 1);
    EXPECT_FALSE(w.figures.contains(77));
}

TEST(JobStarts, JobBitsBySource) {
    FigureRecord f;
    const std::vector<std::tuple<std::uint8_t, std::uint16_t, std::uint16_t>> rows = {
        {0, 39, 0xE0},  {1, 39, 0x60},  {0, 110, 0x80}, {1, 110, 0},        {2, 38, 0x80},
        {1, 141, 0xE0}, {1, 125, 0x20}, {0, 7, 0},      {1, 256 + 42, 0x80}};
    for (const auto& [source, job, bits] : rows) {
        f.byte_after_move_mode = source;
        f.job_flags = 0xFFFF;
        figure::set_job_bits(f, job);
        EXPECT_EQ(f.job_flags, 0xC73F | bits) << int{source} << " " << job;
    }
}

TEST(JobStarts, CanAttackFigure) {
    World w = open_world();
    FigureRecord& a = put(w, 1, 1, {5, 5});
    a.melee_reach = {1, 1};
    FigureRecord& friendly = put(w, 2, 1, {6, 5});
    FigureRecord& enemy = put(w, 3, 2, {7, 5});
    EXPECT_TRUE(w.can_attack_figure(1, 3, false));
    EXPECT_FALSE(w.can_attack_figure(1, 2, false));
    EXPECT_TRUE(w.can_attack_figure(1, 2, true));
    EXPECT_FALSE(w.can_attack_figure(1, 1, true));  // oneself, even forced
    friendly.state_flags |= figure::kNotForceable;
    EXPECT_FALSE(w.can_attack_figure(1, 2, true));
    enemy.kind = 15;
    enemy.job = 134;
    EXPECT_FALSE(w.can_attack_figure(1, 3, false));
    enemy.job = 1;
    a.melee_reach = {0, 1};
    EXPECT_FALSE(w.can_attack_figure(1, 3, false));  // no reach pair
    a.ranged_reach = {2, 8};
    EXPECT_TRUE(w.can_attack_figure(1, 3, false));
    w.grid.set_sector(5, 5, 0);
    EXPECT_FALSE(w.can_attack_figure(1, 3, false));  // standing on sector 0
}

TEST(Tasks, SetFigureTaskAndIdleInPlace) {
    World w = open_world();
    FigureRecord& f = put(w, 1, 1, {5, 6});
    f.ranged_band = {3, 4};
    f.state_flags = 0x4000;
    f.order.job = 12;
    f.move_progress = 99;
    w.figure_lists[1] = {1, 2};
    w.figure_lists[50] = {3};
    w.set_figure_task(1, 60, 0x123, (std::uint64_t{3} << 48) | 17, 8, 9, 0, 0);
    EXPECT_FALSE(w.figure_lists.contains(1));
    EXPECT_EQ(f.job, 60);
    EXPECT_EQ(f.job_flags, 0x123);
    EXPECT_EQ(f.job_target, (JobTarget{17, 0, 0, 3, 0}));
    EXPECT_EQ(f.walk_to, (Cell{8, 9}));
    EXPECT_EQ(f.pathing_mode, 1);
    EXPECT_EQ(f.ranged_band, (std::array<std::uint8_t, 2>{3, 4}));
    EXPECT_EQ(f.byte_after_move_mode, 1);
    EXPECT_EQ(f.order, FigureOrder{});
    EXPECT_EQ(f.move_progress, 0u);
    EXPECT_EQ(f.state_flags, 0x10u);
    EXPECT_EQ(f.job_timer, 0);
    EXPECT_EQ(f.job_length, 0);

    f.state_flags = 0;
    w.set_figure_task(1, 61, 0, 0, 1, 1, 5, 1);
    EXPECT_EQ(f.ranged_band, (std::array<std::uint8_t, 2>{1, 5}));
    EXPECT_EQ(f.pathing_mode, 2);
    EXPECT_EQ(f.state_flags & 0x10, 0u);
    EXPECT_EQ(f.job_timer, 1);

    w.set_figure_task(50, 1, 0, 0, 0, 0, 0, 4);  // absent figure: the route still goes
    EXPECT_TRUE(w.figure_lists.empty());
    EXPECT_FALSE(w.figures.contains(50));

    w.idle_in_place(1);  // job 1 holds 0 whole ticks: a one-tick wait
    EXPECT_EQ(f.job, 1);
    EXPECT_EQ(f.job_flags, 0xA0);
    EXPECT_EQ(f.walk_to, f.cell);
    EXPECT_EQ(f.job_timer, 1);
    w.jobs.rows[1] = 5u << 16;
    w.idle_in_place(1);
    EXPECT_EQ(f.job_timer, 5);
}

TEST(JobFamilies, TraitsAndFixedSet) {
    EXPECT_EQ(job_family::kind_traits(10), job_family::kind_traits(93));
    EXPECT_EQ(job_family::kind_traits(10)->family, 0);
    EXPECT_EQ(job_family::kind_traits(10)->first, std::optional<std::uint16_t>{10});
    EXPECT_EQ(job_family::kind_traits(11), std::nullopt);
    EXPECT_EQ(job_family::kind_traits(0), std::nullopt);
    const auto f2 = job_family::kind_traits(112);
    ASSERT_TRUE(f2);
    EXPECT_EQ(f2->family, 2);
    EXPECT_EQ(f2->first, std::nullopt);
    EXPECT_EQ(f2->jobs, (std::array<std::uint16_t, 5>{112, 29, 113, 45, 49}));
    EXPECT_EQ(f2->width, 32);
    EXPECT_TRUE(job_family::kind_set_member(24));
    EXPECT_TRUE(job_family::kind_set_member(53));
    EXPECT_FALSE(job_family::kind_traits(53));
    EXPECT_FALSE(job_family::kind_set_member(23));
    EXPECT_FALSE(job_family::kind_set_member(114));
}

TEST(FreeCells, FootprintCellBlocked) {
    World w = World::create(MapGrid::new_square(8), JobTable{});
    w.grid.set_flags(3, 3, 0x010);
    EXPECT_FALSE(world::footprint_cell_blocked(2, 2, 20, w, -3, 0));  // negative
    EXPECT_FALSE(world::footprint_cell_blocked(2, 2, 5, w, 3, 0));    // at the limit
    EXPECT_TRUE(world::footprint_cell_blocked(2, 2, 20, w, 8, 0));    // inside the limit, beyond the grid
    EXPECT_TRUE(world::footprint_cell_blocked(2, 2, 20, w, 1, 1));
    EXPECT_FALSE(world::footprint_cell_blocked(2, 2, 20, w, 1, 0));
}

TEST(FreeCells, NearestCellInSector) {
    World w = open_world(16);
    for (std::uint16_t y = 0; y < 16; ++y)
        for (std::uint16_t x = 0; x < 16; ++x) w.grid.set_sector(x, y, 2);
    w.grid.set_sector(10, 10, 5);
    put(w, 1, 1, {10, 10});
    EXPECT_EQ(w.nearest_cell_in_sector(10, 10, 5, 0), (Cell{10, 10}));  // own cell, figures or not
    // Ring 1 starts at (x + 1, y) and ends at (x + 1, y + 1).
    w.grid.set_sector(11, 10, 7);
    EXPECT_EQ(w.nearest_cell_in_sector(10, 10, 7, 0), (Cell{11, 10}));
    w.grid.set_sector(11, 10, 2);
    w.grid.set_sector(11, 11, 7);
    w.grid.set_sector(9, 9, 7);
    EXPECT_EQ(w.nearest_cell_in_sector(10, 10, 7, 0), (Cell{9, 9}));
    put(w, 2, 1, {9, 9});
    EXPECT_EQ(w.nearest_cell_in_sector(10, 10, 7, 0), (Cell{11, 11}));
    EXPECT_EQ(w.nearest_cell_in_sector(10, 10, 7, 2), (Cell{9, 9}));  // the ignored figure
    // The outermost row never qualifies.
    w.grid.set_sector(15, 12, 9);
    EXPECT_EQ(w.nearest_cell_in_sector(13, 12, 9, 0), std::nullopt);
}

TEST(FreeCells, FreeCellNearFigure) {
    World w = open_world(32);
    put(w, 1, 1, {10, 10});
    EXPECT_EQ(w.free_cell_near_figure(1, 10, 10, 0),
              std::make_tuple(true, std::uint16_t{10}, std::uint16_t{10}));
    EXPECT_EQ(w.free_cell_near_figure(9, 10, 10, 2),
              std::make_tuple(false, std::uint16_t{10}, std::uint16_t{10}));
    // A resting figure on (10, 10) does not block it; one in a blocking job does.
    FigureRecord& other = put(w, 2, 1, {10, 10});
    EXPECT_EQ(w.free_cell_near_figure(1, 10, 10, 2),
              std::make_tuple(true, std::uint16_t{10}, std::uint16_t{10}));
    other.job = 40;
    EXPECT_EQ(w.free_cell_near_figure(1, 10, 10, 2),
              std::make_tuple(true, std::uint16_t{11}, std::uint16_t{10}));
    // The highest id on a cell decides.
    put(w, 3, 1, {10, 10});
    EXPECT_EQ(w.free_cell_near_figure(1, 10, 10, 2),
              std::make_tuple(true, std::uint16_t{10}, std::uint16_t{10}));
    // Everything of another sector: rings 2 examine 25 offsets and answer the 25th.
    w.figures.erase(2);
    w.figures.erase(3);
    for (std::uint16_t y = 0; y < 32; ++y)
        for (std::uint16_t x = 0; x < 32; ++x) w.grid.set_sector(x, y, 4);
    w.figures.get(1)->cell = {0, 0};  // the figure's own sector is 3; none around (10, 10) but these
    w.grid.set_sector(0, 0, 3);
    w.grid.set_sector(12, 10, 3);  // offset (2, 0) is the tenth: found
    EXPECT_EQ(w.free_cell_near_figure(1, 10, 10, 2),
              std::make_tuple(true, std::uint16_t{12}, std::uint16_t{10}));
    w.grid.set_sector(12, 10, 4);
    w.grid.set_sector(13, 10, 3);  // (3, 0) lies beyond the first 25 offsets
    const auto last = spiral::offsets()[24];
    EXPECT_EQ(w.free_cell_near_figure(1, 10, 10, 2),
              std::make_tuple(false, static_cast<std::uint16_t>(10 + last.dx),
                              static_cast<std::uint16_t>(10 + last.dy)));
}

TEST(Sight, DaylightAndRanges) {
    EXPECT_EQ(world::daylight(0), 256u);
    EXPECT_EQ(world::daylight(10200), 0u);
    EXPECT_EQ(world::daylight(13080), 256u);
    EXPECT_EQ(world::daylight(13079), 255u);
    BattleRules r;
    r.races[3] = RaceBattle{};
    r.races[3].vis_day = 20;
    r.races[3].vis_night = 8;
    EXPECT_EQ(r.sight_range_at(3, 3000), 20);
    EXPECT_EQ(r.sight_range_at(3, 10200), 8);
    // A tick of weight 128 on the dusk ramp: (128 * 8 + 128 * 20) / 256 = 14.
    std::uint64_t half = 0;
    for (std::uint64_t t = 0; t < 14400; ++t)
        if (world::daylight(t) == 128) half = t;
    ASSERT_NE(half, 0u);
    EXPECT_EQ(r.sight_range_at(3, half), 14);
    EXPECT_EQ(r.sight_range_at(4, 0), 0);  // no row
}

TEST(Sight, FigureVisibleWithin35Cells) {
    World w = open_world(128);
    const FigureRecord& viewer = put(w, 1, 1, {10, 10});
    put(w, 2, 1, {45, 10});
    put(w, 3, 1, {45, 11});
    put(w, 4, 1, {45, 12});
    EXPECT_TRUE(sight::figure_visible(w, viewer, 2));
    EXPECT_TRUE(sight::figure_visible(w, viewer, 3));
    EXPECT_FALSE(sight::figure_visible(w, viewer, 4));
    w.figures.get(2)->state_flags |= 0x10000000;
    EXPECT_FALSE(sight::figure_visible(w, viewer, 2));
    // An invisible figure (line 86) is not seen.
    SpellRecord invis;
    invis.spell_id = 500;
    invis.line = 86;
    w.spell_tables.spells[500] = invis;
    w.spell_table.slots[1] = RunningSpell{{}, SpellTarget::of_figure(3), {}, 1, 0, 500, 86, 0, 0};
    w.spell_table.lists[3] = {1};
    EXPECT_FALSE(sight::figure_visible(w, viewer, 3));
    EXPECT_FALSE(sight::figure_visible(w, viewer, 99));
}

TEST(Sight, FieldHidesBehindWallsAndOtherSectors) {
    World w = open_world(64);
    for (std::uint16_t y = 0; y < 64; ++y)
        for (std::uint16_t x = 0; x < 64; ++x) w.grid.set_sector(x, y, 1);
    // Radius 1: every non-blocking cell of the 3 x 3 square.
    w.grid.set_flags(31, 30, 0x04);
    auto small = sight::trace(w, 30, 30, 1, 0, sight::kEyeHeight);
    ASSERT_TRUE(small);
    int marked = 0;
    for (std::uint8_t c : small->cells) marked += c;
    EXPECT_EQ(marked, 8);
    EXPECT_FALSE(small->visible(31, 30));

    // A wall one ring out (x = 31, y 28..32, tall) hides what lies behind it on the +x side.
    for (std::uint16_t y = 28; y <= 32; ++y) w.grid.set_flags(31, y, 0x04 | 0x01);
    w.grid.set_sector(28, 30, 2);  // another sector: not marked
    auto field = sight::trace(w, 30, 30, 8, 0, sight::kEyeHeight);
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->visible(30, 30));
    EXPECT_FALSE(field->visible(31, 30));  // the wall itself
    EXPECT_FALSE(field->visible(35, 30));  // behind it
    EXPECT_TRUE(field->visible(25, 30));   // open side
    EXPECT_TRUE(field->visible(30, 36));
    EXPECT_FALSE(field->visible(28, 30));  // other sector
    EXPECT_FALSE(field->visible(40, 30));  // outside the radius
}

TEST(Sight, SightedClan) {
    World w = open_world(64);
    FigureRecord& viewer = put(w, 1, 0, {20, 20});
    viewer.race = 3;
    w.battle_rules = BattleRules{};
    w.battle_rules->races[3] = RaceBattle{};
    w.battle_rules->races[3].vis_day = 10;
    w.battle_rules->races[3].vis_night = 4;
    w.battle_rules->races[3].hear_range = 2;
    put(w, 5, 2, {25, 20});
    put(w, 6, 3, {20, 26});
    put(w, 7, 4, {20, 40});                            // out of range
    w.tick = 3000;                                     // full day: range 10
    EXPECT_EQ(w.sighted_clan(1, 28), (Cell{20, 26}));  // owned figures are clan 28; the higher id wins
    EXPECT_EQ(w.sighted_clan(1, 0), std::nullopt);
    w.tick = 10200;  // night: range 4
    EXPECT_EQ(w.sighted_clan(1, 28), std::nullopt);
    // Within the near range a figure is found without the field: behind a wall.
    FigureRecord& close = put(w, 8, 0, {22, 20});
    close.clan = 9;
    w.grid.set_flags(21, 20, 0x05);
    w.grid.set_flags(21, 19, 0x05);
    w.grid.set_flags(21, 21, 0x05);
    EXPECT_EQ(w.sighted_clan(1, 9), (Cell{22, 20}));
    w.battle_rules.reset();
    EXPECT_EQ(w.sighted_clan(1, 9), std::nullopt);
}

// An engine whose sight phase changes the hook, for the bracket rules.
struct HookSwitch : WorldEngines {
    std::function<void()> in_sight;
    void sight_update(World&) override {
        if (in_sight) in_sight();
    }
};
struct NoPlanner : RoutePlanner {};

TEST(ThreadSlots, HookInstalledOrRemovedDuringAPhase) {
    World w = open_world(16);
    NoPlanner planner;
    std::vector<std::pair<int, bool>> calls;
    const world::StepHook log = [&](std::uint8_t code, bool begin) { calls.emplace_back(code, begin); };
    auto engines = std::make_shared<HookSwitch>();
    engines->in_sight = [&] { world::set_step_hook(log); };
    w.engines = engines;
    w.step(planner);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), (std::pair<int, bool>{4, true}));  // no end call for phase 3
    for (const auto& c : calls) EXPECT_NE(c.first, 3);

    calls.clear();
    engines->in_sight = [&] { world::set_step_hook(nullptr); };
    world::set_step_hook(log);
    w.step(planner);
    EXPECT_EQ(calls.back(), (std::pair<int, bool>{3, false}));  // the end of phase 3, nothing after
    EXPECT_FALSE(world::step_hook());
}

TEST(ThreadSlots, DigestsEqualWithAndWithoutHookOver500Ticks) {
    World a = open_world(32);
    World b = open_world(32);
    for (World* w : {&a, &b}) {
        put(*w, 1, 1, {3, 3});
        put(*w, 2, 2, {9, 4}).job = 40;
    }
    NoPlanner planner;
    for (int i = 0; i < 500; ++i) a.step(planner);
    std::size_t calls = 0;
    world::set_step_hook([&](std::uint8_t, bool) { ++calls; });
    for (int i = 0; i < 500; ++i) b.step(planner);
    world::set_step_hook(nullptr);
    EXPECT_EQ(calls, 500u * 16);
    const WorldDigest da = a.digest();
    const WorldDigest db = b.digest();
    for (std::size_t s = 0; s < WorldDigest::kSections; ++s) EXPECT_EQ(da.sections[s], db.sections[s]) << s;
}

TEST(ThreadSlots, CurrentSlotAndGridPool) {
    World w = open_world(8);
    EXPECT_EQ(World::current(), nullptr);
    world::set_current_slot(w);
    EXPECT_EQ(World::current(), &w);
    world::clear_current_slot();
    EXPECT_EQ(World::current(), nullptr);

    std::vector<std::uint8_t> grid(10, 0);
    grid[2] = grid[7] = 1;
    std::vector<std::uint32_t> touched = {2, 7, 50};  // 50 lies beyond the grid: ignored
    world::give_back_grid(grid, touched);
    EXPECT_TRUE(grid.empty());
    EXPECT_TRUE(touched.empty());
    const auto pooled = world::take_pooled_grid();
    EXPECT_EQ(pooled, std::vector<std::uint8_t>(10, 0));
    EXPECT_TRUE(world::take_pooled_grid().empty());
}

}  // namespace
}  // namespace ks::game
