// Orders given to figures: queue limits, walk legs, routes, attack checks on buildings,
// go-to checks, leaving a formation, and taking the next queued order.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ks/game/grid/footprint_grid.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {
namespace {

std::uint64_t word(std::uint16_t tag, std::uint16_t a = 0, std::uint16_t b = 0, std::uint16_t c = 0) {
    return std::uint64_t{tag} | std::uint64_t{a} << 16 | std::uint64_t{b} << 32 | std::uint64_t{c} << 48;
}

FigureRecord live(std::uint16_t owner, Cell at, std::uint16_t job) {
    FigureRecord f;
    f.owner = owner;
    f.cell = at;
    f.job = job;
    f.stat(StatKind::Life).base = 50;
    return f;
}

World order_world() {
    World w = World::create(MapGrid::new_square(32), JobTable{});
    for (std::uint16_t y = 0; y < 32; ++y)
        for (std::uint16_t x = 0; x < 32; ++x) w.grid.set_sector(x, y, 1);
    w.figures[1] = live(1, Cell{5, 5}, 38);  // busy: walking
    return w;
}

TEST(GiveOrder, BusyFigureQueuesSixteenOrders) {
    World w = order_world();
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(w.give_order(1, word(9), true));
    EXPECT_TRUE(w.give_order(1, word(9), true));  // the 16th
    EXPECT_EQ(w.figure(1)->queued_jobs.size(), 16u);
    EXPECT_FALSE(w.give_order(1, word(9), true));  // the 17th
    EXPECT_EQ(w.figure(1)->queued_jobs.size(), 16u);
    EXPECT_FALSE(w.give_order(2, word(9), true));  // absent
}

TEST(GiveOrder, QueuedWalkCountsWalkLegs) {
    for (const auto& [queued, taken] : {std::pair{8, true}, std::pair{9, false}}) {
        World w = order_world();
        FigureRecord& f = *w.figure(1);
        f.order.job = 38;
        f.order.job_flags = 1;
        for (int i = 0; i < queued; ++i) f.queued_jobs.push_back(QueuedJob{38, 1, {}, Cell{1, 1}});
        EXPECT_EQ(w.give_order(1, word(2, 7, 7), true), taken) << queued;
    }
}

TEST(GiveOrder, QueuedOrderToIdleFigureBecomesPending) {
    World w = order_world();
    w.figure(1)->job = 42;
    w.figure(1)->queued_jobs.push_back(QueuedJob{38, 1, {}, Cell{2, 2}});
    ASSERT_TRUE(w.give_order(1, word(2, 9, 4, 1), true));
    const FigureRecord& f = *w.figure(1);
    EXPECT_EQ(f.order.job, 38);
    EXPECT_EQ(f.order.job_flags, 33);  // the run bit
    EXPECT_EQ(f.order.walk_to, (Cell{9, 4}));
    EXPECT_EQ(f.queued_jobs.size(), 1u);
}

TEST(GiveOrder, PatrolRoutes) {
    World w = order_world();
    ASSERT_TRUE(w.give_order(1, word(11, 20, 21), false));
    FigureRecord& f = *w.figure(1);
    ASSERT_TRUE(f.path.has_value());
    EXPECT_EQ(*f.path, (std::vector<Cell>{{20, 21}, {5, 5}}));
    EXPECT_EQ(f.path_loops, 1);
    EXPECT_EQ(f.order.job, 38);
    EXPECT_EQ(f.order.job_flags, 33);
    EXPECT_EQ(f.order.walk_to, (Cell{20, 21}));
    ASSERT_TRUE(w.give_order(1, word(11, 8, 9), true));
    EXPECT_EQ(*f.path, (std::vector<Cell>{{20, 21}, {8, 9}, {5, 5}}));
    // A queued waypoint does not extend a patrol route: it replaces it.
    ASSERT_TRUE(w.give_order(1, word(10, 3, 3), true));
    EXPECT_EQ(*f.path, (std::vector<Cell>{{3, 3}}));
    EXPECT_EQ(f.path_loops, 0);
}

TEST(GiveOrder, AttackBuildingSlotsAndForce) {
    World w = order_world();
    BuildingRecord& b = w.rts.building_records[4];
    b.owner = 1;
    b.health = 100;
    const ByteBuf block = footprint::encode_spots(Bytes{}, {BuildingSpot{10, 10, 0, 0}});
    b.carried.assign(block.begin(), block.end());
    EXPECT_FALSE(w.give_order(1, word(4, 4), false));     // own building, no force
    EXPECT_TRUE(w.give_order(1, word(4, 4, 1), false));   // forced
    EXPECT_EQ(w.figure(1)->order.job, 141);
    EXPECT_EQ(w.figure(1)->order.job_flags, 9);
    // A figure standing on the slot without claiming it does not hold it.
    w.figures[2] = live(1, Cell{10, 10}, 42);
    EXPECT_TRUE(w.give_order(1, word(4, 4, 1), false));
    // The only slot is claimed by a figure that targets the building.
    w.figures[3] = live(1, Cell{12, 12}, 141);
    w.figures[3].job_target = JobTarget{4, 0, 0, 2, 0};
    w.set_slot_occupant(4, 10, 10, 3);
    EXPECT_FALSE(w.give_order(1, word(4, 4, 1), false));
    w.figures[3].job_target = JobTarget{};  // it turned away: the slot is free again
    EXPECT_TRUE(w.give_order(1, word(4, 4, 1), false));
    w.rts.building_records[4].health = 0;
    EXPECT_FALSE(w.give_order(1, word(4, 4, 1), false));  // destroyed
}

TEST(GiveOrder, GoToFigureNeedsAReachableActivity) {
    World w = order_world();
    w.figures[2] = live(2, Cell{9, 9}, 125);
    EXPECT_FALSE(w.give_order(1, word(6, 2), false));
    w.figure(2)->job = 42;
    EXPECT_TRUE(w.give_order(1, word(6, 2), false));
    EXPECT_EQ(w.figure(1)->order.job, 110);
}

TEST(GiveOrder, StopLeavesTheFormationAndClearsTheQueue) {
    World w = order_world();
    FigureRecord& f = *w.figure(1);
    f.formation = 3;
    w.formations.map[3].members[1] = FormationMember{};
    f.queued_jobs.push_back(QueuedJob{38, 1, {}, Cell{2, 2}});
    f.kept_order = FigureOrder{};
    ASSERT_TRUE(w.order_stop(1));
    EXPECT_EQ(f.formation, 0);
    EXPECT_FALSE(w.formations.map[3].members.contains(1));
    EXPECT_TRUE(f.queued_jobs.empty());
    EXPECT_FALSE(f.kept_order.has_value());
    EXPECT_EQ(f.order.job, 42);
    EXPECT_EQ(f.order.job_flags, 1);
}

TEST(TakeNextOrder, SkipsDestroyedBuildingsAndSetsMemory) {
    World w = order_world();
    w.figures[2] = live(2, Cell{9, 9}, 42);
    w.rts.building_records[4].health = 0;
    FigureRecord& f = *w.figure(1);
    f.queued_jobs.push_back(QueuedJob{141, 1, JobTarget{4, 0, 0, 2, 0}, {}, 10000, 1});
    f.queued_jobs.push_back(QueuedJob{125, 1, JobTarget{2, 0, 0, 1, 0}, {}, 10000, 1});
    ASSERT_TRUE(w.take_next_order(1));
    EXPECT_EQ(f.order.job, 125);
    EXPECT_TRUE(f.queued_jobs.empty());
    EXPECT_EQ(f.manual, (ManualOrder{2, 10000, 1}));
    EXPECT_FALSE(w.take_next_order(1));
}

TEST(TakeNextOrder, KeptOrderRefillsAndEndsWhenItsTargetIsGone) {
    World w = order_world();
    FigureRecord& f = *w.figure(1);
    f.kept_order = FigureOrder{};
    f.kept_order->job = 38;
    f.kept_order->job_flags = 1;
    f.kept_order->walk_to = Cell{4, 4};
    EXPECT_TRUE(w.take_next_order(1));
    EXPECT_TRUE(w.take_next_order(1));
    EXPECT_EQ(f.order.walk_to, (Cell{4, 4}));
    // A kept attack on a removed figure used to refill the queue for ever.
    f.kept_order->job = 125;
    f.kept_order->job_target = JobTarget{9, 0, 0, 1, 0};
    EXPECT_FALSE(w.take_next_order(1));
    EXPECT_FALSE(f.kept_order.has_value());
}

TEST(CancelWalk, DropsTheLaterOfTwoSharedLegs) {
    World w = order_world();
    FigureRecord& f = *w.figure(1);
    f.walk_to = Cell{1, 1};
    f.queued_jobs.push_back(QueuedJob{38, 1, {}, Cell{6, 6}});
    f.queued_jobs.push_back(QueuedJob{125, 1, JobTarget{2, 0, 0, 1, 0}, {}});
    f.queued_jobs.push_back(QueuedJob{38, 2, {}, Cell{6, 6}});
    EXPECT_TRUE(w.walks_to(1, 6, 6));
    ASSERT_TRUE(w.cancel_walk_to(1, 6, 6));
    ASSERT_EQ(f.queued_jobs.size(), 2u);
    EXPECT_EQ(f.queued_jobs[0].job_flags, 1);
    EXPECT_EQ(f.queued_jobs[1].job, 125);
    EXPECT_FALSE(w.cancel_walk_to(1, 7, 7));
}

TEST(OrderWrappers, WalkAttackAndTalk) {
    World w = order_world();
    EXPECT_TRUE(w.order_walk_to(1, 12, 13, 1));
    EXPECT_EQ(w.figure(1)->order.walk_to, (Cell{12, 13}));
    EXPECT_EQ(w.figure(1)->order.job_flags, 33);
    w.figures[2] = live(2, Cell{9, 9}, 42);
    w.figure(1)->melee_reach = Span16{1, 2};
    w.order_attack_with(1, 2, 1, 1);  // forced and strong
    EXPECT_EQ(w.figure(1)->order.job, 125);
    EXPECT_EQ(w.figure(1)->manual, (ManualOrder{2, 10000, 1}));
    EXPECT_EQ(w.figure(1)->aggro[0], (AggroEntry{2, 50000, 0}));
    EXPECT_NE(w.figure(1)->state_flags & figure_flags::kHasAggro, 0u);
    w.order_talk_to_object(1, 77);  // no such object: nothing
    EXPECT_EQ(w.figure(1)->order.job, 125);
}

}  // namespace
}  // namespace ks::game
