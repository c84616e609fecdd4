// The per-figure step: presence, the job timer and its passes, the combat reaction, the blow
// moment of a swing, formations, path waypoints and the dispatch of jobs.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "ks/game/figures/figure_jobs.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "ks/game/world/world_step.hpp"
#include "step_world.hpp"

namespace ks::game {
namespace {

using steptest::open_step_world;
using steptest::place;

// Counts what the step asks of the engines; the economy step can be told to restart the figure.
struct Probe : WorldEngines {
    int economy_calls = 0;
    int reactions = 0;
    bool restart_always = false;
    bool economy_step(World& w, std::uint16_t id) {
        ++economy_calls;
        if (restart_always) w.figure(id)->state_flags |= figure_flags::kRestart;
        return restart_always;
    }
    bool economy_job_step(World& w, std::uint16_t id, RoutePlanner&) override { return economy_step(w, id); }
    std::uint8_t combat_reaction(World&, std::uint16_t) override {
        ++reactions;
        return 0;
    }
};

TEST(FigureStep, TimerPassesAndPresence) {
    World w = open_step_world();
    auto probe = std::make_shared<Probe>();
    w.engines = probe;
    w.jobs.rows[108] = 9u << 16;
    RoutePlanner planner;

    struct Case {
        std::uint32_t flags;
        std::uint16_t owner;
        std::uint16_t timer;
        std::uint16_t want_timer;
        int want_dispatch;
    };
    const std::vector<Case> cases = {
        {0, 1, 5, 4, 0},                                                  // counts down only
        {0, 1, 1, 9, 1},                                                  // due: job 108 retimes
        {0, 1, 0, 9, 1},                                                  // due at 0 as well
        {figure_flags::kHeld, 1, 3, 2, 0},                                // held: count-down only
        {figure_flags::kHeld | figure_flags::kRestart, 1, 3, 3, 0},       // held restart: nothing
        {figure_flags::kRestart, 1, 3, 9, 1},                             // restart: due at once
        {figure_flags::kInactive, 1, 1, 1, 0},                            // inactive: untouched
        {0, kRemovedOwner, 1, 1, 0},                                      // removed: untouched
    };
    for (const Case& c : cases) {
        FigureRecord& f = place(w, 1, c.owner, {4, 4});
        f.state_flags = c.flags;
        f.job_timer = c.timer;
        probe->economy_calls = 0;
        w.step_figure(1, planner);
        EXPECT_EQ(w.figure(1)->job_timer, c.want_timer) << c.flags << " " << c.timer;
        EXPECT_EQ(probe->economy_calls, c.want_dispatch) << c.flags << " " << c.timer;
    }
}

TEST(FigureStep, AlwaysRestartingHandlerStopsAfterAHundredPassesAndReactsOnce) {
    World w = open_step_world();
    auto probe = std::make_shared<Probe>();
    probe->restart_always = true;
    w.engines = probe;
    w.battle_rules = BattleRules{};
    FigureRecord& f = place(w, 1, 1, {4, 4});
    f.job_flags = figure::kReactive;
    RoutePlanner planner;
    w.step_figure(1, planner);
    EXPECT_EQ(probe->economy_calls, 100);
    EXPECT_EQ(probe->reactions, 1);
    // Without battle rules the reaction never runs.
    w.battle_rules.reset();
    w.step_figure(1, planner);
    EXPECT_EQ(probe->reactions, 1);
}

TEST(FigureStep, ReactionOpensAndClosesPhaseFiveInsidePhaseFour) {
    World w = open_step_world();
    auto probe = std::make_shared<Probe>();
    w.engines = probe;
    w.battle_rules = BattleRules{};
    for (std::uint16_t id = 1; id <= 3; ++id) {
        FigureRecord& f = place(w, id, 1, {static_cast<std::uint16_t>(2 + id), 4});
        f.job_flags = id == 2 ? 0 : figure::kReactive;  // figure 2 does not fight
    }
    std::vector<std::pair<int, bool>> calls;
    world::set_step_hook([&](std::uint8_t code, bool begin) {
        if (code == 4 || code == 5) calls.emplace_back(code, begin);
    });
    RoutePlanner planner;
    w.step(planner);
    world::set_step_hook({});
    const std::vector<std::pair<int, bool>> want = {{4, true}, {5, true}, {5, false}, {5, true}, {5, false}, {4, false}};
    EXPECT_EQ(calls, want);
    EXPECT_EQ(probe->reactions, 2);
}

TEST(FigureStep, BlowMomentOfASwing) {
    // Length 10 lands at timer 5 (⌈4⌉ + 1), 3 at 3 (⌈1.2⌉ + 1); a one-tick swing at its only tick.
    EXPECT_EQ(figure::blow_moment(10), 5u);
    EXPECT_EQ(figure::blow_moment(3), 3u);
    EXPECT_EQ(figure::blow_moment(1), 1u);
    EXPECT_EQ(figure::blow_moment(2), 2u);
}

TEST(FigureStep, FormationSlotSpeedAndLeaving) {
    World w = open_step_world();
    RoutePlanner planner;
    Formation& fm = w.formations.map[7];
    fm.id = 7;
    fm.leader = {10, 10};
    fm.target = {10, 10};
    fm.heading = 13;
    fm.flags = 0x4;
    fm.members[1] = FormationMember{{2 * 65536, 0}, {}, false};
    fm.members[2] = FormationMember{{-3 * 65536 + 0x8000, 0}, {}, false};  // -2.5 rounds to -3
    fm.members[3] = FormationMember{{0, 65536}, {}, false};
    place(w, 1, 1, {10, 10}, 42).formation = 7;  // 2 cells from its slot (12, 10)
    place(w, 2, 1, {8, 10}, 42).formation = 7;   // 1 cell from (7, 10)
    place(w, 3, 1, {10, 11}, 42).formation = 7;  // on its slot
    place(w, 4, 1, {3, 3}, 42).formation = 9;    // no such formation
    for (std::uint16_t id = 1; id <= 4; ++id) w.step_figure(id, planner);
    EXPECT_EQ(w.figure(1)->speed_bias, -10);
    EXPECT_EQ(w.figure(1)->job, 38);
    EXPECT_EQ(w.figure(1)->walk_to, (Cell{12, 10}));
    EXPECT_EQ(w.figure(2)->speed_bias, -20);
    EXPECT_EQ(w.figure(2)->walk_to, (Cell{7, 10}));
    EXPECT_EQ(w.figure(3)->formation, 0);  // on its slot, formation still, flag 0x4: leaves
    EXPECT_EQ(w.figure(3)->facing, 5);
    EXPECT_EQ(w.figures.get(3)->job, 42);
    EXPECT_EQ(w.figure(4)->formation, 0);

    // A member marked for re-anchoring takes its own place as its offset and stays there.
    Formation& other = w.formations.map[8];
    other.id = 8;
    other.leader = {10, 10};
    other.target = {20, 20};
    other.members[5] = FormationMember{{0, 0}, {}, true};
    place(w, 5, 1, {13, 8}, 42).formation = 8;
    w.step_figure(5, planner);
    EXPECT_EQ(w.formations.map[8].members[5].offset, (std::pair<std::int32_t, std::int32_t>{3 << 16, -2 * 65536}));
    EXPECT_FALSE(w.formations.map[8].members[5].refresh);
    EXPECT_EQ(w.figure(5)->job, 42);
}

TEST(FigureStep, PathWaypointsAreWalkedAndDropped) {
    World w = open_step_world();
    RoutePlanner planner;
    FigureRecord& f = place(w, 1, 1, {4, 4}, 42);
    f.path = std::vector<Cell>{{5, 5}, {12, 4}};
    w.step_figure(1, planner);
    // Within one cell of the first waypoint: on to the second, walking there.
    EXPECT_EQ(w.figure(1)->path_index, 1u);
    EXPECT_EQ(w.figure(1)->job, 38);
    EXPECT_EQ(w.figure(1)->walk_to, (Cell{12, 4}));
    for (int i = 0; i < 30; ++i) w.step_figure(1, planner);
    EXPECT_EQ(w.figure(1)->cell, (Cell{12, 4}));
    EXPECT_EQ(w.figure(1)->job, 42);
    w.step_figure(1, planner);
    EXPECT_FALSE(w.figure(1)->path);  // the last waypoint reached without loops: dropped
}

TEST(FigureStep, CorpseTimingAndRemoval) {
    World w = open_step_world();
    RoutePlanner planner;
    FigureRecord& a = place(w, 1, 1, {4, 4}, 124);
    a.job_timer = 1;
    FigureRecord& b = place(w, 2, 1, {5, 4}, 137);
    b.job_timer = 1;
    b.state_flags = figure_flags::kHasLoot;
    w.step_figure(1, planner);
    w.step_figure(2, planner);
    EXPECT_EQ(w.figure(1)->job, 105);
    EXPECT_EQ(w.figure(1)->job_timer, 600);
    EXPECT_EQ(w.figure(2)->job, 137);
    EXPECT_EQ(w.figure(2)->job_timer, 3600);
    w.figure(1)->job_timer = 1;
    w.figure(1)->queued_jobs.push_back(QueuedJob{});
    w.figure_lists[1] = {5};
    w.step_figure(1, planner);
    EXPECT_TRUE(w.figure(1)->removed());
    EXPECT_TRUE(w.figure(1)->queued_jobs.empty());
    EXPECT_EQ(w.figure_lists.count(1), 0u);
}

}  // namespace
}  // namespace ks::game
