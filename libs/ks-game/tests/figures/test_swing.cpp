// First swings and their timing, the reach tests, engaging a target, the pause after a shot,
// the approach jobs and taking up an order.
#include <gtest/gtest.h>

#include <vector>

#include "ks/game/figures/figure_jobs.hpp"
#include "step_world.hpp"

namespace ks::game {
namespace {

using steptest::open_step_world;
using steptest::place;

TEST(Swing, LengthCarriesItsFractionAndScalesWithSpeeds) {
    World w = open_step_world();
    w.jobs.rows[40] = 0x28000;  // 2.5 ticks
    place(w, 1, 1, {4, 4});
    place(w, 2, 2, {5, 5});
    std::vector<std::uint16_t> ticks;
    for (int i = 0; i < 4; ++i) ticks.push_back(w.start_attack(1, 2).first);
    EXPECT_EQ(ticks, (std::vector<std::uint16_t>{2, 3, 2, 3}));
    const FigureRecord& f = *w.figure(1);
    EXPECT_EQ(f.job, 40);
    EXPECT_EQ(f.job_target, (JobTarget{2, 0, 0, 1, 0}));
    EXPECT_EQ(f.facing, 7);  // toward (+1, +1)
    EXPECT_EQ(f.state_flags & figure_flags::kRestart, 0u);

    struct Case {
        std::uint16_t weapon_speed;
        std::int16_t fight;
        std::uint8_t race_speed;
        std::uint32_t base;
        std::uint16_t want;
    };
    const std::vector<Case> cases = {
        {200, 0, 0, 4u << 16, 2},      // weapon speed 200 halves
        {0, 50, 0, 4u << 16, 8},       // fight speed 50 doubles
        {0, 0, 50, 4u << 16, 2},       // the race's fight speed percent
        {0, 0, 0, 0x4000, 1},          // below one tick: still one
        {1, 0, 0, 0xFFFFFFFF, 65535},  // saturates in 32 bits
    };
    for (const Case& c : cases) {
        FigureRecord& a = *w.figure(1);
        a.job_carry = 0;
        a.weapon_speed = c.weapon_speed;
        a.stat(StatKind::FightSpeed).base = c.fight;
        w.jobs.rows[40] = c.base;
        w.battle_rules.reset();
        if (c.race_speed != 0) {
            w.battle_rules = BattleRules{};
            w.battle_rules->races[0].fight_speed = c.race_speed;
        }
        EXPECT_EQ(w.start_attack(1, 2).first, c.want) << c.weapon_speed << " " << c.fight;
    }
    EXPECT_TRUE(w.start_attack(1, 99).second);  // a missing target: swung all the same
    EXPECT_EQ(w.figure(1)->job_target.index, 99);
}

TEST(Swing, ReachBands) {
    FigureRecord f;
    f.cell = {10, 10};
    f.stance = figure::kStanceMelee;
    f.melee_reach = {0, 2};
    EXPECT_TRUE(figure::target_in_reach(f, 11, 11));   // d² 2
    EXPECT_FALSE(figure::target_in_reach(f, 13, 10));  // d² 9 > 2² + 1
    f.melee_reach = {3, 5};
    EXPECT_FALSE(figure::target_in_reach(f, 12, 11));  // d² 5: too close (5 + 1 < 9)
    EXPECT_FALSE(figure::in_band(7, 3, 5));             // 7 + 1 < 9
    EXPECT_TRUE(figure::in_band(8, 3, 5));
    EXPECT_TRUE(figure::in_band(26, 3, 5));             // 5² + 1
    EXPECT_FALSE(figure::in_band(27, 3, 5));
    EXPECT_TRUE(figure::target_in_reach(f, 13, 10));   // d² 9
    // Stance 10001 uses the ranged pair; 10002 only for a shooter.
    f.ranged_reach = {6, 8};
    f.stance = figure::kStanceRanged;
    EXPECT_TRUE(figure::target_in_reach(f, 17, 10));
    f.stance = figure::kStanceBand;
    EXPECT_FALSE(figure::target_in_reach(f, 17, 10));  // not a shooter: the melee pair
    f.ranged_weapon = 1;
    EXPECT_TRUE(figure::target_in_reach(f, 17, 10));
}

TEST(Swing, EngageSwingsOrWalksAndShootersKeepTheirBand) {
    World w = open_step_world();
    FigureRecord& a = place(w, 1, 1, {4, 4}, 42);
    a.melee_reach = {1, 1};
    a.job_target = JobTarget{2, 0, 0, 1, 0};
    a.job_flags = figure::kRepeatAttack;
    place(w, 2, 2, {5, 4}, 42);
    w.engage_target(1);
    EXPECT_EQ(w.figure(1)->job, 40);
    EXPECT_EQ(w.attack_map.at(1), 2);
    EXPECT_NE(w.figure(1)->job_flags & figure::kRepeatAttack, 0);
    w.figure(2)->cell = {9, 4};
    w.engage_target(1);
    EXPECT_EQ(w.figure(1)->job, 39);
    EXPECT_EQ(w.figure(1)->walk_to, (Cell{9, 4}));
    EXPECT_EQ(w.figure(1)->ranged_band, (std::array<std::uint8_t, 2>{1, 1}));
    // A shooter at shoot_from (2) or more: out of its ranged reach it walks keeping the band.
    FigureRecord& s = *w.figure(1);
    s.ranged_weapon = 1;
    s.ranged_reach = {2, 3};
    w.figure(2)->cell = {12, 4};
    w.engage_target(1);
    EXPECT_EQ(w.figure(1)->job, 39);
    EXPECT_EQ(w.figure(1)->stance, figure::kStanceBand);
    EXPECT_EQ(w.figure(1)->ranged_band, (std::array<std::uint8_t, 2>{2, 3}));
    w.figure(2)->cell = {7, 4};
    w.engage_target(1);
    EXPECT_EQ(w.figure(1)->job, 40);
}

TEST(Swing, AfterShotEngagesAgainOrRests) {
    World w = open_step_world();
    FigureRecord& a = place(w, 1, 1, {4, 4}, 74);
    a.melee_reach = {1, 1};
    a.job_target = JobTarget{2, 0, 0, 1, 0};
    a.job_timer = 2;
    place(w, 2, 2, {5, 4}, 42);
    w.after_shot(1);
    EXPECT_EQ(w.figure(1)->job, 74);  // only at timer 0
    w.figure(1)->job_timer = 0;
    w.after_shot(1);
    EXPECT_EQ(w.figure(1)->job, 42);  // no repeat: back to idle with a restart
    EXPECT_NE(w.figure(1)->state_flags & figure_flags::kRestart, 0u);
    FigureRecord& b = *w.figure(1);
    b.job = 74;
    b.job_timer = 0;
    b.job_target = JobTarget{2, 0, 0, 1, 0};
    b.job_flags = figure::kRepeatAttack;
    w.after_shot(1);
    EXPECT_EQ(w.figure(1)->job, 40);
    w.figure(2)->state_flags = figure_flags::kDead;
    w.figure(1)->job = 74;
    w.figure(1)->job_timer = 0;
    w.after_shot(1);
    EXPECT_EQ(w.figure(1)->job, 42);
}

TEST(Approach, ChaseStrikesInTheBandAndWalksOnInsideTheMinimum) {
    World w = open_step_world();
    FigureRecord& a = place(w, 1, 1, {4, 4}, 39);
    a.melee_reach = {2, 3};
    a.job_target = JobTarget{2, 0, 0, 1, 0};
    place(w, 2, 2, {5, 4}, 42);
    EXPECT_TRUE(w.chase_step(1));  // d² 1: inside the minimum reach
    w.figure(2)->cell = {6, 4};
    EXPECT_FALSE(w.chase_step(1));
    EXPECT_EQ(w.figure(1)->job, 40);
    EXPECT_NE(w.figure(1)->state_flags & figure_flags::kRestart, 0u);
    w.figure(1)->job = 39;
    w.figure(2)->state_flags = figure_flags::kDead;
    EXPECT_FALSE(w.chase_step(1));
    EXPECT_EQ(w.figure(1)->job, 42);
}

TEST(Approach, BuildingGoneSendsToRest) {
    World w = open_step_world();
    FigureRecord& a = place(w, 1, 1, {4, 4}, 141);
    a.job_target = JobTarget{3, 0, 0, 2, 0};
    a.walk_to = {10, 4};
    a.melee_reach = {1, 1};
    w.rts.building_records[3].health = 50;
    EXPECT_TRUE(w.building_approach_step(1));
    w.figure(1)->cell = {9, 4};
    EXPECT_FALSE(w.building_approach_step(1));
    EXPECT_EQ(w.figure(1)->job, 40);
    w.figure(1)->job = 141;
    w.rts.building_records[3].health = 0;
    EXPECT_FALSE(w.building_approach_step(1));
    EXPECT_EQ(w.figure(1)->job, 42);
}

TEST(NextJob, ArcherOrderedFromAfarGetsAShotApproach) {
    World w = open_step_world();
    FigureRecord& a = place(w, 1, 1, {4, 4}, 42);
    a.ranged_weapon = 1;
    a.ranged_reach = {2, 6};
    a.melee_reach = {1, 1};
    place(w, 2, 2, {10, 4}, 42);
    const auto order = [&] {
        FigureOrder o;
        o.job = 125;
        o.job_flags = 1;
        o.stance = figure::kStanceMelee;
        o.job_target = JobTarget{2, 0, 0, 1, 0};
        w.figure(1)->order = o;
    };
    order();
    EXPECT_EQ(w.take_next_job(1), 1);
    const FigureRecord& f = *w.figure(1);
    EXPECT_EQ(f.job, 125);
    EXPECT_EQ(f.stance, figure::kStanceBand);
    EXPECT_EQ(f.ranged_band, (std::array<std::uint8_t, 2>{2, 6}));
    EXPECT_EQ(f.walk_to, (Cell{10, 4}));
    EXPECT_EQ(f.pathing_mode, 2);
    EXPECT_EQ(f.order.job_flags & 1, 0);
    // Closer than shoot_from: a melee approach.
    w.figure(2)->cell = {5, 4};
    order();
    EXPECT_EQ(w.take_next_job(1), 1);
    EXPECT_EQ(w.figure(1)->stance, figure::kStanceMelee);
    EXPECT_EQ(w.figure(1)->ranged_band, (std::array<std::uint8_t, 2>{1, 1}));
    EXPECT_EQ(w.take_next_job(77), 0);
}

TEST(NextJob, CastInRangeTurnsAtOnce) {
    World w = open_step_world();
    SpellRecord spell;
    spell.spell_id = 500;
    spell.range_max = 5;
    w.spell_tables.spells[500] = spell;
    place(w, 1, 1, {4, 4}, 42);
    place(w, 2, 2, {7, 8}, 42);  // d² 25
    FigureOrder o;
    o.job = 125;
    o.job_flags = 1;
    o.stance = 30;  // a spell line
    o.stance_arg = 500;
    o.job_target = JobTarget{2, 0, 0, 1, 0};
    w.figure(1)->order = o;
    EXPECT_EQ(w.take_next_job(1), 2);
    EXPECT_EQ(w.figure(1)->job, 103);
    w.figure(2)->cell = {7, 9};
    w.figure(1)->order = o;
    EXPECT_EQ(w.take_next_job(1), 1);
    EXPECT_EQ(w.figure(1)->job, 125);
}

TEST(NextJob, StepTakesUpThePendingOrderAndQueuedJobs) {
    World w = open_step_world();
    RoutePlanner planner;
    FigureRecord& f = place(w, 1, 1, {4, 4}, 42);
    FigureOrder o;
    o.job = 38;
    o.job_flags = 1;
    o.walk_to = {8, 4};
    f.order = o;
    f.job_timer = 5;  // idle jobs take orders at once
    w.step_figure(1, planner);
    EXPECT_EQ(w.figure(1)->job, 38);
    EXPECT_EQ(w.figure(1)->cell, (Cell{5, 4}));  // and walked its first cell this tick
    w.figure(1)->queued_jobs.push_back(QueuedJob{39, 0, JobTarget{}, Cell{1, 1}});
    w.finish_job(1, planner);
    EXPECT_EQ(w.figure(1)->job, 39);
    EXPECT_TRUE(w.figure(1)->queued_jobs.empty());
    w.finish_job(1, planner);
    EXPECT_EQ(w.figure(1)->job, 42);
    // Sent to rest with a queued job: the queued job starts at once.
    w.figure(1)->queued_jobs.push_back(QueuedJob{125, 0, JobTarget{2, 0, 0, 1, 0}, Cell{3, 3}});
    w.set_idle_job(1, false);
    EXPECT_EQ(w.figure(1)->job, 125);
    EXPECT_EQ(w.figure(1)->pathing_mode, 2);
    EXPECT_NE(w.figure(1)->state_flags & figure_flags::kRestart, 0u);
}

}  // namespace
}  // namespace ks::game
