// The stat rules of a figure: effective values, maximum life and mana, attack values and
// equipping.
#include <gtest/gtest.h>

#include "figure_fixture.hpp"

namespace ks::game {
namespace {

const FigureTables& tables() {
    static const FigureTables t = FigureTables::build(fixture::figure_data());
    return t;
}

FigureRecord figure(std::uint8_t level, std::int16_t stamina, std::int16_t wisdom = 0,
                    std::uint8_t kind = 11) {
    FigureRecord f;
    f.level = level;
    f.kind = kind;
    f.stat(StatKind::Stamina).base = stamina;
    f.stat(StatKind::Wisdom).base = wisdom;
    return f;
}

TEST(FigureStats, EffectiveValue) {
    struct Case {
        std::int16_t base, bonus;
        std::int8_t percent;
        std::uint16_t want;
    };
    for (const Case& c : {Case{50, 10, 20, 72}, Case{10, -20, 0, 0}, Case{0, 0, 0, 0}, Case{-5, 5, 50, 0}}) {
        const FigureStat s{c.base, c.bonus, 0, c.percent};
        EXPECT_EQ(s.effective(), c.want) << c.base << " " << c.bonus;
    }
}

TEST(FigureStats, MaximumLifeByTheShortAndLongRules) {
    struct Case {
        std::uint8_t level;
        std::int16_t stamina;
        bool long_rule;
        std::int16_t want;
    };
    const Case cases[] = {
        {50, 60, true, 1836},  {50, 60, false, 1800}, {31, 50, true, 1000},
        {31, 50, false, 1000}, {10, 60, true, 120},  // level 30 or below: the short formula even with the
                                                     // long rule on
        {11, 60, true, 0},                           // no level-factor row
        {11, 60, false, 0},
    };
    for (const Case& c : cases) {
        FigureRecord f = figure(c.level, c.stamina, 40);
        tables().update_max_health_mana(f, c.long_rule);
        EXPECT_EQ(f.stat(StatKind::Life).base, c.want) << int{c.level} << " long " << c.long_rule;
    }
    // Mana: effective Wisdom x ManaFactor / 100; spent amounts are not touched.
    FigureRecord f = figure(10, 60, 41);
    f.stat(StatKind::Life).spent = 9;
    tables().update_max_health_mana(f, true);
    EXPECT_EQ(f.stat(StatKind::Mana).base, 61);
    EXPECT_EQ(f.stat(StatKind::Life).spent, 9);
    f.level = 11;
    tables().update_max_health_mana(f, false);
    EXPECT_EQ(f.stat(StatKind::Mana).base, 0);
}

TEST(FigureStats, LongRuleNeitherWrapsAroundNorOverflows) {
    // In unsigned 32-bit steps a health factor below 1390 wraps around: level 40, factor
    // 1200 and Stamina 50 came out as -7413 (a figure without life). Signed: 637.
    EXPECT_EQ(long_rule_life(40, 1200, 50), 637);
    EXPECT_EQ(long_rule_life(31, 100, 25), 40);
    // Results beyond the base field are clamped to it.
    EXPECT_EQ(long_rule_life(50, 65535, 32767), 32767);
    EXPECT_EQ(long_rule_life(255, 0, 32767), -32768);
    // The examples through the rule itself.
    EXPECT_EQ(long_rule_life(50, 3000, 60), 1836);
    EXPECT_EQ(long_rule_life(31, 2000, 50), 1000);
}

TEST(FigureStats, ShortRuleClampsToTheBaseField) {
    FigureRecord f = figure(50, 2000);  // 2000 x 3000 / 100 = 60000
    tables().update_max_health_mana(f, false);
    EXPECT_EQ(f.stat(StatKind::Life).base, 32767);
}

TEST(FigureStats, EquippingKeepsTheDamageTakenInProportion) {
    struct Case {
        std::uint16_t item;  // 109: Stamina -50; 104: Stamina +20
        std::int16_t stamina;
        std::uint16_t spent;
        std::uint16_t want;
    };
    const Case cases[] = {
        {109, 100, 33, 17},   // max 100 -> 50: 16.5 goes up
        {104, 100, 50, 60},   // max 100 -> 120
        {109, 100, 150, 50},  // never above the new maximum
        {104, 0, 7, 7},       // an old maximum of 0 leaves it unchanged
        {109, 40, 10, 0},     // base + bonus below 1: nothing taken
    };
    for (const Case& c : cases) {
        FigureRecord f = figure(1, c.stamina);
        tables().update_max_health_mana(f, true);
        f.stat(StatKind::Life).spent = c.spent;
        EXPECT_EQ(tables().equip_item(f, 2, c.item), 0);
        EXPECT_EQ(f.stat(StatKind::Life).spent, c.want) << c.item << " " << c.spent;
    }
}

TEST(FigureStats, EquippingSwapsModifiersAndKeepsManaInProportion) {
    FigureRecord f = figure(10, 50, 40);  // life 100, mana 60
    tables().update_max_health_mana(f, true);
    f.stat(StatKind::Mana).spent = 30;
    EXPECT_EQ(tables().equip_item(f, 5, 104), 0);  // Stamina +20, Wisdom +10
    EXPECT_EQ(f.stat(StatKind::Stamina).bonus, 20);
    EXPECT_EQ(f.stat(StatKind::Mana).base, 75);
    EXPECT_EQ(f.stat(StatKind::Mana).spent, 38);  // 37.5 goes up

    EXPECT_EQ(tables().equip_item(f, 5, 109), 104);  // the ring's modifiers leave, the shirt's come
    EXPECT_EQ(f.stat(StatKind::Stamina).bonus, -50);
    EXPECT_EQ(f.stat(StatKind::AC).bonus, 3);
    EXPECT_EQ(f.stat(StatKind::Wisdom).bonus, 0);
    EXPECT_EQ(f.equipment[5], 109);

    EXPECT_EQ(tables().unequip_item(f, 5), 109);
    EXPECT_EQ(f.equipment[5], 0);
    EXPECT_EQ(f.stat(StatKind::Stamina).bonus, 0);
    EXPECT_EQ(f.stat(StatKind::AC).bonus, 0);
    EXPECT_EQ(tables().unequip_item(f, 5), 0);  // already empty
}

TEST(FigureStats, ModifierSumsSaturate) {
    FigureRecord f = figure(1, 100);
    tables().equip_item(f, 4, 110);  // +32000
    tables().equip_item(f, 5, 110);
    EXPECT_EQ(f.stat(StatKind::Stamina).bonus, 32767);
    tables().unequip_item(f, 5);
    EXPECT_EQ(f.stat(StatKind::Stamina).bonus, 767);

    FigureRecord g = figure(1, 100);
    tables().equip_item(g, 4, 111);  // -32768
    EXPECT_EQ(g.stat(StatKind::Stamina).bonus, -32768);
    tables().unequip_item(g, 4);  // taken off as +32767
    EXPECT_EQ(g.stat(StatKind::Stamina).bonus, -1);
}

TEST(FigureStats, SlotAboveFifteenChangesNoSlotButRecomputes) {
    FigureRecord f = figure(1, 80, 0, 10);
    f.equipment = {0, 0, 0, 0, 104, 105, 106};  // three of set 1, added by hand
    f.stat(StatKind::Life).base = 200;
    f.stat(StatKind::Life).spent = 100;
    const auto before = f.equipment;
    EXPECT_EQ(tables().equip_item(f, 16, 100), 0);
    EXPECT_EQ(f.equipment, before);
    EXPECT_EQ(f.combat_trait, 2);                 // set effect computed again
    EXPECT_EQ(f.stat(StatKind::Life).base, 80);   // maximum computed again
    EXPECT_EQ(f.stat(StatKind::Life).spent, 40);  // spent kept in proportion
    EXPECT_EQ(main_weapon(f), kUnarmedWeapon);    // attack values computed again
}

TEST(FigureStats, MainWeaponFromSlotOne) {
    struct Case {
        std::uint8_t kind;
        std::uint8_t level;
        bool scaling;
        std::uint16_t item;
        WeaponValues want;
    };
    const WeaponValues sword{10, 20, 1, 2, 110, 5, 3};
    const Case cases[] = {
        {11, 1, false, 0, {}},                          // empty slot, ordinary figure
        {10, 1, false, 0, kUnarmedWeapon},              // empty slot, lead figure
        {9, 1, false, 109, kUnarmedWeapon},             // not a weapon
        {11, 1, false, 100, sword},                     //
        {11, 10, true, 100, {5, 10, 1, 2, 110, 5, 3}},  // WeaponFactor 50
        {11, 10, false, 100, sword},                    // without level scaling
        {11, 20, true, 100, {}},                        // WeaponFactor 0: as if unarmed
        {10, 20, true, 100, kUnarmedWeapon},
        {11, 11, true, 100, {}},  // no level row: factor 0
    };
    for (const Case& c : cases) {
        FigureRecord f = figure(c.level, 10, 0, c.kind);
        f.equipment[1] = c.item;
        tables().recompute_stats(f, c.scaling);
        EXPECT_EQ(main_weapon(f), c.want) << int{c.kind} << " " << int{c.level} << " " << c.item;
    }
}

TEST(FigureStats, SecondWeaponFromSlotThree) {
    struct Case {
        std::uint8_t level;
        std::uint16_t item;
        std::uint8_t type12, type7;
        WeaponValues want;
    };
    const Case cases[] = {
        {1, 101, 1, 0, {6, 12, 3, 9, 90, 7, 4}},  // ItemType2 12
        {1, 102, 0, 0, {}},                       // the same weapon with ItemType2 5
        {1, 103, 0, 1, {8, 8, 2, 5, 100, 8, 1}},  // ItemType2 7
        {1, 108, 0, 0, {}},                       // ItemType2 12 without a weapon row
        {1, 0, 0, 0, {}},
        {20, 101, 1, 0, {0, 0, 3, 9, 90, 7, 4}},  // WeaponFactor 0 keeps the rest
        {10, 101, 1, 0, {3, 6, 3, 9, 90, 7, 4}},
    };
    for (const Case& c : cases) {
        FigureRecord f = figure(c.level, 10);
        f.equipment[3] = c.item;
        f.ranged_weapon = f.thrown_weapon = 1;
        set_second_weapon(f, {9, 9, 9, 9, 9, 9, 9});
        tables().recompute_stats_scaled(f);
        EXPECT_EQ(second_weapon(f), c.want) << c.item;
        EXPECT_EQ(f.ranged_weapon, c.type12) << c.item;
        EXPECT_EQ(f.thrown_weapon, c.type7) << c.item;
    }
}

}  // namespace
}  // namespace ks::game
