// The computer spell choice: the gate, the spell limit, protection, line weights, the area test
// and the cast order it gives.
#include <gtest/gtest.h>

#include "ks/game/orders/commands.hpp"
#include "ks/game/spells/spell_ai.hpp"
#include "ks/game/world/world_engines.hpp"
#include "spell_fixture.hpp"

namespace ks::game {
namespace {

using namespace spellfix;
namespace sai = spells::ai;

constexpr std::uint16_t kChooser = 1;
constexpr std::uint16_t kFoe = 2;

// A unit caster of party 1 and an enemy of party 2 two cells away, in its aggro slots.
World choice_world() {
    World w = open_world(32);
    FigureRecord& c = put(w, kChooser, 1, Cell{10, 10}, 100, 200);
    c.unit = 77;
    c.aggro[0] = AggroEntry{kFoe, 10, 10};
    put(w, kFoe, 2, Cell{12, 10});
    return w;
}

SpellRecord& hostile_spell(World& w, std::uint16_t id, std::uint16_t line) {
    SpellRecord& r = add_spell(w, id, line, 5);
    r.faction = 1;
    r.range_max = 6;
    r.mana_usage = 5;
    return r;
}

TEST(SpellChoice, AvatarGateTakesNoDraw) {
    World w = choice_world();
    w.figure(kChooser)->kind = 10;
    hostile_spell(w, 40, 1);
    w.set_figure_spell_list(kChooser, {40});
    const GameRng before = w.rng;
    EXPECT_EQ(sai::choose_spell(w, kChooser, kFoe).kind, 2);
    EXPECT_EQ(w.rng, before);
    w.auto_attack.avatar = 2;
    EXPECT_EQ(sai::choose_spell(w, kChooser, kFoe).kind, 0);
    EXPECT_NE(w.rng, before);
}

TEST(SpellChoice, OnlyTheFirstFifteenSpellsCount) {
    World w = choice_world();
    std::vector<std::uint16_t> list;
    for (std::uint16_t i = 0; i < 15; ++i) list.push_back(static_cast<std::uint16_t>(900 + i));  // unknown
    list.push_back(40);
    hostile_spell(w, 40, 1);
    w.set_figure_spell_list(kChooser, list);
    EXPECT_EQ(sai::choose_spell(w, kChooser, kFoe).kind, 2);
    list.erase(list.begin());
    w.set_figure_spell_list(kChooser, list);
    const sai::AiSpellChoice c = sai::choose_spell(w, kChooser, kFoe);
    EXPECT_EQ(c.kind, 0);
    EXPECT_EQ(c.spell, 40);
    EXPECT_EQ(c.target, kFoe);
}

TEST(SpellChoice, ProtectionFactor) {
    auto score_with = [](std::vector<std::uint16_t> lines) {
        World w = choice_world();
        hostile_spell(w, 40, 1);
        w.set_figure_spell_list(kChooser, {40});
        std::uint16_t id = 60;
        for (std::uint16_t line : lines) {
            add_spell(w, id, line, 5);
            w.start_spell(id++, SpellTarget::of_figure(kFoe), SpellTarget::of_figure(kFoe));
        }
        return sai::choose_spell(w, kChooser, kFoe).score;
    };
    const std::uint64_t plain = score_with({});
    ASSERT_GT(plain, 0u);
    EXPECT_EQ(score_with({21, 12}), plain);  // the last matching row (125) wins
    EXPECT_EQ(score_with({12, 21}), plain);  // rows are tested in table order, not carrying order
    EXPECT_EQ(score_with({6}), plain * 2);
}

TEST(SpellChoice, LineWeights) {
    World w = choice_world();
    SpellRecord heal = add_spell(w, 50, 2, 5);
    heal.faction = 2;
    FigureRecord& ally = put(w, 3, 1, Cell{11, 11});
    ally.stat(StatKind::Life).spent = 95;  // 5 %
    EXPECT_EQ(sai::line_weight(w, kChooser, heal, 3), std::optional<std::uint64_t>(2));
    ally.stat(StatKind::Life).spent = 50;
    EXPECT_EQ(sai::line_weight(w, kChooser, heal, 3), std::optional<std::uint64_t>(1));
    ally.stat(StatKind::Life).spent = 0;
    EXPECT_FALSE(sai::line_weight(w, kChooser, heal, 3).has_value());  // nothing to heal

    const SpellRecord bolt = hostile_spell(w, 51, 3);
    w.figure(kFoe)->level = 12;
    EXPECT_EQ(sai::line_weight(w, kChooser, bolt, kFoe), std::optional<std::uint64_t>(6));
    w.figure(kFoe)->level = 0;
    EXPECT_EQ(sai::line_weight(w, kChooser, bolt, kFoe), std::optional<std::uint64_t>(2));
}

TEST(SpellChoice, AreaTestOfHealingLines) {
    struct Row {
        std::uint16_t wounds;
        bool yes;
    };
    for (const Row row : {Row{4, false}, Row{5, true}}) {
        World w = choice_world();
        SpellRecord group = add_spell(w, 52, 43, 5);
        group.faction = 2;
        put(w, 3, 1, Cell{11, 11}).stat(StatKind::Life).spent = row.wounds;
        EXPECT_EQ(sai::area_spell_target(w, kChooser, group).has_value(), row.yes) << row.wounds;
    }
    World w = choice_world();
    EXPECT_FALSE(sai::area_spell_target(w, 99, SpellRecord{}).has_value());
}

TEST(SpellChoice, CastOrderFollowsTheChoice) {
    World w = choice_world();
    hostile_spell(w, 40, 1);
    w.set_figure_spell_list(kChooser, {40});
    w.set_spell_trace(true);
    EXPECT_TRUE(w.ai_cast_at(kChooser, kFoe));
    EXPECT_EQ(w.figure(kChooser)->order.job, 125);
    EXPECT_EQ(w.figure(kChooser)->order.job_target.index, kFoe);
    EXPECT_EQ(w.spell_table.notes.size(), 1u);
    World none = choice_world();
    EXPECT_FALSE(none.ai_cast_at(kChooser, kFoe));
}

}  // namespace
}  // namespace ks::game

namespace ks::game {
namespace {

// Two equal worlds of computer casters that choose spells every tick and take the same command
// batches end with equal digests in every section.
World lockstep_world(std::uint16_t casters) {
    World w = spellfix::open_world(64);
    for (std::uint16_t s = 1; s <= 4; ++s) {
        SpellRecord& r = spellfix::add_spell(w, s, static_cast<std::uint16_t>(s == 1 ? 2 : s * 3), 5);
        r.faction = static_cast<std::uint8_t>(s == 1 ? 2 : 1);
        r.range_max = 8;
        r.cast_time = 600;
        r.recast_time = 1500;
        r.mana_usage = 5;
        r.params[0] = 15;
    }
    for (std::uint16_t id = 1; id <= casters; ++id) {
        FigureRecord& f = spellfix::put(w, id, static_cast<std::uint16_t>(1 + id % 3),
                                        Cell{static_cast<std::uint16_t>(2 + (id * 7) % 60),
                                             static_cast<std::uint16_t>(2 + (id * 11) % 60)},
                                        200, 300);
        f.unit = 9;
        f.job = 42;
        f.melee_reach = Span16{1, 1};
        f.stat(StatKind::Life).spent = static_cast<std::uint16_t>(id % 150);
        f.aggro[0] = AggroEntry{static_cast<std::uint16_t>(id % casters + 1), 5, 5};
        w.set_figure_spell_list(id, {1, 2, 3, 4});
    }
    return w;
}

TEST(SpellChoiceLockstep, EqualWorldsStayEqual) {
    constexpr std::uint16_t kCasters = 120;
    World a = lockstep_world(kCasters);
    World b = lockstep_world(kCasters);
    RoutePlanner planner;
    for (std::uint64_t t = 0; t < 200; ++t) {
        for (World* w : {&a, &b}) {
            const auto id = static_cast<std::uint16_t>(1 + t % kCasters);
            w->command_batch.emplace_back(
                PlayerCommand{CommandIssuer::of_party(static_cast<std::uint16_t>(1 + id % 3)),
                              cmd::Walk{id, Cell{static_cast<std::uint16_t>(t % 60), 30}, false}},
                t);
            for (std::uint16_t c = 1; c <= kCasters; ++c) {
                const FigureRecord* f = w->figure(c);
                if (f != nullptr && f->job == 42) w->ai_cast_at(c, f->aggro[0].figure);
            }
            w->step(planner);
        }
    }
    const WorldDigest da = a.digest();
    EXPECT_EQ(da, b.digest());
    EXPECT_GT(spellfix::count_of<combat::ManaPaid>(a), 0u);
}

}  // namespace
}  // namespace ks::game
