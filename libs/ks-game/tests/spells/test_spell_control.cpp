// Control, transfer and friend-support effect kinds: confuse, hypnotize, roots and feet of clay,
// amok, servants, befriending and unbinding, the life and mana shifts, the percentage heals and
// the friend marks, run through `World::spell_step`.
#include <gtest/gtest.h>

#include "spell_fixture.hpp"

namespace ks::game {
namespace {

using namespace spellfix;

std::uint16_t cast_at_figure(World& w, std::uint16_t spell, std::uint16_t caster, std::uint16_t target) {
    auto [ok, key] = w.start_spell(spell, SpellTarget::of_figure(caster), SpellTarget::of_figure(target));
    EXPECT_TRUE(ok);
    return key;
}

std::uint16_t cast_at_point(World& w, std::uint16_t spell, std::uint16_t caster, Cell at) {
    auto [ok, key] = w.start_spell(spell, SpellTarget::of_figure(caster), SpellTarget::of_cell(at.x, at.y, 5));
    EXPECT_TRUE(ok);
    return key;
}

SpellRecord& spell_of_params(World& w, std::uint16_t id, std::uint16_t line, std::uint16_t job,
                        std::initializer_list<std::uint32_t> params) {
    SpellRecord& r = add_spell(w, id, line, job);
    std::size_t i = 0;
    for (std::uint32_t p : params) r.params[i++] = p;
    return r;
}

// Steps until the spell ends (or the limit); answers the number of runs.
int runs_until_end(World& w, std::uint16_t key, int limit = 100000) {
    int runs = 0;
    while (w.running_spell(key) != nullptr && runs < limit) {
        const std::uint16_t before = w.running_spell(key)->countdown;
        w.spell_step();
        if (before < 2) ++runs;
    }
    return runs;
}

TEST(ControlKinds, CharismaScaledSpansAddToTheCountdown) {
    struct Case {
        const char* what;
        std::uint16_t line;
        std::uint16_t job;
        std::uint32_t param0;
        std::int16_t charisma;
        std::uint16_t added;
        std::uint32_t bits;
    };
    const Case cases[] = {
        {"confuse", 72, 62, 1000, 35, 10, 0x60},  // (35 + 15) × 1000 × 2 / 100 = 1000 ms
        {"confuse without charisma", 72, 62, 1000, 0, 3, 0x60},
        {"amok", 79, 61, 100, 35, 1, 0x40},  // 100 ms
    };
    for (const Case& c : cases) {
        World w = open_world();
        put(w, 1, 1, {4, 4}).stat(StatKind::Charisma).base = c.charisma;
        put(w, 2, 2, {5, 4}).aggro[0] = AggroEntry{1, 5, 5};
        spell_of_params(w, 10, c.line, 0, {c.param0, 50});
        const std::uint16_t key = cast_at_figure(w, 10, 1, 2);
        w.spell_step();
        ASSERT_NE(w.running_spell(key), nullptr) << c.what;
        EXPECT_EQ(w.running_spell(key)->countdown, c.added) << c.what;
        EXPECT_EQ(w.figure(2)->state_flags & c.bits, c.bits) << c.what;
        EXPECT_EQ(count_of<combat::SpellResolved>(w), 1u) << c.what;
        runs_until_end(w, key);
        EXPECT_EQ(w.figure(2)->state_flags & c.bits, 0u) << c.what << ": released at the end";
    }
}

TEST(ControlKinds, AmokClearsTheTargetsMemoryAndItsEndMakesOthersForgetIt) {
    World w = open_world();
    put(w, 1, 1, {4, 4});
    FigureRecord& t = put(w, 2, 2, {5, 4});
    t.aggro[0] = AggroEntry{1, 5, 5};
    t.state_flags |= figure_flags::kHasAggro;
    FigureRecord& only = put(w, 3, 2, {6, 4});  // remembers only the amok target, its ally
    only.aggro[0] = AggroEntry{2, 5, 5};
    only.state_flags |= figure_flags::kHasAggro;
    FigureRecord& both = put(w, 4, 1, {7, 4});  // also remembers figure 5, an enemy of the target
    both.aggro[0] = AggroEntry{2, 5, 5};
    both.aggro[1] = AggroEntry{5, 5, 5};
    both.state_flags |= figure_flags::kHasAggro;
    put(w, 5, 3, {8, 4});
    spell_of_params(w, 10, 79, 0, {1000, 50});
    const std::uint16_t key = cast_at_figure(w, 10, 1, 2);
    w.spell_step();
    EXPECT_EQ(w.figure(2)->aggro[0].figure, 0);
    EXPECT_EQ(w.figure(2)->state_flags & figure_flags::kHasAggro, 0u);
    runs_until_end(w, key);
    EXPECT_EQ(w.figure(3)->aggro[0].figure, 0);
    EXPECT_EQ(w.figure(3)->state_flags & figure_flags::kHasAggro, 0u);
    EXPECT_EQ(w.figure(4)->aggro[0].figure, 0);
    EXPECT_EQ(w.figure(4)->aggro[1].figure, 5);
    EXPECT_NE(w.figure(4)->state_flags & figure_flags::kHasAggro, 0u);
}

TEST(ControlKinds, TargetsAtOrAboveTheLevelLimitOrFriendlyAreRefused) {
    struct Case {
        const char* what;
        std::uint16_t line;
        std::uint16_t target_owner;
        std::uint8_t level;
        std::size_t resolved_outputs;  // outputs of kind 4 with the resisted flag
    };
    const Case cases[] = {
        {"amok at the level limit", 79, 2, 5, 1},
        {"confuse on a friend ends silently", 72, 1, 0, 0},
        {"hypnotize at the level limit", 21, 2, 5, 1},
    };
    for (const Case& c : cases) {
        World w = open_world();
        put(w, 1, 1, {4, 4});
        put(w, 2, c.target_owner, {5, 4}).level = c.level;
        spell_of_params(w, 10, c.line, 0, {1000, 5, 5});
        const std::uint16_t key = cast_at_figure(w, 10, 1, 2);
        w.spell_step();
        EXPECT_EQ(w.running_spell(key), nullptr) << c.what;
        std::size_t resisted = 0;
        for (const CombatEvent& e : w.combat_events)
            if (const auto* r = std::get_if<combat::SpellResolved>(&e); r != nullptr && r->resisted) ++resisted;
        EXPECT_EQ(resisted, c.resolved_outputs) << c.what;
        EXPECT_EQ(w.figure(2)->state_flags & 0x160, 0u) << c.what;
    }
}

TEST(ControlKinds, HypnotizeEntrancesForParams1RunsAndStartsTheTrancePicture) {
    World w = open_world();
    put(w, 1, 1, {4, 4}).stat(StatKind::Charisma).base = 35;
    put(w, 2, 2, {5, 4}).job = 81;  // keeps its job
    spell_of_params(w, 10, 21, 0, {1000, 3, 10});
    add_spell(w, 1693, 500);
    const std::uint16_t key = cast_at_figure(w, 10, 1, 2);
    w.spell_step();
    EXPECT_EQ(w.figure(2)->state_flags & 0x160, 0x160u);
    EXPECT_EQ(w.figure(2)->job, 81);
    EXPECT_EQ(w.spell_table.max_used, 2);  // the trance picture took the second key
    w.spell_step();  // run 2 sets the first period: 1000 ms at charisma 35
    ASSERT_NE(w.running_spell(key), nullptr);
    EXPECT_EQ(w.running_spell(key)->countdown, 10);
    EXPECT_EQ(runs_until_end(w, key), 2);  // run 3 sets the second period, run 4 finds 3 ≥ Params[1]
    EXPECT_EQ(w.figure(2)->state_flags & 0x160, 0u);
}

TEST(ControlKinds, AreaConfuseTakesParams3PlusOneFiguresCountingResistedOnes) {
    World w = open_world();
    put(w, 1, 1, {4, 4});
    for (std::uint16_t id = 2; id <= 6; ++id) put(w, id, 2, {static_cast<std::uint16_t>(18 + id), 20});
    w.figure(3)->level = 9;  // too high: counted, not held
    put(w, 7, 2, {21, 21}).kind = 22;  // never taken
    spell_of_params(w, 10, 216, 0, {1000, 5, 10, 2});
    const std::uint16_t key = cast_at_point(w, 10, 1, {22, 20});
    w.spell_step();
    EXPECT_EQ(w.figures_of_spell(key), (std::vector<std::uint16_t>{2, 4}));
    EXPECT_EQ(w.figure(5)->state_flags & 0x60, 0u);
    EXPECT_EQ(w.figure(7)->state_flags & 0x60, 0u);
    runs_until_end(w, key);
    EXPECT_EQ(w.figure(2)->state_flags & 0x60, 0u);
    EXPECT_TRUE(w.figures_of_spell(key).empty());
}

TEST(RootsKinds, SingleRootsStrikesOncePerPeriodForParams5Periods) {
    struct Case {
        std::uint32_t periods;
        int strikes;
    };
    for (const Case c : {Case{3, 3}, Case{0, 1}}) {
        World w = open_world();
        put(w, 1, 1, {4, 4});
        put(w, 2, 2, {5, 4}, 1000);
        spell_of_params(w, 10, 189, 0, {2000, 7, 0, 0, 50, c.periods});
        const std::uint16_t key = cast_at_figure(w, 10, 1, 2);
        w.spell_step();
        ASSERT_NE(w.running_spell(key), nullptr);
        EXPECT_EQ(w.running_spell(key)->countdown, 20);  // 2000 ms
        runs_until_end(w, key);
        EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, 7 * c.strikes) << c.periods << " periods";
        EXPECT_EQ(w.figure(2)->state_flags & 0x60, 0u);
    }
}

TEST(RootsKinds, FeetOfClaySaturatesTheLossAndGivesBackTheSameAmount) {
    World w = open_world();
    put(w, 1, 1, {4, 4});
    FigureRecord& f = put(w, 2, 2, {20, 20});
    f.stat(StatKind::FightSpeed).percent = -120;
    f.stat(StatKind::CastSpeed).percent = 10;
    spell_of_params(w, 10, 210, 0, {1000, 20, 5, 5, 50, 2});
    const std::uint16_t key = cast_at_point(w, 10, 1, {20, 20});
    w.spell_step();
    EXPECT_EQ(w.figure(2)->stat(StatKind::FightSpeed).percent, -128);
    EXPECT_EQ(w.figure(2)->stat(StatKind::CastSpeed).percent, -10);
    // A second feet of clay passes over a slowed figure.
    const std::uint16_t second = cast_at_point(w, 10, 1, {20, 20});
    w.spell_step();
    EXPECT_EQ(w.figure(2)->stat(StatKind::FightSpeed).percent, -128);
    EXPECT_TRUE(w.figures_of_spell(second).empty());
    runs_until_end(w, key);
    EXPECT_EQ(w.figure(2)->stat(StatKind::FightSpeed).percent, -108);
    EXPECT_EQ(w.figure(2)->stat(StatKind::CastSpeed).percent, 10);
}

TEST(RootsKinds, UndoingFeetOfClayGivesTheSpeedBack) {
    World w = open_world();
    put(w, 1, 1, {4, 4});
    put(w, 2, 2, {20, 20});
    spell_of_params(w, 10, 210, 0, {1000, 20, 5, 5, 50, 9});
    const std::uint16_t key = cast_at_point(w, 10, 1, {20, 20});
    w.spell_step();
    EXPECT_EQ(w.figure(2)->stat(StatKind::CastSpeed).percent, -20);
    w.finish_spell(key);
    EXPECT_EQ(w.figure(2)->stat(StatKind::CastSpeed).percent, 0);
    EXPECT_EQ(w.figure(2)->stat(StatKind::FightSpeed).percent, 0);
}

TEST(ServantKind, TakesOverAndKeepsTheServantByUpkeepOrLevel) {
    struct Case {
        const char* what;
        std::uint16_t line;
        std::uint32_t param2;
        std::uint8_t level;
        std::uint32_t target_flags;
        bool taken;
    };
    const Case cases[] = {
        // Mode 2: 70 × 1000 kept to 16 bits is 4464, so level 4 passes and level 5 fails.
        {"undead level 4", 197, 70, 4, 0x01, true},
        {"undead level 5", 197, 70, 5, 0x01, false},
        {"undead without the race bit", 197, 70, 1, 0, false},
        {"last stand", 120, 10, 1, 0x01000000, false},
    };
    for (const Case& c : cases) {
        World w = open_world();
        put(w, 1, 1, {4, 4}, 100, 40);
        FigureRecord& t = put(w, 2, 2, {5, 4});
        t.level = c.level;
        t.state_flags |= c.target_flags;
        spell_of_params(w, 10, c.line, 0, {1000, 40, c.param2});
        add_spell(w, 1693, 500);
        const std::uint16_t key = cast_at_figure(w, 10, 1, 2);
        w.spell_step();
        EXPECT_EQ(w.figure(2)->master, c.taken ? 1 : 0) << c.what;
        EXPECT_EQ(w.running_spell(key) != nullptr, c.taken) << c.what;
        if (!c.taken) continue;
        // Upkeep of exactly the mana left keeps the servant and leaves 0.
        w.running_spell(key)->countdown = 0;
        w.spell_step();
        EXPECT_EQ(w.figure_mana_left(1), 0) << c.what;
        EXPECT_EQ(w.figure(2)->master, 1) << c.what;
        w.running_spell(key)->countdown = 0;
        w.spell_step();
        EXPECT_EQ(w.figure(2)->master, 0) << c.what << ": released without mana";
        EXPECT_EQ(w.running_spell(key), nullptr) << c.what;
    }
}

TEST(ServantKind, UnbindingFreesAServantButNotACopy) {
    for (std::uint32_t mark : {0u, 0x20000000u}) {
        World w = open_world();
        put(w, 1, 1, {4, 4});
        FigureRecord& t = put(w, 2, 2, {5, 4});
        t.kind = 12;
        t.master = 3;
        t.state_flags |= mark | 0x02000000;
        put(w, 3, 2, {6, 4});
        spell_of_params(w, 10, 124, 0, {10});
        cast_at_figure(w, 10, 1, 2);
        w.spell_step();
        EXPECT_EQ(w.figure(2)->master, mark == 0 ? 0 : 3);
        EXPECT_EQ((w.figure(2)->state_flags & 0x02000000) != 0, mark != 0);
    }
}

TEST(CharmOperations, KeepRollAndForgettingDrawAsStated) {
    World w = open_world();
    FigureRecord& c = put(w, 1, 1, {4, 4}, 100, 15);
    c.stat(StatKind::Charisma).base = 50;
    put(w, 2, 2, {5, 4}).level = 3;
    SpellRecord r;
    r.params = {0, 5, 10, 8, 20, 20};
    const GameRng before = w.rng;
    EXPECT_FALSE(w.charm_keep_roll(1, 2, r));  // 15 mana left for a cost of 20: no draw
    EXPECT_EQ(w.rng, before);
    r.params[5] = 10;
    int kept = 0;
    for (int i = 0; i < 50; ++i) kept += w.charm_keep_roll(1, 2, r) ? 1 : 0;  // the 30,000 band: r ≤ 230 fails
    EXPECT_EQ(w.figure(1)->stat(StatKind::Mana).spent, std::min(10 * kept, 15));
    EXPECT_GT(kept, 0);

    // Three figures that remember figure 9 draw three times even when all are above every band.
    for (std::uint16_t id = 3; id <= 5; ++id) {
        FigureRecord& f = put(w, id, 2, {static_cast<std::uint16_t>(id + 10), 4});
        f.level = 200;
        f.aggro[1] = AggroEntry{9, 1, 1};
    }
    GameRng expect = w.rng;
    for (int i = 0; i < 3; ++i) expect.roll(100);
    w.forget_attacker_by_level(9, {1, 2, 3, 4}, {100, 100, 100, 100});
    EXPECT_EQ(w.rng, expect);
    EXPECT_EQ(w.figure(4)->aggro[1].figure, 9);
    w.forget_attacker_by_level(9, {1, 2, 3, 255}, {1000, 1000, 1000, 1000});
    EXPECT_EQ(w.figure(4)->aggro[1].figure, 0);
}

TEST(CharmOperations, ForgettingKeepsTheAggroBitWhileAnotherAttackerRemains) {
    World w = open_world();
    FigureRecord& f = put(w, 1, 1, {4, 4});
    f.aggro[0] = AggroEntry{7, 1, 1};
    f.aggro[1] = AggroEntry{8, 1, 1};
    f.state_flags |= figure_flags::kHasAggro;
    FigureRecord& g = put(w, 2, 1, {5, 4});
    g.aggro[3] = AggroEntry{7, 1, 1};
    g.state_flags |= figure_flags::kHasAggro;
    w.forget_attacker_everywhere(7);
    EXPECT_EQ(w.figure(1)->aggro[0].figure, 0);
    EXPECT_NE(w.figure(1)->state_flags & figure_flags::kHasAggro, 0u);
    EXPECT_EQ(w.figure(2)->state_flags & figure_flags::kHasAggro, 0u);
}

TEST(TransferKinds, ShiftLifeSpreadsTheShortfallAndKeepsGiversAlive) {
    World w = open_world();
    put(w, 1, 1, {10, 10}).stat(StatKind::Life).spent = 90;
    put(w, 2, 1, {11, 10}).stat(StatKind::Life).spent = 50;  // 50 left
    put(w, 3, 1, {12, 10}).stat(StatKind::Life).spent = 80;  // 20 left
    put(w, 4, 1, {13, 10}).stat(StatKind::Life).spent = 99;  // 1 left
    put(w, 5, 1, {14, 10}).state_flags |= 0x2;               // hidden: no giver
    spell_of_params(w, 10, 220, 0, {8});
    const std::uint16_t key = cast_at_figure(w, 10, 1, 1);
    w.spell_step();
    EXPECT_EQ(w.running_spell(key), nullptr);
    EXPECT_EQ(w.figure(1)->stat(StatKind::Life).spent, 41);
    EXPECT_EQ(w.figure(2)->life(), 20);
    EXPECT_EQ(w.figure(3)->life(), 1);
    EXPECT_EQ(w.figure(4)->life(), 1);
    EXPECT_EQ(w.figure(5)->life(), 100);
}

TEST(TransferKinds, ShiftByTargetTagAndEqualShare) {
    struct Case {
        const char* what;
        std::uint16_t line;
        std::uint8_t tag;
        std::uint16_t giver_left;
        std::uint16_t caster_lost_after;
    };
    const Case cases[] = {
        {"mana at a figure ends at once", 219, 1, 50, 30},
        {"mana at an area", 219, 5, 50, 0},
        {"mana giver short of the share gives all it has", 219, 5, 10, 20},
        {"life giver with exactly the share keeps 1", 220, 1, 30, 1},
    };
    for (const Case& c : cases) {
        World w = open_world();
        const StatKind stat = c.line == 220 ? StatKind::Life : StatKind::Mana;
        put(w, 1, 1, {10, 10}, 100, 100).stat(stat).spent = 30;
        FigureRecord& g = put(w, 2, 1, {11, 10}, 100, 100);
        g.stat(stat).spent = static_cast<std::uint16_t>(100 - c.giver_left);
        spell_of_params(w, 10, c.line, 0, {8});
        const SpellTarget target = c.tag == 1 ? SpellTarget::of_figure(1) : SpellTarget::of_cell(10, 10, 5);
        auto [ok, key] = w.start_spell(10, SpellTarget::of_figure(1), target);
        ASSERT_TRUE(ok);
        w.spell_step();
        EXPECT_EQ(w.running_spell(key), nullptr) << c.what;
        EXPECT_EQ(w.figure(1)->stat(stat).spent, c.caster_lost_after) << c.what;
    }
}

TEST(TransferKinds, PercentHealsAndManaUsed) {
    World w = open_world();
    put(w, 1, 1, {10, 10});
    put(w, 2, 1, {11, 10}, 200).stat(StatKind::Life).spent = 10;
    spell_of_params(w, 10, 153, 0, {25});
    cast_at_figure(w, 10, 1, 2);
    w.spell_step();
    EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, 0);
    ASSERT_EQ(count_of<combat::Healed>(w), 1u);
    EXPECT_EQ(std::get<combat::Healed>(w.combat_events.back()).amount, 10);

    w.figure(1)->stat(StatKind::Mana).spent = 20;
    w.add_mana_used(1, -30);
    EXPECT_EQ(w.figure(1)->stat(StatKind::Mana).spent, 0);
    w.add_mana_used(1, 70000);
    EXPECT_EQ(w.figure(1)->stat(StatKind::Mana).spent, 50);
}

TEST(FriendKinds, HealsAndMarksAtLeastOneFriend) {
    World w = open_world();
    put(w, 1, 1, {40, 40});
    for (std::uint16_t id = 2; id <= 5; ++id)
        put(w, id, 1, {static_cast<std::uint16_t>(9 + id), 10}).stat(StatKind::Life).spent = 40;
    add_spell(w, 11, 41);
    const std::uint16_t curse = cast_at_figure(w, 11, 1, 3);
    w.link_figure_to_spell(3, curse);
    w.running_spell(curse)->countdown = 1000;
    spell_of_params(w, 10, 149, 0, {10, 0, 5});  // benefactions: 10 % to the target and one friend
    cast_at_figure(w, 10, 1, 2);
    w.spell_step();
    EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, 30);
    EXPECT_EQ(w.figure(3)->stat(StatKind::Life).spent, 40);  // remediless: skipped, not counted
    EXPECT_EQ(w.figure(4)->stat(StatKind::Life).spent, 30);
    EXPECT_EQ(w.figure(5)->stat(StatKind::Life).spent, 40);

    spell_of_params(w, 12, 150, 0, {5000, 0, 0, 5});  // patronize: at least one friend marked
    const std::uint16_t mark = cast_at_figure(w, 12, 1, 2);
    w.spell_step();
    // The target holds the spell itself, so it is passed over; the next friend is marked.
    EXPECT_EQ(w.figures_of_spell(mark), (std::vector<std::uint16_t>{2, 3}));
    EXPECT_NE(w.figure(1)->state_flags & 0x20, 0u);
    EXPECT_NE(w.figure(3)->state_flags & 0x20, 0u);
    EXPECT_EQ(w.figure(4)->state_flags & 0x20, 0u);
    runs_until_end(w, mark);
    EXPECT_TRUE(w.figures_of_spell(mark).empty());
}

TEST(FriendKinds, AreaMarkRunsParamsTimesAndEndsBeforeMarkingOnTheLast) {
    World w = open_world();
    put(w, 1, 1, {4, 4});
    put(w, 2, 2, {20, 20});
    spell_of_params(w, 10, 10, 0, {0, 1000, 3});  // fog: radius Params[0], interval Params[1], runs Params[2]
    const std::uint16_t key = cast_at_point(w, 10, 1, {20, 20});
    w.spell_step();
    EXPECT_NE(w.figure(2)->state_flags & 0x40, 0u);
    EXPECT_EQ(w.running_spell(key)->countdown, 10);
    EXPECT_EQ(runs_until_end(w, key), 2);
    EXPECT_EQ(w.figure(2)->state_flags & 0x40, 0u);

    const std::uint16_t at_figure = cast_at_figure(w, 10, 1, 2);
    w.spell_step();
    EXPECT_EQ(w.running_spell(at_figure), nullptr);
}

}  // namespace
}  // namespace ks::game

namespace ks::game {
namespace {

using namespace spellfix;

TEST(CalmingKinds, TheTargetsAngerAtTheCaster) {
    struct Case {
        const char* what;
        std::uint16_t line;
        std::vector<std::uint32_t> params;
        bool area;
        std::uint16_t slot_after;      // the figure in slot 0 afterwards
        std::uint16_t memory_after;
    };
    const Case cases[] = {
        {"forget always", 62, {100}, false, 1, 0},
        {"distract at most 100 %", 119, {5, 250}, true, 1, 0},
        {"distract by 25 %", 119, {5, 25}, true, 1, 60},
        {"disrupt without an attack leaves the slot", 70, {100}, false, 1, 80},
    };
    for (const Case& c : cases) {
        World w = open_world();
        put(w, 1, 1, {4, 4});
        put(w, 2, 2, {5, 4}).aggro[0] = AggroEntry{1, 5, 80};
        SpellRecord& r = add_spell(w, 10, c.line);
        for (std::size_t i = 0; i < c.params.size(); ++i) r.params[i] = c.params[i];
        const SpellTarget target = c.area ? SpellTarget::of_cell(4, 4, 5) : SpellTarget::of_figure(2);
        auto [ok, key] = w.start_spell(10, SpellTarget::of_figure(1), target);
        ASSERT_TRUE(ok);
        w.spell_step();
        EXPECT_EQ(w.running_spell(key), nullptr) << c.what;
        const AggroEntry& e = w.figure(2)->aggro[0];
        EXPECT_EQ(e.figure, c.memory_after == 0 && c.line == 62 ? 0 : c.slot_after) << c.what;
        EXPECT_EQ(e.memory, c.memory_after) << c.what;
    }
}

TEST(CalmingKinds, ForgetByBandsLeavesThreeQuartersUnlessTheRollIsZero) {
    World w = open_world();
    put(w, 1, 1, {4, 4});
    put(w, 2, 2, {5, 4}).aggro[0] = AggroEntry{1, 5, 80};
    SpellRecord& r = add_spell(w, 10, 62);
    r.params = {0, 100, 0, 0};
    auto [ok, key] = w.start_spell(10, SpellTarget::of_figure(1), SpellTarget::of_figure(2));
    ASSERT_TRUE(ok);
    GameRng copy = w.rng;
    const std::uint16_t roll = copy.roll(100);
    w.spell_step();
    EXPECT_EQ(w.rng, copy);
    EXPECT_EQ(w.running_spell(key), nullptr);
    EXPECT_EQ(w.figure(2)->aggro[0].memory, roll == 0 ? 0 : 60);
}

TEST(CalmingKinds, CalmingOverTimeMakesParams1PassesAndEndsOnTheNext) {
    World w = open_world();
    put(w, 1, 1, {4, 4});
    put(w, 2, 1, {5, 4});
    for (std::uint16_t id = 3; id <= 4; ++id) put(w, id, 2, {static_cast<std::uint16_t>(id + 4), 4}).aggro[0] = AggroEntry{2, 1, 1};
    SpellRecord& r = add_spell(w, 10, 86);
    r.params = {1000, 3, 255, 255, 255, 255};  // every level in band 0: chance 100
    auto [ok, key] = w.start_spell(10, SpellTarget::of_figure(1), SpellTarget::of_figure(2));
    ASSERT_TRUE(ok);
    w.figure(3)->aggro[0] = AggroEntry{2, 1, 1};
    GameRng expect = w.rng;
    w.spell_step();
    for (int i = 0; i < 2; ++i) expect.roll(100);  // one roll per figure that remembers the target
    EXPECT_EQ(w.rng, expect);
    EXPECT_EQ(w.figure(3)->aggro[0].figure, 0);
    EXPECT_NE(w.figure(2)->state_flags & 0x60, 0u);
    int runs = 1;
    while (w.running_spell(key) != nullptr && runs < 10) {
        w.running_spell(key)->countdown = 0;
        w.spell_step();
        ++runs;
    }
    EXPECT_EQ(runs, 4);
    EXPECT_EQ(w.figure(2)->state_flags & 0x60, 0u);
}

TEST(CalmingKinds, FeignDeathEndsAtOnceAndKeepsJob115) {
    World w = open_world();
    put(w, 1, 1, {4, 4});
    put(w, 2, 1, {5, 4}).job = 39;
    add_spell(w, 10, 93);
    auto [ok, key] = w.start_spell(10, SpellTarget::of_figure(1), SpellTarget::of_figure(2));
    ASSERT_TRUE(ok);
    w.spell_step();
    EXPECT_EQ(w.running_spell(key), nullptr);
    EXPECT_EQ(w.figure(2)->job, 115);
    EXPECT_GE(w.figure(2)->job_timer, 1);
    EXPECT_EQ(w.figure(2)->state_flags & 0x60, 0u);
}

}  // namespace
}  // namespace ks::game
