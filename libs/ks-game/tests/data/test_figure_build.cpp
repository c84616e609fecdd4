// Figure records built from units and characters, and the world's rune lookups.
#include <gtest/gtest.h>

#include <memory>

#include "figure_fixture.hpp"
#include "ks/game/data/rune_tables.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {
namespace {

const FigureTables& tables() {
    static const FigureTables t = FigureTables::build(fixture::figure_data());
    return t;
}

FigureStat& at(FigureRecord& f, StatKind k) {
    return f.stat(k);
}

TEST(FigureBuild, UnitFigureFromTheUnitTable) {
    const auto built = tables().figure_from_unit(1, 7, 9, 3, 55);
    ASSERT_TRUE(built.has_value());

    FigureRecord want;
    want.cell = {7, 9};
    want.second_cell = {7, 9};
    want.owner = 3;
    want.npc = 55;
    want.unit = 1;
    want.race = 2;
    want.level = 10;
    want.head = 44;
    want.scaling = 120;
    want.kind = 11;
    want.state_flags = 0x1 | 0x800 | 0x1000000;  // race flag bit 0, unit flag bits 0 and 1
    at(want, StatKind::AC) = {12, 3, 0, 0};      // ACBase, the shirt's +3
    at(want, StatKind::Agility).base = 11;
    at(want, StatKind::Stamina) = {60, -50, 0, 0};  // the shirt's -50
    at(want, StatKind::Wisdom).base = 30;
    at(want, StatKind::Strength) = {25, 5, 0, 0};  // the sword's +5
    at(want, StatKind::CastSpeed).base = 100;
    at(want, StatKind::Life).base = 20;  // effective Stamina 10 x 200 / 100
    at(want, StatKind::Mana).base = 45;  // Wisdom 30 x 150 / 100
    want.equipment[1] = 100;
    want.equipment[2] = 109;
    want.equipment[3] = 101;                          // the slot-20 row is skipped
    set_main_weapon(want, {5, 10, 1, 2, 110, 5, 3});  // WeaponFactor 50
    set_second_weapon(want, {3, 6, 3, 9, 90, 7, 4});
    want.ranged_weapon = 1;
    EXPECT_EQ(*built, want);
}

TEST(FigureBuild, WhichUnitsBuild) {
    EXPECT_EQ(tables().figure_from_unit(5, 0, 0, 1, 0)->kind, 17);       // a merchant unit
    EXPECT_EQ(tables().figure_from_unit(3, 0, 0, 1, 0), std::nullopt);   // no creature
    EXPECT_EQ(tables().figure_from_unit(2, 0, 0, 1, 0), std::nullopt);   // no unit record
    EXPECT_EQ(tables().figure_from_unit(77, 0, 0, 1, 0), std::nullopt);  // no unit row
    EXPECT_TRUE(tables().unit_has_creature(1));
    EXPECT_FALSE(tables().unit_has_creature(3));
    EXPECT_FALSE(tables().unit_has_creature(77));
    EXPECT_FALSE(FigureTables{}.figure_from_unit(1, 0, 0, 1, 0).has_value());
}

TEST(FigureBuild, UnitsUseTheShortRuleAndHeroesTheLongOne) {
    EXPECT_EQ(tables().figure_from_unit(6, 0, 0, 1, 0)->stat(StatKind::Life).base, 1800);
    CharacterRecord c;
    c.level = 40;
    c.attributes = {25, 25, 25, 25, 60, 25, 25};
    const FigureRecord hero = tables().figure_from_template(c, {}, 0, 0);
    EXPECT_EQ(hero.stat(StatKind::Life).base, 1783);
    EXPECT_EQ(hero.stat(StatKind::Life).spent, 0);
}

TEST(FigureBuild, HeroFromACharacter) {
    CharacterRecord c;
    c.level = 0;
    c.head = 9;
    c.female = 1;
    c.attributes = {11, 12, 13, 14, 15, 16, 17};
    const std::vector<EquipEntry> equipment = {{1, 104}, {16, 100}, {4, 112}};
    const FigureRecord hero = tables().figure_from_template(c, equipment, 4, 5);

    FigureRecord want;
    want.cell = {4, 5};
    want.second_cell = {4, 5};
    want.owner = 1;
    want.level = 1;
    want.state_flags = 0x800;
    want.head = 9;
    want.scaling = 100;
    want.kind = 10;
    const StatKind attrs[] = {StatKind::Agility,      StatKind::Charisma, StatKind::Dexterity,
                              StatKind::Intelligence, StatKind::Stamina,  StatKind::Strength,
                              StatKind::Wisdom};
    for (std::size_t i = 0; i < 7; ++i) at(want, attrs[i]).base = static_cast<std::int16_t>(11 + i);
    for (StatKind k :
         {StatKind::ResistFire, StatKind::ResistIce, StatKind::ResistMindMagic, StatKind::ResistBlackMagic})
        at(want, k).base = 30;
    for (StatKind k : {StatKind::WalkSpeed, StatKind::FightSpeed, StatKind::CastSpeed})
        at(want, k).base = 100;
    at(want, StatKind::Stamina).bonus = 20;  // the ring in slot 1
    at(want, StatKind::Wisdom).bonus = 10;
    at(want, StatKind::Life).base = 35;
    at(want, StatKind::Mana).base = 27;
    want.equipment[1] = 104;
    want.equipment[4] = 112;                // an item without stats only occupies its slot
    set_main_weapon(want, kUnarmedWeapon);  // slot 1 holds no weapon
    EXPECT_EQ(hero, want);
}

TEST(FigureBuild, HeroWeaponsAreNotScaledByLevel) {
    CharacterRecord c;
    c.level = 10;  // WeaponFactor 50
    const std::vector<EquipEntry> equipment = {{1, 100}, {3, 103}};
    const FigureRecord hero = tables().figure_from_template(c, equipment, 0, 0);
    EXPECT_EQ(main_weapon(hero), (WeaponValues{10, 20, 1, 2, 110, 5, 3}));
    EXPECT_EQ(second_weapon(hero), (WeaponValues{8, 8, 2, 5, 100, 8, 1}));
    EXPECT_EQ(hero.thrown_weapon, 1);
    EXPECT_EQ(hero.ranged_weapon, 0);
}

TEST(FigureBuild, SetEffectOfTheEquipment) {
    CharacterRecord c;
    const std::vector<EquipEntry> equipment = {{4, 104}, {5, 105}, {6, 106}};
    EXPECT_EQ(tables().figure_from_template(c, equipment, 0, 0).combat_trait, 2);
    EXPECT_EQ(tables().figure_from_template(c, std::span(equipment).first(2), 0, 0).combat_trait, 0);
}

TEST(FigureBuild, BareUnitKeepsWhatTheRecordHeld) {
    FigureRecord f;
    f.level = 10;
    f.stat(StatKind::Stamina).base = 50;
    f.stat(StatKind::Wisdom).base = 40;
    tables().equip_item(f, 2, 109);  // Stamina -50, AC +3
    const FigureRecord before = f;

    EXPECT_FALSE(tables().apply_bare_unit(f, 1));  // has a creature
    EXPECT_FALSE(tables().apply_bare_unit(f, 2));  // no unit record
    EXPECT_EQ(f, before);

    ASSERT_TRUE(tables().apply_bare_unit(f, 3));
    EXPECT_EQ(f.unit, 3);
    EXPECT_EQ(f.stat(StatKind::AC).base, 4);
    EXPECT_EQ(f.stat(StatKind::AC).bonus, 3);
    EXPECT_EQ(f.equipment[2], 109);  // earlier equipment and its modifiers stay
    EXPECT_EQ(f.equipment[5], 104);
    EXPECT_EQ(f.stat(StatKind::Stamina).bonus, -30);
    EXPECT_EQ(f.stat(StatKind::Life).base, 40);  // (50 - 30) x 200 / 100
    EXPECT_EQ(f.stat(StatKind::Mana).base, 75);  // (40 + 10) x 150 / 100
}

TEST(WorldRunes, LookupsReadTheSixHeroSlots) {
    auto runes = std::make_shared<HeroRuneTables>();
    for (std::uint16_t item = 10; item <= 15; ++item)
        runes->rune_items[item] = {"", item, 5, 2, static_cast<std::uint8_t>(item - 10)};
    runes->rune_items[16] = {"", 16, 5, 2, 9};
    World w = World::create(MapGrid::new_square(8), JobTable{});
    w.rune_boards[2].heroes = {11, 12, 13, 14, 15, 16};

    // Without the rune tables: no rune is known, the board's slots are all taken.
    EXPECT_EQ(w.rune_of_kind(2, 9), std::nullopt);
    EXPECT_EQ(w.rune_slot_for_kind(2, 9), (RuneSlot{false, 5}));

    w.rune_tables = runes;
    EXPECT_EQ(w.rune_of_kind(2, 9), 16);  // the sixth slot
    EXPECT_EQ(w.rune_of_kind(2, 2), 12);
    EXPECT_EQ(w.rune_of_kind(2, 8), std::nullopt);
    EXPECT_EQ(w.rune_of_kind(3, 2), std::nullopt);  // no board
    EXPECT_EQ(w.rune_slot_for_kind(2, 9), (RuneSlot{true, 5}));
    EXPECT_EQ(w.rune_slot_for_kind(2, 3), (RuneSlot{true, 1}));
    EXPECT_EQ(w.rune_slot_for_kind(3, 9), (RuneSlot{true, 0}));

    w.rune_boards[2].heroes[5] = 0;
    EXPECT_EQ(w.rune_slot_for_kind(2, 8), (RuneSlot{true, 5}));
}

}  // namespace
}  // namespace ks::game
