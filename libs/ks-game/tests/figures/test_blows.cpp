// Melee blows and ranged shots: light at a figure, the blow on a figure, a building and a
// missing target, the hook's say, the combat traits' 11 percent chances, arrows and their flight.
#include <gtest/gtest.h>

#include <variant>

#include "fight_fixture.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {
namespace {

using fight::fighter;
using fight::open_world;

void attack(World& w, std::uint16_t attacker, std::uint16_t target, std::uint8_t kind = 1) {
    w.figure(attacker)->job = 40;
    w.figure(attacker)->job_target = JobTarget{target, 0, 0, kind, 0};
}

// A running spell of `spell` (line `line`) in slot `key` on figure `target`.
RunningSpell running_on(std::uint16_t spell, std::uint16_t line, std::uint16_t key, std::uint16_t target) {
    RunningSpell running;
    running.spell = spell;
    running.line = line;
    running.key = key;
    running.target = SpellTarget::of_figure(target);
    return running;
}

TEST(LightAtFigure, HourModeAndLightSpell) {
    World w = open_world();
    fighter(w, 1, 1, {5, 5});
    w.tick = 10200;  // the darkest moment of the day
    EXPECT_EQ(w.light_at_figure(1) & 0xFFFF, 0u);
    w.tick = 0;
    w.game_mode = 2;
    EXPECT_EQ(w.light_at_figure(1), 256u | (2u << 16));

    // A spell of line 11 on the figure lights it at midnight.
    w.tick = 10200;
    SpellRecord light;
    light.spell_id = 7;
    light.line = 11;
    w.spell_tables.spells[7] = light;
    w.spell_table.slots[1] = running_on(7, 11, 1, 1);
    w.spell_table.lists[1] = {1};
    EXPECT_EQ(w.light_at_figure(1) & 0xFFFF, 256u);
}

TEST(LightAtFigure, FogAndControlMarksOnlyWithBit0x20) {
    World w = open_world();
    FigureRecord& f = fighter(w, 1, 1, {5, 5});
    std::uint16_t key = 0;
    for (const std::uint16_t line : {10, 46}) {
        SpellRecord s;
        s.spell_id = line;
        s.line = line;
        w.spell_tables.spells[line] = s;
        ++key;
        w.spell_table.slots[key] = running_on(line, line, key, 1);
        w.spell_table.lists[1].push_back(key);
    }
    constexpr std::uint64_t kFog = std::uint64_t{1} << 24;
    constexpr std::uint64_t kControl = std::uint64_t{1} << 32;
    f.master = 9;
    EXPECT_EQ(w.light_at_figure(1) & (kFog | kControl), 0u);
    w.figure(1)->state_flags |= figure_flags::kExtraShots;
    EXPECT_EQ(w.light_at_figure(1) & (kFog | kControl), kFog | kControl);
    w.figure(1)->master = 0;
    EXPECT_EQ(w.light_at_figure(1) & (kFog | kControl), kFog);
}

TEST(MeleeBlow, HitAppliesDamageAndRecordsTheSwing) {
    World w = open_world();
    fight::fix_dice(w);
    fighter(w, 1, 1, {5, 5});
    fighter(w, 2, 2, {6, 5});
    attack(w, 1, 2);
    w.melee_hit(1);
    ASSERT_EQ(w.combat_events.size(), 2u);
    const auto& swing = std::get<combat::Swing>(w.combat_events[0]);
    // Strength 10, level 1, AC 0: (10 * 10 * 30000 / 100 + 5) / 10 = 3000 per 10,000 of the roll 100.
    EXPECT_EQ(swing, (combat::Swing{1, 2, swing.chance, true, 100, 30}));
    EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, 30);
    EXPECT_EQ(std::get<combat::FigureHurt>(w.combat_events[1]).figure, 2);
    EXPECT_EQ(w.figure(1)->job, 40);  // the target lives: the swinger swings on
}

TEST(MeleeBlow, MissOrHookDamageZeroProvokesWithoutHit) {
    for (const bool by_hook : {false, true}) {
        World w = open_world();
        auto& dice = fight::fix_dice(w);
        dice.hit = by_hook;
        if (by_hook) {
            fight::answer_with(w, [](const HookQuestion& q) -> std::optional<HookReply> {
                if (q.kind == HookQuestion::kMeleeHit) return HookReply{true, 0};
                return std::nullopt;
            });
        }
        fighter(w, 1, 1, {5, 5});
        fighter(w, 2, 2, {6, 5});
        attack(w, 1, 2);
        w.melee_hit(1);
        ASSERT_EQ(w.combat_events.size(), 1u) << by_hook;
        EXPECT_EQ(std::get<combat::Swing>(w.combat_events[0]).damage, 0);
        EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, 0);
        EXPECT_EQ(figure::aggro_of(*w.figure(2), 1), w.tuning.provoked_aggro);
    }
}

TEST(MeleeBlow, HookReplacesRollAndHit) {
    World w = open_world();
    auto& dice = fight::fix_dice(w);
    dice.hit = false;
    fight::answer_with(w, [](const HookQuestion& q) -> std::optional<HookReply> {
        if (q.kind == HookQuestion::kAttack) return HookReply{true, 200, 1};
        return std::nullopt;
    });
    w.events.mask = ~std::uint64_t{0};
    fighter(w, 1, 1, {5, 5});
    fighter(w, 2, 2, {6, 5});
    attack(w, 1, 2);
    w.melee_hit(1);
    EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, 60);  // roll 200 now hits
    const auto& attack_event = std::get<event::Attack>(w.events.queued.at(0));
    EXPECT_EQ(attack_event.raw, 42);  // the dice's last raw roll, then reset
    EXPECT_TRUE(attack_event.hit);
    EXPECT_EQ(w.dice->last_roll(), 0);
}

TEST(MeleeBlow, GoneOrDeadTargetStopsTheSwinger) {
    World w = open_world();
    fighter(w, 1, 1, {5, 5});
    fighter(w, 2, 2, {6, 5}).state_flags |= figure_flags::kDead;
    attack(w, 1, 2);
    w.melee_hit(1);
    EXPECT_EQ(w.figure(1)->job, 42);
    EXPECT_TRUE(w.combat_events.empty());

    // A killing blow stops it too.
    fight::fix_dice(w);
    fighter(w, 3, 2, {6, 6}, 20);
    attack(w, 1, 3);
    w.melee_hit(1);
    EXPECT_TRUE(w.figure(3)->dead());
    EXPECT_EQ(w.figure(1)->job, 42);
}

TEST(MeleeBlow, ElevenPercentIsARollBelowEleven) {
    // Combat trait 4 triples a blow when the percent roll after the dice is below 11.
    for (const auto& [roll, tripled] : {std::pair{10, true}, std::pair{11, false}}) {
        World w = open_world();
        fight::fix_dice(w);
        w.rng = fight::rng_rolling(static_cast<std::uint16_t>(roll));
        fighter(w, 1, 1, {5, 5}).combat_trait = 4;
        fighter(w, 2, 2, {6, 5});
        attack(w, 1, 2);
        w.melee_hit(1);
        EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, tripled ? 90 : 30) << roll;
    }
}

TEST(MeleeBlow, ReflectedBlowHitsTheAttacker) {
    World w = open_world();
    fight::fix_dice(w);
    w.rng = fight::rng_rolling(3);
    fighter(w, 1, 1, {5, 5});
    fighter(w, 2, 2, {6, 5}).combat_trait = 3;
    attack(w, 1, 2);
    w.melee_hit(1);
    EXPECT_EQ(w.figure(1)->stat(StatKind::Life).spent, 30);
    EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, 0);
}

TEST(MeleeBlow, TriplingSaturatesAtTheLargest16BitDamage) {
    World w = open_world();
    fight::fix_dice(w);
    fight::record_engines(w).damage = 30000;
    w.rng = fight::rng_rolling(0);
    fighter(w, 1, 1, {5, 5}).combat_trait = 4;
    fighter(w, 2, 2, {6, 5}, 30000).stat(StatKind::Life).percent = 100;
    attack(w, 1, 2);
    w.melee_hit(1);
    EXPECT_EQ(std::get<combat::Swing>(w.combat_events[0]).damage, 65535);
}

class BuildingBlow : public ::testing::Test {
  protected:
    void SetUp() override {
        fight::fix_dice(w).roll = 700;
        fighter(w, 1, 1, {5, 5}).unit = 2239;
        attack(w, 1, 3, 2);
        BuildingRecord b;
        b.cell = {8, 8};
        b.owner = 2;
        b.health = 60000;
        b.flags = 1;
        w.rts.building_records[3] = b;
    }
    World w = open_world();
};

TEST_F(BuildingBlow, UnitTimesTenSaturates) {
    // 700 * (1 + 9) * 10 / 1000 = 70; ten times for unit 2239 is 700.
    w.melee_hit(1);
    EXPECT_EQ(std::get<combat::BuildingHit>(w.combat_events.at(0)), (combat::BuildingHit{1, 3, 700}));
    w.figure(1)->stat(StatKind::Strength).base = 1000;  // 7000 before the unit's factor
    w.melee_hit(1);
    EXPECT_EQ(std::get<combat::BuildingHit>(w.combat_events.at(1)).damage, 65535);
    EXPECT_EQ(w.rts.building_records[3].health, 0);
    EXPECT_TRUE(w.rts.removal_ticks.contains(3));
    EXPECT_EQ(w.player_stats.get(1)->buildings_destroyed, 1u);
    EXPECT_EQ(w.player_stats.building_attacker, 0);
}

TEST_F(BuildingBlow, AlliedBuildingIsSparedUnlessTheJobIsKept) {
    w.rts.building_records[3].owner = 1;
    w.melee_hit(1);
    EXPECT_TRUE(w.combat_events.empty());
    w.figure(1)->job_flags |= 0x8;
    w.melee_hit(1);
    EXPECT_EQ(w.combat_events.size(), 1u);
    // A building of the same team counts as allied; an ownerless one never does.
    w.rts.building_records[3].owner = 4;
    w.party_teams[1] = 3;
    w.party_teams[4] = 3;
    EXPECT_TRUE(w.building_allied(1, 3));
    w.rts.building_records[3].owner = 0;
    EXPECT_FALSE(w.building_allied(1, 3));
}

TEST(Projectile, FlightTimeAndPendingHit) {
    struct Case {
        std::uint32_t num, den, flight;
    };
    for (const Case c : {Case{1400, 3000, 4}, Case{3, 2, 15}, Case{1, 0, 10}, Case{1, 1000, 1}}) {
        World w = open_world();
        fight::fix_dice(w);
        w.tuning.missile_flight_numerator = c.num;
        w.tuning.missile_flight_denominator = c.den;
        w.tick = 100;
        FigureRecord& a = fighter(w, 1, 1, {5, 5});
        a.ranged_damage = {5, 5};
        a.unit = 77;
        fighter(w, 2, 2, {15, 5});
        EXPECT_EQ(w.fire_projectile(1, 2), 77);
        const auto& shot = std::get<combat::Shot>(w.combat_events.at(0));
        EXPECT_EQ(shot.flight, c.flight) << c.num << "/" << c.den;
        ASSERT_EQ(w.pending_hits.size(), 1u);
        EXPECT_EQ(w.pending_hits[0], (PendingHit{100 + c.flight, 1, 30, 0, {15, 5}, 1, 2, 0x10000}));
        ASSERT_EQ(w.visual_effects.records.size(), 1u);
        EXPECT_EQ(w.visual_effects.records.begin()->second.kind, 24);
        EXPECT_EQ(w.shot_counter, 1u);
        EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, 0);  // the arrow lands later
    }
}

TEST(Projectile, MissProvokesAndLeavesNothingInFlight) {
    World w = open_world();
    fight::fix_dice(w).hit = false;
    fighter(w, 1, 1, {5, 5}).ranged_damage = {5, 5};
    fighter(w, 2, 2, {9, 5});
    w.fire_projectile(1, 2);
    EXPECT_TRUE(w.pending_hits.empty());
    EXPECT_TRUE(w.visual_effects.records.empty());
    EXPECT_EQ(figure::aggro_of(*w.figure(2), 1), w.tuning.provoked_aggro);
}

TEST(Projectile, TenthDamageUnits) {
    for (const auto& [unit, damage] : {std::pair{2236, 70}, std::pair{2249, 70}, std::pair{2237, 700}}) {
        World w = open_world();
        fight::fix_dice(w);
        fight::record_engines(w).damage = 700;
        FigureRecord& a = fighter(w, 1, 1, {5, 5});
        a.ranged_damage = {5, 5};
        a.unit = static_cast<std::uint16_t>(unit);
        fighter(w, 2, 2, {9, 5});
        w.fire_projectile(1, 2);
        EXPECT_EQ(w.pending_hits.at(0).damage, damage) << unit;
    }
}

TEST(RangedShot, WaitsForItsTimerThenShootsAndPauses) {
    World w = open_world();
    w.jobs.rows[74] = 3u << 16;
    fight::fix_dice(w);
    FigureRecord& a = fighter(w, 1, 1, {5, 5});
    a.ranged_damage = {5, 5};
    a.job = 71;
    a.job_target = JobTarget{2, 0, 0, 1, 0};
    a.job_timer = 2;
    a.job_flags = 0x38C4;
    a.state_flags |= figure_flags::kNoWay;
    fighter(w, 2, 2, {9, 5});
    w.ranged_shot(1);
    EXPECT_TRUE(w.combat_events.empty());
    EXPECT_EQ(w.figure(1)->job, 71);

    w.figure(1)->job_timer = 0;
    w.ranged_shot(1);
    EXPECT_EQ(w.combat_events.size(), 1u);
    const FigureRecord& s = *w.figure(1);
    EXPECT_EQ(s.job, 74);
    EXPECT_EQ(s.job_timer, 3);
    EXPECT_EQ(s.job_length, 3);
    EXPECT_EQ(s.job_flags, 0x4);
    EXPECT_EQ(s.state_flags & figure_flags::kNoWay, 0u);

    // The target gone: back to rest without a shot.
    w.figure(1)->job = 71;
    w.figure(1)->job_timer = 0;
    w.figure(2)->owner = kRemovedOwner;
    w.ranged_shot(1);
    EXPECT_EQ(w.figure(1)->job, 42);
    EXPECT_EQ(w.combat_events.size(), 1u);
}

TEST(RangedShot, FanShooterTakesOneExtraTargetWithinItsAngle) {
    World w = open_world();
    fight::fix_dice(w);
    FigureRecord& a = fighter(w, 1, 1, {20, 20});
    a.unit = 1223;
    a.ranged_weapon = 1;
    a.ranged_reach = {2, 10};
    a.ranged_damage = {5, 5};
    a.job = 71;
    a.job_target = JobTarget{2, 0, 0, 1, 0};
    fighter(w, 2, 2, {28, 20});  // east
    fighter(w, 3, 2, {20, 28});  // south-east of the aim by 90 degrees: outside
    fighter(w, 4, 2, {26, 23});  // about 27 degrees off: inside
    fighter(w, 5, 2, {27, 24});  // inside too, but the first in block order is taken
    fighter(w, 6, 1, {26, 21});  // a friend: never
    w.ranged_shot(1);
    ASSERT_EQ(w.combat_events.size(), 2u);
    EXPECT_EQ(std::get<combat::Shot>(w.combat_events[0]).target, 2);
    EXPECT_EQ(std::get<combat::Shot>(w.combat_events[1]).target, 4);
}

TEST(RangedShot, ExtraArrowsFromTheUnitsSpell) {
    for (const auto& [first, arrows] : {std::pair{3u, 3u}, std::pair{1u, 1u}}) {
        World w = open_world();
        fight::fix_dice(w);
        SpellRecord volley;
        volley.spell_id = 30;
        volley.line = 158;
        volley.params[0] = first;  // shots in all
        volley.params[1] = 90;     // half angle
        w.spell_tables.spells[30] = volley;
        w.spell_tables.unit_spells[8] = {30};
        FigureRecord& a = fighter(w, 1, 1, {20, 20});
        a.unit = 8;
        a.state_flags |= figure_flags::kExtraShots;
        a.ranged_weapon = 1;
        a.ranged_reach = {2, 10};
        a.ranged_damage = {5, 5};
        a.job = 71;
        a.job_target = JobTarget{2, 0, 0, 1, 0};
        fighter(w, 2, 2, {28, 20});
        fighter(w, 3, 2, {20, 28});  // 90 degrees off: at the edge, inside
        fighter(w, 4, 2, {26, 22});
        fighter(w, 5, 2, {12, 20});  // behind: outside
        fighter(w, 7, 2, {21, 20});  // too close
        w.ranged_shot(1);
        EXPECT_EQ(w.combat_events.size(), arrows) << first;
    }
}

}  // namespace
}  // namespace ks::game
