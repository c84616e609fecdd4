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

TEST(AreaHealKinds, AlliesOnlyAndTheNineMostWoundedByRank) {
    World w = open_world();
    put(w, 1, 1, {10, 10});
    put(w, 50, 2, {11, 10}).stat(StatKind::Life).spent = 90;  // an enemy is never healed
    for (std::uint16_t i = 0; i < 12; ++i) put(w, 20 + i, 1, {static_cast<std::uint16_t>(8 + i % 4), static_cast<std::uint16_t>(9 + i / 4)})
        .stat(StatKind::Life).spent = static_cast<std::uint16_t>(10 + 5 * i);
    SpellRecord& r = add_spell(w, 10, 20, 39, 5);
    for (std::size_t i = 1; i < 10; ++i) r.params[i] = 10 * static_cast<std::uint32_t>(i);  // factor 30: 3, 6, ..
    w.start_spell(10, SpellTarget::of_figure(1), SpellTarget::of_cell(10, 10, 4));
    w.spell_step();
    // Figure 31 is the most wounded (65 lost): rank 0 heals 3; figures 20..22 are not healed.
    for (std::uint16_t i = 0; i < 12; ++i) {
        const std::uint16_t lost = static_cast<std::uint16_t>(10 + 5 * i);
        const std::uint16_t rank = static_cast<std::uint16_t>(11 - i);
        const int healed = rank < 9 ? 3 * (rank + 1) : 0;
        const auto expect = static_cast<std::uint16_t>(std::max(lost - healed, 0));
        EXPECT_EQ(w.figure(20 + i)->stat(StatKind::Life).spent, expect) << "figure " << 20 + i;
    }
    EXPECT_EQ(w.figure(50)->stat(StatKind::Life).spent, 90);

    SpellRecord& flat = add_spell(w, 11, 21, 38, 5);
    flat.params[1] = 100;  // 30 each
    w.start_spell(11, SpellTarget::of_figure(1), SpellTarget::of_cell(10, 10, 4));
    w.spell_step();
    EXPECT_EQ(w.figure(31)->stat(StatKind::Life).spent, 65 - 3 - 30);
    EXPECT_EQ(w.figure(50)->stat(StatKind::Life).spent, 90);
}

TEST(HealOverTimeKind, HealsEachRunForParams2Runs) {
    for (std::uint32_t runs : {0u, 3u}) {
        World w = open_world();
        put(w, 1, 1, {4, 4});
        put(w, 2, 1, {5, 4}).stat(StatKind::Life).spent = 80;
        SpellRecord& r = add_spell(w, 10, 20, 48, 20);  // 30 × 20 / 100 = 6 a run
        r.params[1] = 500;
        r.params[2] = runs;
        const std::uint16_t key = cast(w, 10, 1, 2);
        int steps = 0;
        while (w.running_spell(key) != nullptr && steps < 100) {
            w.spell_step();
            ++steps;
        }
        EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, 80 - 6 * runs);
        EXPECT_EQ(count_of<combat::Healed>(w), runs);
        EXPECT_EQ(steps, runs == 0 ? 1 : 1 + 5 * 3) << runs;
    }
}

// Runs the spell of `key` to its end; the amounts the target lost at each run.
std::vector<std::uint16_t> run_to_end(World& w, std::uint16_t key, std::uint16_t target) {
    std::vector<std::uint16_t> hits;
    for (int steps = 0; w.running_spell(key) != nullptr && steps < 200; ++steps) {
        const std::uint16_t before = w.figure(target)->stat(StatKind::Life).spent;
        w.spell_step();
        const std::uint16_t after = w.figure(target)->stat(StatKind::Life).spent;
        if (after != before || w.running_spell(key) == nullptr) hits.push_back(static_cast<std::uint16_t>(after - before));
    }
    return hits;
}

TEST(BurnKind, InclusiveJobsHitOnceMoreThanTheRuns) {
    struct Case {
        std::uint16_t job;
        std::vector<std::uint16_t> hits;
    };
    // Jobs 1 and 103 read Params[1] as the periodic damage; job 4 repeats Params[0].
    const Case cases[] = {{1, {9, 2, 2, 2, 2}}, {103, {9, 2, 2, 2, 2}}, {4, {9, 9, 9, 9}}};
    for (const Case& c : cases) {
        World w = open_world();
        put(w, 1, 1, {4, 4});
        put(w, 2, 2, {5, 4}, 500);
        SpellRecord& r = add_spell(w, 10, 20, c.job, 9);
        r.params[1] = 2;
        r.params[2] = 3;
        r.params[3] = 300;
        const std::uint16_t key = cast(w, 10, 1, 2);
        EXPECT_EQ(run_to_end(w, key, 2), c.hits) << "job " << c.job;
    }
}

TEST(DecayKind, LaterHitsShrinkToZeroAndTheHoldGoes) {
    World w = open_world();
    put(w, 1, 1, {4, 4});
    put(w, 2, 2, {5, 4}, 500);
    SpellRecord& r = add_spell(w, 10, 20, 8, 3);
    r.params[1] = 200;
    r.params[2] = 400;
    const std::uint16_t key = cast(w, 10, 1, 2);
    w.spell_step();
    EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, 3);
    EXPECT_NE(w.figure(2)->state_flags & 0x20, 0u);
    std::vector<std::uint16_t> hits = run_to_end(w, key, 2);
    EXPECT_EQ(hits, (std::vector<std::uint16_t>{2, 1, 0}));
    EXPECT_EQ(w.figure(2)->state_flags & 0x120, 0u);
}

}  // namespace
}  // namespace ks::game
