// Strikes (job 40): the strike's timing words, its mode, and what the step does with targets
// that are gone, spent, out of reach or left alone.
#include <gtest/gtest.h>

#include <array>

#include "fight_fixture.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {
namespace {

using fight::fighter;
using fight::open_world;

constexpr std::uint32_t kMeleeStruckBit = 0x4000000;

std::array<std::uint16_t, 4> words(const FigureRecord& f) {
    return {f.job_timer, f.job_carry, f.job_length, f.job_rate};
}

FigureRecord& striker(World& w, std::uint16_t target, std::uint8_t kind = 1) {
    FigureRecord& f = fighter(w, 1, 1, {5, 5});
    f.job = 40;
    f.job_target = JobTarget{target, 0, 0, kind, 0};
    f.stat(StatKind::FightSpeed).base = 100;
    return f;
}

TEST(Strike, TimingWordsLastAtLeastOneTick) {
    World w = open_world();
    w.jobs.rows[40] = 1000;
    striker(w, 2);
    fighter(w, 2, 2, {6, 5});
    w.job_step_40(1);
    // Base 1000 at speed 100 and fight speed 100: 1000 / 65536 of a tick, floored to one tick.
    EXPECT_EQ(words(*w.figure(1)), (std::array<std::uint16_t, 4>{1, 1000, 1, 1000}));
    EXPECT_EQ(w.figure(1)->stance, 10000);
    EXPECT_EQ(w.figure(1)->facing, grid::direction_between(1, 0));
}

TEST(Strike, ChasersCarryTheFractionAcrossStrikes) {
    for (const bool chasing : {true, false}) {
        World w = open_world();
        w.jobs.rows[40] = 0x28000;  // 2.5 ticks
        striker(w, 2).stat(StatKind::FightSpeed).base = 0;  // no fight speed: left as it is
        fighter(w, 2, 2, {6, 5});
        if (chasing) w.chase_set.insert(1);
        std::vector<std::uint16_t> ticks;
        for (int i = 0; i < 4; ++i) {
            w.job_step_40(1);
            ticks.push_back(w.figure(1)->job_timer);
        }
        EXPECT_EQ(ticks, chasing ? (std::vector<std::uint16_t>{2, 3, 2, 3}) : (std::vector<std::uint16_t>{2, 2, 2, 2}));
    }
}

TEST(Strike, SpeedsRacePercentAndQuickRangedByte) {
    auto length_of = [](std::uint16_t speed, std::uint8_t ranged_byte, std::uint8_t race_percent) {
        World w = open_world();
        w.jobs.rows[40] = 60u << 16;
        FigureRecord& f = striker(w, 2);
        f.melee_speed = speed;
        f.thrown_weapon = ranged_byte;
        f.race = 3;
        if (race_percent != 0) {
            w.battle_rules = BattleRules{};
            w.battle_rules->races[3] = RaceBattle{};
            w.battle_rules->races[3].fight_speed = race_percent;
        }
        fighter(w, 2, 2, {6, 5});
        w.job_step_40(1);
        return std::uint32_t{w.figure(1)->job_length} << 16 | w.figure(1)->job_rate;
    };
    EXPECT_EQ(length_of(100, 0, 0), 60u << 16);
    EXPECT_EQ(length_of(200, 0, 0), 30u << 16);
    EXPECT_EQ(length_of(80, 1, 0), 60u << 16);                 // 25 % quicker: speed 100
    EXPECT_EQ(length_of(60000, 1, 0), length_of(65535, 0, 0));  // the quicker speed stops at 65,535
    EXPECT_EQ(length_of(100, 0, 50), 30u << 16);
}

TEST(Strike, RangedModeOnlyAfterAMeleeStrike) {
    World w = open_world();
    w.jobs.rows[40] = 2u << 16;
    FigureRecord& f = striker(w, 2);
    f.ranged_damage = {3, 4};
    f.ranged_reach = {1, 2};
    f.thrown_weapon = 1;
    fighter(w, 2, 2, {6, 5});
    std::vector<std::uint16_t> stances;
    for (int i = 0; i < 3; ++i) {
        w.job_step_40(1);
        stances.push_back(w.figure(1)->stance);
    }
    EXPECT_EQ(stances, (std::vector<std::uint16_t>{10000, 10001, 10000}));
    EXPECT_NE(w.figure(1)->state_flags & kMeleeStruckBit, 0u);
}

TEST(Strike, BuildingsAndSites) {
    World w = open_world();
    w.jobs.rows[40] = 2u << 16;
    striker(w, 3, 2);
    BuildingRecord b;
    b.cell = {5, 9};
    b.health = 10;
    w.rts.building_records[3] = b;
    w.job_step_40(1);
    EXPECT_EQ(w.figure(1)->job_timer, 2);
    EXPECT_EQ(w.figure(1)->facing, grid::direction_between(0, 4));

    w.rts.building_records[3].health = 0;
    w.job_step_40(1);
    EXPECT_EQ(w.figure(1)->job, 42);

    // A work site with something left is struck where it lies, a spent one is left.
    striker(w, 4, 3).facing = 5;
    w.rts.resources.resources[4] = ResourceObject::make(1, 5, 5, 0, 10);
    w.job_step_40(1);
    EXPECT_EQ(w.figure(1)->facing, 5);  // struck on its own cell: the heading stays
    EXPECT_EQ(w.figure(1)->job, 40);
    w.rts.resources.resources[4].amount = 0;
    w.job_step_40(1);
    EXPECT_EQ(w.figure(1)->job, 42);
}

TEST(Strike, TargetsGoneLeftAloneOrOutOfReach) {
    struct Case {
        bool commanded;
        std::uint8_t shooter;
        std::uint16_t job;      // afterwards
        bool approached;
    };
    // An uncommanded striker chooses again; without battle rules nobody is chosen and it goes
    // back to its post (the rest job 1).
    for (const Case c : {Case{false, 0, 1, false}, Case{true, 0, 39, false}, Case{true, 1, 40, true}}) {
        World w = open_world();
        auto& engines = fight::record_engines(w);
        FigureRecord& f = striker(w, 2);
        f.ranged_weapon = c.shooter;
        if (c.commanded) f.job_flags |= 0x4;
        fighter(w, 2, 2, {15, 5});
        w.job_step_40(1);
        EXPECT_EQ(w.figure(1)->job, c.job) << c.commanded << int{c.shooter};
        EXPECT_EQ(engines.approached.size(), c.approached ? 1u : 0u);
        if (c.job == 39) {
            EXPECT_EQ(w.figure(1)->walk_to, (Cell{15, 5}));
            EXPECT_EQ(w.figure(1)->job_target.index, 2);
        }
    }

    World w = open_world();
    striker(w, 2);
    fighter(w, 2, 2, {6, 5}).state_flags |= figure_flags::kLeftAlone;
    w.job_step_40(1);
    EXPECT_EQ(w.figure(1)->job, 42);  // its own choice gives a left-alone target up
    striker(w, 2).job_flags |= 0x4;
    w.job_step_40(1);
    EXPECT_EQ(w.figure(1)->job, 40);  // an ordered strike goes on
    w.figure(2)->owner = kRemovedOwner;
    w.job_step_40(1);
    EXPECT_EQ(w.figure(1)->job, 42);
}

}  // namespace
}  // namespace ks::game
