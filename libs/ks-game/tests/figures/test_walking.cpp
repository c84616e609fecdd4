// Walking one cell: blocked steps (swaps, waits, giving up), the timing of a step, formation
// slot moves and the idle jobs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ks/game/figures/figure_jobs.hpp"
#include "ks/game/world/world_step.hpp"
#include "step_world.hpp"

namespace ks::game {
namespace {

using steptest::open_step_world;
using steptest::place;

// Plans one straight step along x toward the goal, whatever stands there.
struct StraightPlanner : RoutePlanner {
    RouteStep plan_route(const World& w, std::uint16_t id, Cell goal) override {
        const FigureRecord* f = w.figure(id);
        if (f->cell == goal) return RouteStep::at_goal();
        return RouteStep::step(0x80000000u, goal.x > f->cell.x ? 0 : 4);
    }
};

FigureRecord& walker(World& w, std::uint16_t id, std::uint16_t owner, Cell from, Cell to) {
    FigureRecord& f = place(w, id, owner, from, 38);
    f.walk_to = to;
    f.pathing_mode = 1;
    return f;
}

TEST(Walking, HeadOnFriendsSwapAndFaceAway) {
    World w = open_step_world();
    StraightPlanner planner;
    walker(w, 1, 1, {5, 5}, {9, 5});
    walker(w, 2, 1, {6, 5}, {2, 5});
    w.step(planner);
    EXPECT_EQ(w.figure(1)->cell, (Cell{6, 5}));
    EXPECT_EQ(w.figure(2)->cell, (Cell{5, 5}));
    EXPECT_EQ(w.figure(1)->facing, 0);
    EXPECT_EQ(w.figure(2)->facing, 4);
    EXPECT_EQ(w.figure(1)->step_mark, 1);  // it waited once before the swap
}

TEST(Walking, RestingFriendIsSwappedAndAnIdleOneWalksBack) {
    World w = open_step_world();
    StraightPlanner planner;
    walker(w, 1, 1, {5, 5}, {9, 5});
    place(w, 2, 1, {6, 5}, 42);
    EXPECT_EQ(w.step_to_job_target(1, planner), 0);
    EXPECT_EQ(w.figure(1)->cell, (Cell{6, 5}));
    EXPECT_EQ(w.figure(2)->cell, (Cell{5, 5}));
    EXPECT_EQ(w.figure(2)->job, 2);
    EXPECT_EQ(w.figure(2)->walk_to, (Cell{5, 5}));  // the cell it was swapped onto
    // The partner with the higher id steps later this tick without dispatch.
    EXPECT_NE(w.figure(2)->job_flags & figure::kNoDispatch, 0);
    EXPECT_NE(w.figure(2)->state_flags & figure_flags::kRestart, 0u);
    // A resting worker (job 82) is swapped but keeps its job.
    place(w, 3, 1, {7, 5}, 82);
    EXPECT_EQ(w.step_to_job_target(1, planner), 0);
    EXPECT_EQ(w.figure(1)->cell, (Cell{7, 5}));
    EXPECT_EQ(w.figure(3)->job, 82);
}

TEST(Walking, FriendInAFixedJobMakesAWait) {
    for (const std::uint16_t wait : {4, 0}) {
        World w = open_step_world();
        w.tuning.collision_wait_ticks = wait;
        StraightPlanner planner;
        walker(w, 1, 1, {5, 5}, {9, 5}).move_progress = 0x10000000;
        w.figure_lists[1] = {1};
        place(w, 2, 1, {6, 5}, 40);
        EXPECT_EQ(w.step_to_job_target(1, planner), 0);
        const FigureRecord& f = *w.figure(1);
        EXPECT_EQ(f.cell, (Cell{5, 5}));
        EXPECT_EQ(f.job_timer, wait);
        EXPECT_NE(f.state_flags & figure_flags::kWaiting, 0u);
        EXPECT_EQ(f.move_progress, 0u);
        EXPECT_EQ(w.figure_lists.count(1), 0u);  // the route is forgotten
    }
}

TEST(Walking, HostileBlockerTenWaitsThenGivingUp) {
    for (const bool persist : {false, true}) {
        World w = open_step_world();
        StraightPlanner planner;
        walker(w, 1, 1, {5, 5}, {9, 5}).job_flags = persist ? figure::kPersist : 0;
        place(w, 2, 2, {6, 5}, 42);
        for (int i = 1; i <= 10; ++i) {
            ASSERT_EQ(w.step_to_job_target(1, planner), 0) << i;
            EXPECT_EQ(w.figure(1)->step_mark, i);
        }
        EXPECT_EQ(w.step_to_job_target(1, planner), persist ? 0 : 2);
        EXPECT_EQ(w.figure(1)->step_mark, 0);
        EXPECT_EQ(w.figure(1)->cell, (Cell{5, 5}));
    }
}

TEST(Walking, WallInTheWayForgetsTheRouteAndOffTheMapGivesUp) {
    World w = World::create(testsupport::picture_grid({"........", "........", "..#.....", "........",
                                                       "........", "........", "........", "........"}),
                            JobTable{});
    StraightPlanner planner;
    walker(w, 1, 1, {1, 2}, {5, 2});
    EXPECT_EQ(w.step_to_job_target(1, planner), 0);
    EXPECT_EQ(w.figure(1)->cell, (Cell{1, 2}));
    EXPECT_NE(w.figure(1)->state_flags & figure_flags::kWaiting, 0u);
    EXPECT_EQ(std::get<0>(w.resolve_blocked_step(1, 4, 0, false)), 0);  // west is open
    walker(w, 2, 1, {0, 5}, {0, 5});
    EXPECT_EQ(std::get<0>(w.resolve_blocked_step(2, 4, 0, false)), 3);  // off the map
    EXPECT_EQ(std::get<0>(w.resolve_blocked_step(99, 0, 0, false)), 3);
}

TEST(Walking, RealRoutesReachTheirGoal) {
    World w = World::create(testsupport::picture_grid({"..........", "..........", "....#.....", "....#.....",
                                                       "....#.....", "....#.....", "..........", "..........",
                                                       "..........", ".........."}),
                            JobTable{});
    RoutePlanner planner;
    walker(w, 1, 1, {1, 4}, {8, 4});
    FigureRecord& chaser = place(w, 2, 1, {1, 8}, 42);
    chaser.melee_reach = {1, 1};
    place(w, 3, 2, {8, 8}, 42);
    w.send_figure_to(2, 3, 8, 8);
    for (int i = 0; i < 40; ++i) w.step(planner);
    EXPECT_EQ(w.figure(1)->cell, (Cell{8, 4}));
    EXPECT_EQ(w.figure(1)->job, 42);                 // arrived: the job finished
    EXPECT_EQ(w.figure(2)->job, 40);                 // closed in and struck
    EXPECT_LE(figure::distance_sq(w.figure(2)->cell, Cell{8, 8}), 2u);
}

TEST(StepTiming, TurnsDiagonalsTirednessAndRunning) {
    World w = open_step_world();
    w.jobs.rows[38] = 10u << 16;
    FigureRecord& f = place(w, 1, 1, {5, 5}, 38);
    f.stat(StatKind::WalkSpeed).base = 100;
    f.stat(StatKind::Stamina).base = 100;
    const auto time = [&](std::uint8_t facing, std::uint8_t previous) {
        FigureRecord& g = *w.figure(1);
        g.facing = facing;
        g.previous_facing = previous;
        g.job_carry = 0;
        return w.step_timing(1);
    };
    const auto straight = time(0, 0);
    EXPECT_EQ(straight.first, 655360u);  // 10 ticks x (10 + 10) x 5 / 100
    EXPECT_EQ(w.figure(1)->job_timer, 12);  // x 120 / 100
    EXPECT_EQ(time(1, 1).first, 655360u * 141 / 100);  // a diagonal
    EXPECT_EQ(time(1, 0).first, 655360u * 115 / 100);  // a turn onto it: not both
    EXPECT_EQ(time(2, 1).first, 655360u * 115 / 100);
    // Running halves the time while more than 25 % of the stamina is left.
    w.figure(1)->job_flags = 0x20;
    EXPECT_EQ(time(0, 0).second, straight.second / 2);
    w.figure(1)->stat(StatKind::Stamina).spent = 75;
    EXPECT_EQ(time(0, 0).second, std::uint64_t{655360} * 110 / 100 * 120 / 100);  // tired, not fresh
    // Wounded below half of the life: another 10 %.
    w.figure(1)->job_flags = 0;
    w.figure(1)->stat(StatKind::Stamina).spent = 0;
    w.figure(1)->stat(StatKind::Life).base = 100;
    w.figure(1)->stat(StatKind::Life).spent = 51;
    EXPECT_EQ(time(0, 0).first, 655360u * 110 / 100);
    // A step never takes less than one tick.
    w.jobs.rows[38] = 0;
    time(0, 0);
    EXPECT_EQ(w.figure(1)->job_timer, 1);
}

TEST(StepTiming, NextCellLiesInTheFacingsGridDirection) {
    World w = World::create(testsupport::picture_grid({"........", "........", "........", "......5.",
                                                       "........", "........", "........", "........"}),
                            JobTable{});
    w.jobs.rows[38] = 10u << 16;
    FigureRecord& f = place(w, 1, 1, {5, 3}, 38);
    f.stat(StatKind::WalkSpeed).base = 100;
    f.facing = 0;  // east: (6, 3) costs 50
    f.previous_facing = 0;
    EXPECT_EQ(w.step_timing(1).first, (10u << 16) * 60 * 5 / 100);
    w.figure(1)->facing = 4;  // west: plain ground
    w.figure(1)->previous_facing = 4;
    EXPECT_EQ(w.step_timing(1).first, (10u << 16) * 20 * 5 / 100);
}

TEST(FormationSlotMove, ModesAndTheDroppedRoute) {
    World w = open_step_world();
    place(w, 1, 1, {5, 5}, 42).job_flags = 0x38C0 | figure::kRouteMark;
    w.figure_lists[1] = {3, 4};
    for (const std::uint8_t mode : {0, 1, 2, 3}) {
        EXPECT_TRUE(w.formation_slot_move(1, 9, 9, mode, true));
        const FigureRecord& f = *w.figure(1);
        EXPECT_EQ(f.job, 38);
        EXPECT_EQ(f.walk_to, (Cell{9, 9}));
        EXPECT_EQ(f.move_mode, mode);
        EXPECT_EQ((f.job_flags & figure::kReactive) != 0, mode == 0 || mode == 2) << int{mode};
        EXPECT_EQ(f.job_flags & (0x3840 | figure::kRouteMark), 0);
        EXPECT_NE(f.job_flags & figure::kPursuing, 0);
    }
    EXPECT_EQ(w.figure_lists.count(1), 0u);
    EXPECT_FALSE(w.formation_slot_move(1, 9, 9, 0, false));
    EXPECT_EQ(w.figure(1)->job_flags & figure::kPursuing, 0);
}

TEST(Idle, TimerByTheGeneratorsLowBitAndWatchingByDaylight) {
    World w = open_step_world(64);
    w.jobs.rows[42] = 6u << 16;
    w.battle_rules = BattleRules{};
    w.battle_rules->races[3].vis_day = 12;
    w.battle_rules->races[3].vis_night = 4;
    FigureRecord& f = place(w, 1, 0, {20, 20}, 42);
    f.race = 3;
    f.aggro[0] = AggroEntry{2, 100, 0};
    f.aggro[1] = AggroEntry{3, 100, 0};
    f.aggro[2] = AggroEntry{4, 100, 0};
    place(w, 2, 1, {32, 20}, 42);  // 12 cells east
    place(w, 3, 1, {20, 28}, 42);  // 8 cells south
    place(w, 4, 1, {12, 20}, 42);  // 8 cells west: listed later
    struct Case {
        std::uint64_t tick;
        std::uint32_t light;
        std::uint8_t facing;  // the watched figure's direction; 0xFF none
    };
    // Noon sees 12 (the nearest, 8, listed first), midnight 4 (none), light 128 sees 8.
    for (const Case c : {Case{3000, 256, 6}, Case{10200, 0, 0xFF}, Case{12505, 128, 6}}) {
        w.tick = c.tick;
        ASSERT_EQ(world::daylight(c.tick), c.light);
        GameRng before = w.rng;
        w.figure(1)->facing = 0xFF;
        w.idle_step(1);
        const FigureRecord& g = *w.figure(1);
        EXPECT_EQ(g.job_timer, 6 + (before.next_random() & 1));
        EXPECT_EQ(g.facing, c.facing) << c.tick;
        EXPECT_EQ((g.job_flags & figure::kWatching) != 0, c.facing != 0xFF);
    }
    // Only unowned figures watch.
    w.tick = 3000;
    w.figure(1)->owner = 5;
    w.figure(1)->job_flags = 0;
    w.idle_step(1);
    EXPECT_EQ(w.figure(1)->job_flags & figure::kWatching, 0);
}

TEST(Idle, MastersFollowedAndLost) {
    World w = World::create(testsupport::picture_grid({"....#...", "....#...", "....#...", "....#...",
                                                       "....#...", "....#...", "....#...", "....#..."}),
                            JobTable{});
    FigureRecord& f = place(w, 1, 1, {1, 1}, 42);
    f.master = 2;
    place(w, 2, 1, {6, 6}, 42);  // beyond the wall: another area
    w.idle_step(1);
    EXPECT_EQ(w.figure(1)->job, 42);
    w.figure(2)->cell = {2, 6};
    w.idle_step(1);
    EXPECT_EQ(w.figure(1)->job, 139);
    EXPECT_EQ(w.figure(1)->walk_to, (Cell{2, 6}));
    EXPECT_EQ(w.figure(1)->ranged_band, (std::array<std::uint8_t, 2>{1, 4}));
    // A master removed: a kind-12 figure dies, any other forgets it.
    w.figure(2)->owner = kRemovedOwner;
    w.figure(1)->job = 42;
    w.idle_step(1);
    EXPECT_EQ(w.figure(1)->master, 0);
    w.figure(1)->master = 2;
    w.figure(1)->kind = 12;
    w.idle_step(1);
    EXPECT_TRUE(w.figure(1)->dead());
}

TEST(Idle, ObjectJobUsesTheObjectWithinReach) {
    World w = open_step_world();
    RoutePlanner planner;
    MapObject object;
    object.kind = 1;
    object.cell = Cell{10, 10};
    ASSERT_TRUE(w.map_objects.insert_with_id(9, object));
    FigureRecord& f = place(w, 1, 1, {12, 10}, 102);  // d² 4
    f.job_target = JobTarget{9, 10, 10, 3, 0};
    f.walk_to = {10, 10};
    f.pathing_mode = 2;
    f.ranged_band = {1, 2};
    w.object_job_step(1, planner);
    EXPECT_EQ(w.figure(1)->job, 42);
    FigureRecord& g = place(w, 2, 1, {13, 10}, 102);  // d² 9: walks on
    g.job_target = JobTarget{9, 10, 10, 3, 0};
    g.walk_to = {10, 10};
    g.pathing_mode = 1;
    w.object_job_step(2, planner);
    EXPECT_EQ(w.figure(2)->job, 102);
    EXPECT_LT(figure::distance_sq(w.figure(2)->cell, Cell{10, 10}), 9u);
}

TEST(Idle, GiveUpAndFallBack) {
    World w = open_step_world();
    FigureRecord& f = place(w, 1, 1, {4, 4}, 38);
    f.step_mark = 3;
    f.step_word = 0x0905;
    w.figure_lists[1] = {7};
    w.give_up_job(1);
    EXPECT_EQ(w.figure(1)->job, 42);
    EXPECT_NE(w.figure(1)->state_flags & figure_flags::kNoWay, 0u);
    EXPECT_EQ(w.figure(1)->step_word, 0);
    EXPECT_EQ(w.figure_lists.count(1), 0u);
    w.figure(1)->kind = 3;  // a worker: the idle task at its own cell
    w.next_idle_job(1);
    EXPECT_EQ(w.figure(1)->job, 1);
    EXPECT_EQ(w.figure(1)->job_timer, 1);
    EXPECT_EQ(w.figure(1)->walk_to, (Cell{4, 4}));
}

TEST(CloseIn, ReturnToPostAndResetToIdle) {
    World w = open_step_world(64);
    FigureRecord& f = place(w, 1, 1, {30, 30}, 40);
    f.second_cell = {10, 10};
    f.state_flags = figure_flags::kEngaged | figure_flags::kRetreating;
    w.return_to_post(1);
    const FigureRecord& g = *w.figure(1);
    EXPECT_EQ(g.job, 6);
    EXPECT_LE(grid::octile_distance(g.walk_to, Cell{10, 10}), 15u);
    EXPECT_EQ(g.state_flags & (figure_flags::kEngaged | figure_flags::kRetreating), 0u);
    // Standing on its post: the generator is drawn from, nothing else changes.
    w.figure(1)->cell = {10, 10};
    w.figure(1)->job = 40;
    const GameRng before = w.rng;
    w.return_to_post(1);
    EXPECT_NE(w.rng, before);
    EXPECT_EQ(w.figure(1)->job, 40);
    // With a master the post is given up for idle.
    w.figure(1)->master = 5;
    w.figure(1)->kind = 3;
    w.return_to_post(1);
    EXPECT_EQ(w.figure(1)->second_cell, (Cell{0, 0}));
    EXPECT_EQ(w.figure(1)->job, 1);
    for (const auto& [kind, idle] : std::vector<std::pair<std::uint8_t, std::uint16_t>>{{12, 106}, {28, 142}, {11, 42}}) {
        w.figure(1)->kind = kind;
        w.figure(1)->job = 39;
        w.reset_to_idle(1);
        EXPECT_EQ(w.figure(1)->job, idle) << int{kind};
    }
}

}  // namespace
}  // namespace ks::game
