// Aggro slots, hit chance, attack value and the spell cost of a caster.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "ks/game/data/spells.hpp"
#include "ks/game/orders/combat.hpp"
#include "ks/game/world/rules.hpp"

namespace ks::game {
namespace {

FigureRecord fighter(std::int16_t dex, std::int16_t agi, std::uint8_t level) {
    FigureRecord f;
    f.owner = 1;
    f.level = level;
    f.stat(StatKind::Dexterity).base = dex;
    f.stat(StatKind::Agility).base = agi;
    f.stat(StatKind::Life).base = 200;
    return f;
}

TEST(Aggro, NoteFillsAddsAndReplacesTheWeakest) {
    FigureRecord f;
    figure::note_aggro(f, 7, 65000, 10, true);  // empty slot: written as passed
    figure::note_aggro(f, 7, 1000, 65535, true);
    EXPECT_EQ(f.aggro[0], (AggroEntry{7, 65535, 65535}));
    figure::note_aggro(f, 7, 3, 4, false);
    EXPECT_EQ(f.aggro[0], (AggroEntry{7, 3, 4}));

    // Ten slots: amounts 5, 5, 7, ... ; slot 0 and 1 are the weakest, slot 0 first.
    FigureRecord g;
    for (std::uint16_t i = 0; i < 10; ++i)
        g.aggro[i] = AggroEntry{static_cast<std::uint16_t>(100 + i), 50,
                                static_cast<std::uint16_t>(i < 2 ? 5 : 7 + i)};
    figure::note_aggro(g, 300, 50, 5, false);  // equal amount and aggro: dropped
    EXPECT_EQ(g.aggro[0].figure, 100);
    figure::note_aggro(g, 300, 51, 5, false);  // same amount, higher aggro: replaces slot 0
    EXPECT_EQ(g.aggro[0], (AggroEntry{300, 51, 5}));
    EXPECT_EQ(g.aggro[1].figure, 101);
    EXPECT_EQ(figure::aggro_of(g, 300), 51);
    EXPECT_EQ(figure::aggro_of(g, 0), 0);
    EXPECT_EQ(figure::aggro_of(g, 999), 0);
}

TEST(Aggro, ProvokeByHit) {
    Tuning tuning;                        // engaged 10000, provoked 12000
    FigureRecord f = fighter(10, 10, 1);  // maximum life 200
    figure::provoke_by_hit(f, 1, 1, 50, tuning);
    EXPECT_EQ(f.aggro[0].figure, 0);  // oneself: nothing
    EXPECT_EQ(f.state_flags & figure::kHasAggro, 0u);

    figure::provoke_by_hit(f, 1, 9, 500, tuning);  // above maximum life: exactly 10,000
    EXPECT_EQ(f.aggro[0], (AggroEntry{9, 12000, 100 + 10000}));
    EXPECT_NE(f.state_flags & figure::kHasAggro, 0u);

    // Already engaged: the aggro stays, only the share (50 of 200 = 2,500) is added.
    f.aggro[0].aggro = 10000;
    figure::provoke_by_hit(f, 1, 9, 50, tuning);
    EXPECT_EQ(f.aggro[0], (AggroEntry{9, 10000, 10100 + 2500}));

    // engaged_aggro 0: never provoked, the attacker enters with aggro 0.
    Tuning calm;
    calm.engaged_aggro = 0;
    FigureRecord g = fighter(10, 10, 1);
    figure::provoke_by_hit(g, 1, 4, 20, calm);
    EXPECT_EQ(g.aggro[0], (AggroEntry{4, 0, 1000}));

    // A figure without life counts its maximum as 1.
    FigureRecord h;
    figure::provoke_by_hit(h, 1, 4, 3, calm);
    EXPECT_EQ(h.aggro[0], (AggroEntry{4, 0, 10000}));

    FigureRecord p;
    figure::provoke(p, 1, 6, 12000, tuning);
    EXPECT_EQ(p.aggro[0], (AggroEntry{6, 12000, 100}));
    figure::provoke(p, 1, 6, 10000, tuning);
    EXPECT_EQ(p.aggro[0], (AggroEntry{6, 10000, 0}));
}

TEST(Combat, HitChance) {
    struct Row {
        std::int16_t dex, agi;
        std::uint8_t level_a, level_t, race;
        figure::HitConditions c;
        std::uint16_t want;
    };
    const std::vector<Row> rows = {
        {10, 10, 5, 5, 0, {}, 60},        // equal: the base
        {10, 10, 20, 10, 0, {}, 70},      // level 20 against 10
        {10, 10, 10, 20, 0, {}, 50},      // level 10 against 20
        {10, 10, 0, 1, 0, {}, 60},        // level 0 counts as 1
        {60, 0, 5, 5, 0, {}, 100},        // no agility: ratio 60,000
        {0, 10, 5, 5, 0, {}, 24},         // ratio 0: 40 % of the chance
        {10, 10, 5, 5, 1, {0}, 42},       // race 1 at night keeps 70 %
        {10, 10, 5, 5, 1, {128}, 51},     // and 85 % at light 128
        {10, 10, 5, 5, 0, {256, 1}, 90},  // GameMode 1, owned attacker
    };
    for (const Row& r : rows) {
        FigureRecord a = fighter(r.dex, 10, r.level_a);
        a.race = r.race;
        const FigureRecord t = fighter(10, r.agi, r.level_t);
        EXPECT_EQ(figure::hit_chance(a, t, r.c), r.want) << r.dex << " " << r.agi << " " << int{r.level_a};
    }
    // Bit 0x20 in fog halves.
    FigureRecord a = fighter(10, 10, 5);
    a.state_flags |= 0x20;
    EXPECT_EQ(figure::hit_chance(a, fighter(10, 10, 5), {256, 0, true, false}), 30);
    // GameMode 1 with an ownerless attacker: only a charmed one with a master gets 90.
    a = fighter(10, 10, 5);
    a.owner = 0;
    EXPECT_EQ(figure::hit_chance(a, fighter(10, 10, 5), {256, 1, false, true}), 60);
    a.master = 3;
    EXPECT_EQ(figure::hit_chance(a, fighter(10, 10, 5), {256, 1, false, true}), 90);
}

TEST(Combat, AttackValue) {
    FigureRecord a;
    a.owner = 1;
    a.level = 1;
    a.stat(StatKind::Strength).base = 10;
    FigureRecord t;
    // o = 10 * 10 * 30000 / 100 = 30,000; all blunt at 100 %: v = 3,000; 3000 * 20 / 10000 = 6.
    EXPECT_EQ(figure::attack_value(a, t, 20, figure::AttackSplit::from_word(6579200), false), 6);
    // Armour 100 halves it; the strong flag scales by 39/30.
    t.stat(StatKind::AC).base = 100;
    EXPECT_EQ(figure::attack_value(a, t, 20, {}, false), 3);
    EXPECT_EQ(figure::attack_value(a, t, 20, {}, true), 4);  // 1950 * 20 = 39,000 -> 3.9 -> 4
    // Slash share 50 with slash factor 200: r = 7,500; v = (7500 + 15000 + 5) / 10 = 2,250.
    EXPECT_EQ(figure::attack_value(a, t, 100, {50, 100, 200}, false), 23);
    // Saturation instead of a wrapped value.
    a.stat(StatKind::Strength).base = 30000;
    a.level = 255;
    EXPECT_EQ(figure::attack_value(a, FigureRecord{}, 65535, {}, true), 65535);
    // Strength 0 deals 0; a removed attacker deals the base itself.
    a.stat(StatKind::Strength).base = 0;
    EXPECT_EQ(figure::attack_value(a, t, 500, {}, false), 0);
    a.owner = kRemovedOwner;
    EXPECT_EQ(figure::attack_value(a, t, 500, {}, false), 500);
}

TEST(Combat, SpellCost) {
    SpellTables tables;
    tables.lines[1] = SpellLineRecord{1, 0x04};
    tables.lines[2] = SpellLineRecord{2, 0x00};
    auto spell = [](std::uint16_t line, std::uint16_t mana) {
        SpellRecord s;
        s.line = line;
        s.mana_usage = mana;
        return s;
    };
    struct Row {
        std::uint16_t line, mana, unit;
        std::uint8_t set;
        std::uint32_t flags, want;
    };
    const std::vector<Row> rows = {
        {1, 100, 0, 7, 0, 67},   {2, 100, 0, 6, 0, 80},
        {1, 100, 0, 6, 0, 100},  {1, 100, 546, 7, 0x08000000, 42},
        {1, 100, 546, 7, 0, 67}, {1, 0, 0, 0, 0, 1},
        {1, 1, 0, 0, 0, 1},      {2, 3, 0, 6, 0, 3},
        {99, 100, 0, 6, 0, 80},  // unknown line: flag clear
    };
    for (const Row& r : rows) {
        FigureRecord caster;
        caster.unit = r.unit;
        caster.combat_trait = r.set;
        caster.state_flags = r.flags;
        EXPECT_EQ(tables.cost_for(caster, spell(r.line, r.mana)), r.want) << r.line << " " << r.mana;
    }
}

}  // namespace
}  // namespace ks::game
