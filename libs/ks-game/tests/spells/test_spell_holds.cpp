// Status holds of running spells, stat percent changes, the relation step and the running-spell
// queries.
#include <gtest/gtest.h>

#include "spell_fixture.hpp"

namespace ks::game {
namespace {

using namespace spellfix;

TEST(SpellHolds, FlagsAreClearedOnlyWhenNoOtherSpellHoldsThem) {
    World w = open_world();
    put(w, 1, 1, {2, 2});
    add_spell(w, 5, 40);
    const auto a = w.start_spell(5, {}, SpellTarget::of_figure(1)).second;
    const auto b = w.start_spell(5, {}, SpellTarget::of_figure(1)).second;
    w.running_spell(a)->flags = 0x07;
    w.running_spell(b)->flags = 0x01;
    w.figure(1)->state_flags |= 0x160;
    // Bits 4 clear 0x40 only; 0x100 stays held by the other spell.
    w.drop_spell_holds(a, 1, 0x05);
    EXPECT_EQ(w.figure(1)->state_flags & 0x160, 0x120u);
    EXPECT_EQ(w.running_spell(a)->flags, 0x02);
    // Keys of ended spells in the list are passed over.
    w.spell_table.lists[1].push_back(77);
    w.drop_spell_holds(b, 1, 0x01);
    EXPECT_EQ(w.figure(1)->state_flags & 0x100, 0u);

    // A release without the entranced bit never clears 0x100; a figure still linked keeps 0x20.
    FigureRecord& g = put(w, 2, 1, {3, 3});
    g.state_flags |= 0x160;
    const auto roots = w.start_spell(5, {}, SpellTarget::of_figure(2)).second;
    const auto charm = w.start_spell(5, {}, {}).second;
    w.hold_for_spell(2, charm);
    w.release_spell_figures(roots, false);
    EXPECT_EQ(w.figure(2)->state_flags & 0x160, 0x120u);
    w.release_spell_figures(charm, true);
    EXPECT_EQ(w.figure(2)->state_flags & 0x160, 0u);
}

TEST(SpellHolds, RunCounterWrapsAndVariablesNeedTheSpell) {
    World w = open_world();
    add_spell(w, 5, 40);
    const auto key = w.start_spell(5, {}, {}).second;
    EXPECT_EQ(w.bump_spell_runs(key), 1);
    w.set_spell_variable(key, 5, 255);
    EXPECT_EQ(w.bump_spell_runs(key), 0);
    EXPECT_EQ(w.running_spell(key)->vars.at(5), 0u);
    EXPECT_EQ(w.bump_spell_runs(99), 0);
    w.set_spell_variable(99, 5, 1);
    EXPECT_EQ(w.running_spell(99), nullptr);
}

TEST(SpellHolds, AuraEndTouchesTheCasterOnlyAndVisualsKeepTheirFirstEnd) {
    World w = open_world();
    put(w, 1, 1, {2, 2}).state_flags |= 0x8000;
    add_spell(w, 5, 98);
    const auto key = w.start_spell(5, SpellTarget::of_cell(2, 2), SpellTarget::of_figure(1)).second;
    const std::uint32_t visual = w.start_spell_visual(3, *w.running_spell(key), 0, 50);
    EXPECT_EQ(w.start_spell_visual(3, *w.running_spell(key), 0, 50), visual + 1);
    w.end_aura_spell(key, *w.running_spell(key));
    EXPECT_NE(w.figure(1)->state_flags & 0x8000, 0u);  // the caster is no figure
    w.tick = 7;
    w.end_visual(visual);
    w.tick = 9;
    w.end_spell_visuals(key);
    EXPECT_EQ(w.visual_effects.records.at(visual).stopped, 7u);
    EXPECT_EQ(w.visual_effects.records.at(visual + 1).stopped, 9u);
}

TEST(SpellStats, PercentsSaturateAndMutationsAreUndone) {
    World w = open_world();
    FigureRecord& f = put(w, 1, 1, {2, 2});
    f.stats[1].percent = 120;
    f.stats[3].percent = -120;
    w.change_stat_percent(1, 1, 20);
    w.change_stat_percent(1, 3, -20);
    EXPECT_EQ(w.figure(1)->stats[1].percent, 127);
    EXPECT_EQ(w.figure(1)->stats[3].percent, -128);
    w.change_stat_percent(1, 40, 5);  // an index of 17 or more addresses block 0
    EXPECT_EQ(w.figure(1)->stats[0].percent, 5);

    // Factor 80 on a stat of base 50: h = 80 * 50 / 100 - 50 = -10, so the percent grows by 10.
    w.figure(1)->stats[10].base = 50;
    w.undo_mutation({{10, 80}}, 1);
    EXPECT_EQ(w.figure(1)->stats[10].percent, 10);
}

TEST(SpellRelation, ATargetTurnsOnANonAlliedCaster) {
    World w = open_world();
    put(w, 1, 1, {2, 2});
    put(w, 2, 2, {3, 3});
    put(w, 3, 1, {4, 4});
    w.spell_relation_step(1, 2);
    EXPECT_NE(w.figure(2)->state_flags & 0x04, 0u);
    EXPECT_EQ(w.figure(2)->aggro[0].figure, 1);
    w.spell_relation_step(1, 3);  // allies
    w.spell_relation_step(0, 3);  // no caster
    EXPECT_EQ(w.figure(3)->state_flags & 0x04, 0u);
    w.figure(2)->state_flags &= ~0x04u;
    w.figure(2)->aggro = {};
    w.figure(2)->job = 38;  // walking on a handed-over task
    w.spell_relation_step(1, 2);
    EXPECT_EQ(w.figure(2)->state_flags & 0x04, 0u);
}

TEST(SpellQueries, RootedVeiledAmokAndStatusLines) {
    World w = open_world();
    put(w, 1, 1, {2, 2});
    add_spell(w, 189, 189);
    add_spell(w, 93, 93);
    add_spell(w, 79, 79);
    add_spell(w, 21, 21).faction = 1;
    w.spell_tables.lines[21].flags = 0x10;
    w.start_spell(21, {}, SpellTarget::of_figure(1));
    EXPECT_FALSE(w.figure_veiled(1));
    const auto roots = w.start_spell(189, {}, SpellTarget::of_figure(1)).second;
    EXPECT_TRUE(w.figure_rooted(1));
    w.figure(1)->state_flags &= ~0x20u;
    EXPECT_FALSE(w.figure_rooted(1));  // the bit is tested first
    w.start_spell(93, {}, SpellTarget::of_figure(1));
    EXPECT_TRUE(w.figure_veiled(1));
    w.start_spell(79, {}, SpellTarget::of_figure(1));
    EXPECT_FALSE(w.figure_in_amok(1));
    w.figure(1)->state_flags |= 0x40;
    EXPECT_TRUE(w.figure_in_amok(1));
    EXPECT_EQ(w.figure_spell_of_line(1, 189, roots), 0);
    EXPECT_EQ(w.figure_status_lines(1), (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{21, 1}}));
    // Loading a spell whose target died ends it.
    w.figure(1)->state_flags |= 0x08;
    EXPECT_FALSE(w.load_figure_spell(roots, false));
    EXPECT_EQ(w.running_spell(roots), nullptr);
}

TEST(PendingHits, NeutralNeighboursAreSparedAndSetBonusDrawsOnce) {
    World w = open_world();
    FigureRecord& shooter = put(w, 1, 1, {20, 20});
    shooter.combat_trait = 8;
    // With battle rules and aggression 0 the owner-less figures are neutral: spared. The
    // shooter's own figure is not hostile either but has an owner: hit.
    w.battle_rules = BattleRules{};
    put(w, 2, 0, {10, 11});
    put(w, 3, 1, {11, 10});
    put(w, 4, 0, {9, 9});
    w.spell_table.deliveries.push_back(PendingMissileHit{0, 0, 0, 10, 10, 1, 0, 0, 0, 1, 4, 1});
    const GameRng before = w.rng;
    w.tick = 1;
    w.step_pending_hits();
    std::vector<std::uint16_t> hit;
    for (const CombatEvent& e : w.combat_events)
        if (auto* d = std::get_if<combat::SpellDamage>(&e)) hit.push_back(d->target);
    EXPECT_EQ(hit, (std::vector<std::uint16_t>{3}));
    GameRng after = before;
    after.step();
    EXPECT_EQ(w.rng, after);  // one landed missile, one draw
}

}  // namespace
}  // namespace ks::game

namespace ks::game {
namespace {

using namespace spellfix;

TEST(SpellQueries, FlightTicksAndInterrupts) {
    World w = open_world();
    put(w, 1, 1, {2, 2});
    put(w, 2, 1, {5, 2});
    put(w, 3, 1, {12, 2});
    EXPECT_EQ(w.flight_ticks_between(1, 2), 1);
    EXPECT_EQ(w.flight_ticks_between(1, 3), 2);
    EXPECT_EQ(w.flight_ticks_between(1, 99), 1);
    w.figure(2)->job = 138;
    const FigureRecord before = *w.figure(2);
    w.interrupt_figure(2);
    EXPECT_EQ(*w.figure(2), before);
    w.figure(3)->job = 40;
    w.interrupt_figure(3);
    EXPECT_EQ(w.figure(3)->job, 42);
    EXPECT_EQ(w.figure_race_byte(99), std::nullopt);
}

TEST(SiegeAura, StrikesTheNearestLivingEnemyBuildingWithinReach) {
    World w = open_world(128);
    put(w, 1, 1, {10, 10});
    auto building = [&](std::uint16_t id, std::uint16_t x, std::uint16_t health) {
        BuildingRecord& b = w.rts.building_records[id];
        b.cell = {x, 10};
        b.owner = 2;
        b.health = health;
    };
    building(3, 26, 100);  // distance 16: beyond reach 5 + 10
    building(4, 25, 100);  // 15
    building(5, 11, 0);    // destroyed, passed over
    w.tick = 40;
    w.siege_aura_pulse(5, 70, 9, 223, 1, 2);  // without battle rules only mode 1 takes others' buildings
    EXPECT_TRUE(w.spell_table.building_hits.empty());
    w.siege_aura_pulse(5, 70, 9, 223, 1, 1);
    EXPECT_EQ(w.spell_table.building_hits, (std::vector<PendingBuildingHit>{{60, 1, 4, 70}}));
    building(2, 25, 100);  // the same distance, a lower id
    w.spell_table.building_hits.clear();
    w.siege_aura_pulse(5, 70, 9, 223, 1, 3);
    ASSERT_EQ(w.spell_table.building_hits.size(), 1u);
    EXPECT_EQ(w.spell_table.building_hits[0].building, 2);
    EXPECT_EQ(w.rts.building_records[2].health, 100);  // the pulse itself changes no life
}

}  // namespace
}  // namespace ks::game
