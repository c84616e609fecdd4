// Damage over time and drain kinds, run through `World::spell_step`: the hits each run deals and
// what the curse takes and gives back.
#include <gtest/gtest.h>

#include "spell_fixture.hpp"

namespace ks::game {
namespace {

using namespace spellfix;

SpellRecord& dot_spell(World& w, std::uint16_t line, std::initializer_list<std::uint32_t> params) {
    SpellRecord& r = add_spell(w, 10, line);
    std::size_t i = 0;
    for (std::uint32_t p : params) r.params[i++] = p;
    return r;
}

// Runs the spell to its end (or `limit` runs) and answers the damage of each hit on figure 2.
std::vector<std::uint16_t> hits_until_end(World& w, std::uint16_t key, int limit) {
    std::vector<std::uint16_t> hits;
    for (int run = 0; run < limit && w.running_spell(key) != nullptr; ++run) {
        w.running_spell(key)->countdown = 0;
        const std::uint16_t before = w.figure(2)->stat(StatKind::Life).spent;
        w.spell_step();
        const std::uint16_t after = w.figure(2)->stat(StatKind::Life).spent;
        if (after != before) hits.push_back(static_cast<std::uint16_t>(after - before));
    }
    return hits;
}

TEST(DamageOverTimeKinds, HitsPerRun) {
    struct Case {
        const char* what;
        std::uint16_t line;
        std::vector<std::uint32_t> params;
        std::uint32_t target_flags;
        std::int16_t charisma;
        std::vector<std::uint16_t> hits;
        bool ends;
    };
    const Case cases[] = {
        // Kind 44: the damage rises by Params[2] on runs 3 and 6 and goes on while the target lives.
        {"growing every third run", 23, {10, 1000, 5, 3, 50}, 0, 0, {10, 10, 15, 15, 15, 20}, false},
        {"growing never", 23, {10, 1000, 5, 0, 50}, 0, 0, {10, 10, 10, 10}, false},
        // Kind 45: (35 + 15) × 20 / 50 = 20; Params[2] = 3 hits on runs 1 and 2, run 3 ends.
        {"charisma damage", 58, {20, 1000, 3}, 0x01, 35, {20, 20}, true},
        {"charisma damage without the race bit", 58, {20, 1000, 3}, 0, 35, {}, true},
        // Kind 67: first Params[0] + Params[2] + attack value 0, then Params[1] + Params[3].
        {"attack value damage", 183, {4, 3, 6, 2, 0, 2, 1000}, 0, 0, {10, 5}, true},
    };
    for (const Case& c : cases) {
        World w = open_world();
        put(w, 1, 1, {4, 4}).stat(StatKind::Charisma).base = c.charisma;
        put(w, 2, 2, {5, 4}, 1000).state_flags |= c.target_flags;
        SpellRecord& r = add_spell(w, 10, c.line);
        for (std::size_t i = 0; i < c.params.size(); ++i) r.params[i] = c.params[i];
        auto [ok, key] = w.start_spell(10, SpellTarget::of_figure(1), SpellTarget::of_figure(2));
        ASSERT_TRUE(ok);
        EXPECT_EQ(hits_until_end(w, key, static_cast<int>(c.hits.size()) + (c.ends ? 1 : 0)), c.hits) << c.what;
        EXPECT_EQ(w.running_spell(key) == nullptr, c.ends) << c.what;
    }
}

TEST(DamageOverTimeKinds, GrowingDamageRefusesATargetAtTheLevelLimit) {
    World w = open_world();
    put(w, 1, 1, {4, 4});
    put(w, 2, 2, {5, 4}).level = 50;
    dot_spell(w, 23, {10, 1000, 5, 3, 50});
    auto [ok, key] = w.start_spell(10, SpellTarget::of_figure(1), SpellTarget::of_figure(2));
    ASSERT_TRUE(ok);
    w.spell_step();
    EXPECT_EQ(w.running_spell(key), nullptr);
    EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, 0);
    ASSERT_EQ(count_of<combat::SpellResolved>(w), 1u);
    EXPECT_TRUE(std::get<combat::SpellResolved>(w.combat_events.back()).resisted);
}

TEST(DrainKinds, CurseSaturatesAndExpiryGivesBackTheAmount) {
    World w = open_world();
    put(w, 1, 1, {4, 4}).stat(StatKind::Life).spent = 50;
    FigureRecord& t = put(w, 2, 2, {5, 4});
    t.stat(StatKind::Agility).percent = -120;
    dot_spell(w, 174, {20, 50, 20, 10, 3000});
    auto [ok, key] = w.start_spell(10, SpellTarget::of_figure(1), SpellTarget::of_figure(2));
    ASSERT_TRUE(ok);
    w.spell_step();
    EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, 20);
    EXPECT_EQ(w.figure(1)->stat(StatKind::Life).spent, 40);  // healed by 50 % of 20
    EXPECT_EQ(w.figure(2)->stat(StatKind::Agility).percent, -128);
    EXPECT_EQ(w.figure(2)->stat(StatKind::FightSpeed).percent, -10);
    ASSERT_NE(w.running_spell(key), nullptr);
    EXPECT_EQ(w.running_spell(key)->countdown, 30);
    w.running_spell(key)->countdown = 0;
    w.spell_step();
    EXPECT_EQ(w.running_spell(key), nullptr);
    EXPECT_EQ(w.figure(2)->stat(StatKind::Agility).percent, -108);
    EXPECT_EQ(w.figure(2)->stat(StatKind::FightSpeed).percent, 0);
}

TEST(DrainKinds, MindShockByIntelligenceTakesAtMostTheManaLeft) {
    struct Case {
        std::int16_t intelligence;
        std::uint16_t damage;
    };
    for (const Case c : {Case{40, 200}, Case{10, 100}, Case{61, 300}, Case{60, 300}}) {
        World w = open_world();
        FigureRecord& caster = put(w, 1, 1, {4, 4}, 100, 100);
        caster.stat(StatKind::Mana).spent = 100;
        FigureRecord& t = put(w, 2, 2, {5, 4}, 1000, 40);
        t.stat(StatKind::Intelligence).base = c.intelligence;
        t.aggro[2] = AggroEntry{1, 3, 3};
        dot_spell(w, 177, {100, 300, 20, 60, 100, 10});
        auto [ok, key] = w.start_spell(10, SpellTarget::of_figure(1), SpellTarget::of_figure(2));
        ASSERT_TRUE(ok);
        w.spell_step();
        EXPECT_EQ(w.running_spell(key), nullptr);
        EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, c.damage) << "intelligence " << c.intelligence;
        // 30 × 100 / 100 = 30 wanted, all of it there: the target has 40.
        EXPECT_EQ(w.figure(2)->stat(StatKind::Mana).spent, 30);
        EXPECT_EQ(w.figure(1)->stat(StatKind::Mana).spent, 70);
        EXPECT_EQ(w.figure(2)->aggro[2].figure, 0);  // level 0 below 10 forgets the caster
    }
    World w = open_world();
    put(w, 1, 1, {4, 4}, 100, 100).stat(StatKind::Mana).spent = 100;
    put(w, 2, 2, {5, 4}, 1000, 40).stat(StatKind::Mana).spent = 30;
    dot_spell(w, 177, {100, 300, 20, 60, 100, 10});
    w.start_spell(10, SpellTarget::of_figure(1), SpellTarget::of_figure(2));
    w.spell_step();
    EXPECT_EQ(w.figure(2)->stat(StatKind::Mana).spent, 40);
    EXPECT_EQ(w.figure(1)->stat(StatKind::Mana).spent, 90);
}

}  // namespace
}  // namespace ks::game
