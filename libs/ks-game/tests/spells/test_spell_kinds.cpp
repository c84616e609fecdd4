// Effect kinds of the spell step: heals and resisted damage, run through `World::spell_step`.
#include <gtest/gtest.h>

#include "spell_fixture.hpp"

namespace ks::game {
namespace {

using namespace spellfix;

std::uint16_t cast(World& w, std::uint16_t spell, std::uint16_t caster, std::uint16_t target) {
    auto [ok, key] = w.start_spell(spell, SpellTarget::of_figure(caster), SpellTarget::of_figure(target));
    EXPECT_TRUE(ok);
    return key;
}

TEST(HealKind, AmountByModeCappedAndBlockedByTheNoHealLine) {
    struct Case {
        std::uint16_t job;
        std::uint32_t param0;
        std::int16_t charisma;
        std::uint16_t lost;
        std::uint16_t expect_lost;
    };
    const Case cases[] = {
        {2, 50, 10, 100, 75},       // (2 × 10 + 30) × 50 / 100 = 25
        {2, 50, 0, 100, 85},        // no charisma: factor 30 → 15
        {97, 40, 10, 100, 60},      // the Params value itself
        {143, 0, 0, 40000, 40000 - 32766},  // the missing life, at most 32766
    };
    for (const Case& c : cases) {
        World w = open_world();
        put(w, 1, 1, {4, 4}).stat(StatKind::Charisma).base = c.charisma;
        FigureRecord& t = put(w, 2, 1, {5, 4}, 30000);
        t.stat(StatKind::Life).bonus = 20000;
        t.stat(StatKind::Life).spent = c.lost;
        add_spell(w, 10, 20, c.job, c.param0);
        const std::uint16_t key = cast(w, 10, 1, 2);
        w.spell_step();
        EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, c.expect_lost) << "job " << c.job;
        EXPECT_EQ(w.running_spell(key), nullptr);
        EXPECT_EQ(count_of<combat::Healed>(w), 1u);
    }
}

TEST(HealKind, ALine41SpellOnTheTargetBlocksTheHeal) {
    World w = open_world();
    put(w, 1, 1, {4, 4});
    put(w, 2, 1, {5, 4}).stat(StatKind::Life).spent = 50;
    add_spell(w, 10, 20, 97, 40);
    add_spell(w, 11, 41, 0);  // a line-41 spell with no job: its running spell only marks the figure
    const std::uint16_t curse = cast(w, 11, 1, 2);
    w.link_figure_to_spell(2, curse);
    w.running_spell(curse)->countdown = 1000;
    const std::uint16_t heal = cast(w, 10, 1, 2);
    w.spell_step();
    EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, 50);
    EXPECT_EQ(w.running_spell(heal), nullptr);
    EXPECT_EQ(count_of<combat::Healed>(w), 0u);
}

TEST(HealKind, SelfSacrificeNeedsAnAllyAndCostsTheCasterParams1) {
    World w = open_world();
    put(w, 1, 1, {4, 4});
    put(w, 2, 1, {5, 4}).stat(StatKind::Life).spent = 50;
    put(w, 3, 2, {6, 4}).stat(StatKind::Life).spent = 50;
    SpellRecord& r = add_spell(w, 10, 20, 81, 100);
    r.params[1] = 7;
    cast(w, 10, 1, 3);  // an enemy: nothing happens
    w.spell_step();
    EXPECT_EQ(w.figure(3)->stat(StatKind::Life).spent, 50);
    EXPECT_EQ(w.figure(1)->stat(StatKind::Life).spent, 0);
    cast(w, 10, 1, 2);
    w.spell_step();
    EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, 20);  // 30 × 100 / 100 capped by the loss
    EXPECT_EQ(w.figure(1)->stat(StatKind::Life).spent, 7);
}

TEST(ResistedDamageKind, DamageLandsAfterResistance) {
    World w = open_world();
    put(w, 1, 1, {4, 4});
    put(w, 2, 2, {5, 4});
    add_spell(w, 10, 20, 51, 30);
    const std::uint16_t expected = w.resisted_damage(20, 1, 2, 30);
    ASSERT_GT(expected, 0);
    const std::uint16_t key = cast(w, 10, 1, 2);
    w.spell_step();
    EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, expected);
    EXPECT_EQ(w.running_spell(key), nullptr);
}

TEST(MagicMissileKind, QueuesTheHitForTheFlightAndSixUnitsTakeATenth) {
    struct Case {
        std::uint16_t unit;
        std::uint16_t expect;
    };
    for (const Case c : {Case{2239, 2}, Case{0, 25}}) {
        World w = open_world();
        put(w, 1, 1, {4, 4});
        put(w, 2, 2, {14, 4}).unit = c.unit;
        add_spell(w, 10, 20, 86, 25);
        ASSERT_EQ(w.resisted_damage(20, 1, 2, 25), 25);
        const std::uint16_t key = cast(w, 10, 1, 2);
        w.spell_step();
        EXPECT_EQ(w.running_spell(key), nullptr);
        ASSERT_EQ(w.spell_table.deliveries.size(), 1u);
        const PendingMissileHit& h = w.spell_table.deliveries[0];
        EXPECT_EQ(h.value, c.expect);
        EXPECT_EQ(h.due, w.tick + 2);  // 10 cells × 1400 / 5000
        EXPECT_EQ(h.aimed, 1);
        EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, 0);  // nothing lands before the flight
        w.tick += 3;
        w.step_pending_hits();
        EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, c.expect);
    }
}

TEST(ManaKinds, DrainGiftAndBurnMoveMana) {
    struct Case {
        std::uint16_t job;
        std::uint32_t param0;
        std::uint16_t caster_used;
        std::uint16_t target_used;
        std::uint16_t expect_caster_used;
        std::uint16_t expect_target_used;
    };
    const Case cases[] = {
        {59, 40, 30, 40, 20, 50},  // drain: min(50 × 40 / 100, 10 left) = 10
        {59, 40, 30, 50, 30, 50},  // drain from an empty target takes nothing
        {58, 40, 0, 30, 20, 10},   // gift of 20 from the caster
        {60, 100, 0, 0, 0, 50},    // burn: (10 + 15) × 100 / 50 = 50, at most what is left
        {60, 40, 0, 0, 0, 20},     // burn: 25 × 40 / 50 = 20
    };
    for (const Case& c : cases) {
        World w = open_world();
        FigureRecord& caster = put(w, 1, 1, {4, 4});
        caster.stat(StatKind::Charisma).base = 10;
        caster.stat(StatKind::Mana).spent = c.caster_used;
        put(w, 2, 2, {5, 4}).stat(StatKind::Mana).spent = c.target_used;
        add_spell(w, 10, 20, c.job, c.param0);
        const std::uint16_t key = cast(w, 10, 1, 2);
        w.spell_step();
        EXPECT_EQ(w.running_spell(key), nullptr);
        EXPECT_EQ(w.figure(1)->stat(StatKind::Mana).spent, c.expect_caster_used) << "job " << c.job;
        EXPECT_EQ(w.figure(2)->stat(StatKind::Mana).spent, c.expect_target_used) << "job " << c.job;
        if (c.job != 58) {
            EXPECT_EQ(count_of<combat::SpellResolved>(w), 1u) << "job " << c.job;
        }
    }
}

TEST(ManaKinds, ManaFromLifeOnlyOnTheCaster) {
    World w = open_world();
    put(w, 1, 1, {4, 4}).stat(StatKind::Mana).spent = 40;
    put(w, 2, 1, {5, 4});
    SpellRecord& r = add_spell(w, 10, 20, 146, 15);
    r.params[1] = 25;
    cast(w, 10, 1, 2);
    w.spell_step();
    EXPECT_EQ(w.figure(1)->stat(StatKind::Mana).spent, 40);
    cast(w, 10, 1, 1);
    w.spell_step();
    EXPECT_EQ(w.figure(1)->stat(StatKind::Mana).spent, 15);
    EXPECT_EQ(w.figure(1)->stat(StatKind::Life).spent, 15);
}

}  // namespace
}  // namespace ks::game
