#include <gtest/gtest.h>

#include "ks/game/data/game_tables.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/game_data.hpp"

namespace ks::game {
namespace {

using testsupport::ByteVec;
using testsupport::ByteWriter;
using K = GameColumnKind;

// A table in memory with a layout of the test's own; rows are laid out by ByteWriter.
GameTable make_table(std::uint16_t id, const std::vector<ColumnDef>& columns, std::vector<ByteVec> rows) {
    GameTable t;
    t.id = id;
    t.columns = std::make_shared<const GameColumnIndex>(GameColumnIndex::build(packed(columns)));
    for (std::size_t i = 0; i < rows.size(); ++i) t.rows.emplace_back(i, std::move(rows[i]), t.columns);
    return t;
}

// items: ItemID u16, ItemType1 u8, ItemType2 u8, Flags u8, SetID u8, prices u32 u32, UnitID, BuildingID.
ByteVec item(std::uint16_t id, std::uint8_t t1, std::uint8_t t2, std::uint8_t flags = 0, std::uint8_t set = 0,
             std::uint16_t unit = 0, std::uint16_t building = 0) {
    ByteWriter w;
    w.u16(id).u8(t1).u8(t2).u8(flags).u8(set).u32(100 + id).u32(50 + id).u16(unit).u16(building);
    return w.take();
}
const std::vector<ColumnDef> kItemColumns = {{"ItemID", K::U16},
                                             {"ItemType1", K::U8},
                                             {"ItemType2", K::U8},
                                             {"Flags", K::U8},
                                             {"SetID", K::U8},
                                             {"MerchantPurchasePrice", K::U32},
                                             {"MerchantSalesPrice", K::U32},
                                             {"UnitID", K::U16},
                                             {"BuildingID", K::U16}};

ByteVec bytes3(std::uint16_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    ByteWriter w;
    w.u16(a).u8(b).u8(c).u8(d);
    return w.take();
}
ByteVec bytes2(std::uint8_t a, std::uint8_t b) {
    return {a, b};
}

GameData item_data() {
    GameData d;
    d.tables.push_back(
        make_table(2003, kItemColumns,
                   {item(1, 1, 8), item(2, 2, 10), item(3, 4, 0, 0x10), item(4, 4, 0), item(10, 4, 0, 0, 5),
                    item(11, 4, 0, 0, 5), item(12, 4, 0, 0, 6), item(13, 4, 0, 0, 6), item(14, 4, 0, 0, 6),
                    item(15, 4, 0, 0, 7), item(20, 1, 0, 1)}));
    d.tables.push_back(make_table(
        2017, {{"ItemID", K::U16}, {"SkillMajorID", K::U8}, {"SkillMinorID", K::U8}, {"SkillLevel", K::U8}},
        {bytes3(3, 1, 2, 5), bytes3(3, 0, 0, 9), bytes3(3, 4, 1, 2), bytes3(4, 1, 2, 5),
         bytes3(4, 0, 0, 9)}));
    d.tables.push_back(
        make_table(2072, {{"SetID", K::U8}, {"Effect", K::U8}}, {bytes2(5, 50), bytes2(6, 60)}));
    d.tables.push_back(make_table(2013, {{"ItemID", K::U16}, {"NewItemID", K::U16}}, {{1, 0, 2, 0}}));
    return d;
}

TEST(ItemTables, LoadReadsTheFourItemTables) {
    const ItemTables t = ItemTables::load(item_data());
    ASSERT_NE(t.item(3), nullptr);
    EXPECT_EQ(*t.item(3), (ItemRow{4, 0, 0x10, 0, 103, 53}));
    EXPECT_EQ(t.item_requirements(3).size(), 3u);
    EXPECT_EQ(t.item_requirements(3)[2], (SkillTriple{4, 1, 2}));
    EXPECT_TRUE(t.item_requirements(99).empty());
    EXPECT_EQ(t.sets.at(6), 60);
    EXPECT_EQ(t.changes.at(1), 2);
    auto pair = t.pair_of(20);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->type(), 1);
    EXPECT_TRUE(pair->stacks());
    EXPECT_EQ(t.pair_of(10)->word, 0x00040005u);
    EXPECT_EQ(t.pair_of(999), std::nullopt);
    EXPECT_TRUE(ItemTables::load(GameData{}).items.empty());
}

TEST(ItemTables, SetEffectNeedsThreeWornItemsAndTheHighestSetWins) {
    const ItemTables t = ItemTables::load(item_data());
    struct Case {
        std::array<std::uint16_t, 16> equipment;
        std::uint8_t want;
    };
    const Case cases[] = {
        {{}, 0},
        {{10, 11}, 0},       // two of set 5
        {{10, 11, 10}, 50},  // an item worn twice counts twice
        {{12, 13, 14}, 60},
        {{10, 11, 10, 12, 13, 14}, 60},  // both sets: the higher SetID is visited last
        {{15, 15, 15}, 0},               // set 7 has no row
        {{12, 13, 14, 15, 15, 15}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(take_amounts(t, c.equipment), c.want);
}

TEST(ItemTables, EquipConflicts) {
    const ItemTables t = ItemTables::load(item_data());
    std::array<std::uint16_t, 16> eq{};
    eq[3] = 4;
    EXPECT_EQ(equip_conflict(t, 1, 1, eq), 3);             // ItemType2 8 into slot 1 displaces slot 3
    EXPECT_EQ(equip_conflict(t, 1, 4, eq), std::nullopt);  // another item does not
    eq[5] = 4;
    EXPECT_EQ(equip_conflict(t, 2, 2, eq), 5);
    eq = {};
    EXPECT_EQ(equip_conflict(t, 1, 1, eq), std::nullopt);  // an empty slot displaces nothing
    eq[1] = 1;
    eq[2] = 2;
    EXPECT_EQ(equip_conflict(t, 3, 4, eq), 1);
    EXPECT_EQ(equip_conflict(t, 5, 4, eq), 2);
    EXPECT_EQ(equip_conflict(t, 4, 4, eq), std::nullopt);
}

TEST(ItemTables, RequirementRule) {
    const ItemTables t = ItemTables::load(item_data());
    const std::vector<SkillTriple> none;
    const std::vector<SkillTriple> strong = {{1, 2, 5}, {4, 1, 3}};
    const std::vector<SkillTriple> weak = {{1, 2, 4}, {4, 1, 3}};
    std::vector<SkillTriple> late(10, SkillTriple{9, 9, 9});
    late.push_back({1, 2, 5});
    late.push_back({4, 1, 2});
    // Item 3 (flag 0x10): every non-zero ability requirement; (0, 0, 9) is not tested.
    EXPECT_TRUE(list_contains_all(t, 3, 0, strong));
    EXPECT_FALSE(list_contains_all(t, 3, 99, weak));
    EXPECT_FALSE(list_contains_all(t, 3, 0, none));
    EXPECT_FALSE(list_contains_all(t, 3, 0, late));  // only the first ten entries count
    // Item 4: one met requirement is enough; (0, 0, 9) by the level.
    EXPECT_TRUE(list_contains_all(t, 4, 9, none));
    EXPECT_FALSE(list_contains_all(t, 4, 8, weak));
    EXPECT_TRUE(list_contains_all(t, 4, 0, strong));
    EXPECT_TRUE(list_contains_all(t, 99, 0, none));  // no requirements
}

TEST(ItemRules, SkillForWeapon) {
    struct Case {
        std::uint8_t type, sub, want;
    };
    const Case cases[] = {{0, 0, 0},  {1, 0, 1},  {2, 0, 16}, {3, 0, 0},   {4, 0, 8},   {5, 0, 9},
                          {6, 0, 25}, {7, 3, 25}, {8, 1, 32}, {8, 6, 37},  {8, 0, 0},   {8, 7, 0},
                          {9, 1, 26}, {9, 6, 31}, {9, 7, 0},  {10, 0, 38}, {11, 0, 38}, {12, 1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(skill_for_weapon(c.type, c.sub), c.want) << int(c.type) << "/" << int(c.sub);
    EXPECT_EQ(skill_for_weapon(ItemPair{(9u << 16) | (2u << 24), 0}), 27);
}

TEST(ItemRules, AddAmountFillsStacksThenTakesFreeNumbers) {
    std::vector<InventoryEntry> list = {{0, 7, 45, 1}, {2, 8, 1, 0}, {1, 7, 50, 0}};
    add_amount(list, 7, 60, true);
    EXPECT_EQ(list, (std::vector<InventoryEntry>{
                        {0, 7, 50, 1}, {2, 8, 1, 0}, {1, 7, 50, 0}, {3, 7, 50, 0}, {4, 7, 5, 0}}));
    std::vector<InventoryEntry> single = {{1, 5, 1, 0}};
    add_amount(single, 5, 2, false);
    EXPECT_EQ(single, (std::vector<InventoryEntry>{{1, 5, 1, 0}, {0, 5, 1, 0}, {2, 5, 1, 0}}));
    add_amount(single, 5, 0, false);
    EXPECT_EQ(single.size(), 3u);
}

// The stock rows as the game data lays them out (merchant, item, count), read through the
// retail registry: each merchant's goods in file order, whatever rows lie between them.
TEST(Merchants, StockAndUnitsByMerchantFromTheRetailLayout) {
    using namespace testsupport;
    const auto file = write_game_data(
        {{.id = 2042,
          .payload = join_rows({merchant_stock_row(4, 3001, 5), merchant_stock_row(6, 3100, 1),
                                merchant_stock_row(4, 2999, 0x1234), merchant_stock_row(4, 3001, 2)})},
         {.id = 2041, .payload = join_rows({merchant_row(4, 0x0210), merchant_row(9, 0x0300)})}});
    auto d = GameData::parse(file);
    ASSERT_TRUE(d) << d.error().to_string();
    const MerchantTable m = MerchantTable::build(*d);
    EXPECT_EQ(m.merchant_stock(4), (std::vector<MerchantStock>{{3001, 5}, {2999, 0x1234}, {3001, 2}}));
    EXPECT_EQ(m.merchant_stock(6), (std::vector<MerchantStock>{{3100, 1}}));
    EXPECT_TRUE(m.merchant_stock(5).empty());
    EXPECT_EQ(m.unit_merchants.at(0x0210), 4);
    EXPECT_TRUE(m.is_merchant(6));  // stock only
    EXPECT_TRUE(m.is_merchant(9));  // a merchants row only
    EXPECT_FALSE(m.is_merchant(5));

    const GameTables tables = GameTables::build(*d);
    EXPECT_EQ(tables.merchant_stock(4), m.merchant_stock(4));
    EXPECT_TRUE(tables.is_merchant(9));
    EXPECT_TRUE(GameTables{}.merchant_stock(4).empty());
    EXPECT_FALSE(GameTables{}.is_merchant(4));
}

TEST(SpellTables, BuildReadsSpellsLinesRacesAndItemSpells) {
    GameData d;
    ByteWriter s;
    s.u16(300).u16(12).u16(40).u32(1500).u32(9000).u16(1).u16(8).u8(2).u8(4).u8(1).u8(2).u8(3);
    for (std::uint32_t i = 0; i < 10; ++i) s.u32(1000 + i);
    std::vector<ColumnDef> cols = {{"SpellID", K::U16},      {"SpellLine", K::U16},
                                   {"ManaUsage", K::U16},    {"CastTime", K::U32},
                                   {"RecastTime", K::U32},   {"RangeMin", K::U16},
                                   {"RangeMax", K::U16},     {"Faction", K::U8, {"CastType1"}},
                                   {"TargetType", K::U8},    {"SkillMajorID1", K::U8},
                                   {"SkillMinorID1", K::U8}, {"SkillLevel1", K::U8}};
    for (int i = 0; i < 10; ++i) cols.push_back({"Params" + std::to_string(i), K::U32});
    d.tables.push_back(make_table(2002, cols, {s.take()}));
    d.tables.push_back(make_table(2054,
                                  {{"SpellLineID", K::U16},
                                   {"Flags", K::U8},
                                   {"MagicBase", K::U8},
                                   {"TextID", K::U16},
                                   {"Availability", K::U8}},
                                  {{12, 0, 0x14, 3, 0x20, 0x03, 1}}));
    d.tables.push_back(make_table(2022, {{"CreoID", K::U8}, {"Flags", K::U8}}, {bytes2(4, 0x28)}));
    d.tables.push_back(make_table(2018, {{"ItemID", K::U16}, {"SpellID", K::U16}}, {{0x10, 0x27, 44, 1}}));
    const SpellTables t = SpellTables::build(d);
    const SpellRecord* r = t.spell(300);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->line, 12);
    EXPECT_EQ(r->mana_usage, 40);
    EXPECT_EQ(r->cast_time, 1500u);
    EXPECT_EQ(r->recast_time, 9000u);
    EXPECT_EQ(r->range_max, 8);
    EXPECT_EQ(r->faction, 2);
    EXPECT_EQ(r->target_type, 4);
    EXPECT_EQ(r->skill_req[0], (SpellRequirement{1, 2, 3}));
    EXPECT_EQ(r->level(), 3);
    EXPECT_EQ(r->param(0), 1000u);
    EXPECT_EQ(r->param(9), 1009u);
    EXPECT_EQ(r->param(10), 0u);
    EXPECT_EQ(t.spell(301), nullptr);
    EXPECT_EQ(t.spell_ids(), std::vector<std::uint16_t>{300});
    ASSERT_NE(t.line(12), nullptr);
    EXPECT_EQ(*t.line(12), (SpellLineRecord{12, 0x14, 3, 0x0320, 1}));
    EXPECT_EQ(t.race_flags(4), 0x28);
    EXPECT_EQ(t.race_flags(5), 0);
    EXPECT_EQ(t.spell_of_item(0x2710), 300);
    EXPECT_EQ(t.spell_of_item(0), std::nullopt);
    EXPECT_EQ(t.known_spell_ids({12, 5, 300}), (std::vector<std::uint16_t>{12, 300}));
}

TEST(SpellRules, FixedTables) {
    for (std::uint16_t t : {148, 158, 220, 222, 88,  89,  91,  94,  95,  97,  98,  102,
                            103, 104, 107, 110, 111, 113, 114, 115, 127, 129, 131, 192})
        EXPECT_TRUE(self_cast_type(t)) << t;
    for (std::uint16_t t : {0, 87, 90, 147, 159, 219, 223, 193}) EXPECT_FALSE(self_cast_type(t)) << t;
    EXPECT_EQ(skill_spellbook_item(1, 1), 3211);
    EXPECT_EQ(skill_spellbook_item(2, 17), 7314);
    EXPECT_EQ(skill_spellbook_item(3, 2), 3212);
    EXPECT_EQ(skill_spellbook_item(3, 3), std::nullopt);
    EXPECT_EQ(skill_spellbook_item(4, 1), std::nullopt);
    EXPECT_EQ(spell_job_for_type(5), 0);
}

TEST(CharacterRecord, TemplatesAndAttributePoints) {
    const CharacterRecord h = hero_template();
    EXPECT_EQ(h.name, "Hero");
    EXPECT_EQ(h.attributes, (std::array<std::uint16_t, 7>{25, 40, 25, 25, 25, 25, 40}));
    EXPECT_EQ(std::make_tuple(h.head, h.female, h.school, h.specialisation, h.level),
              std::make_tuple(1, 0, 7, 1, 1));
    EXPECT_EQ(h.points_left(), 0);
    const CharacterRecord p = hero_template_plain();
    EXPECT_EQ(p.school, 1);
    EXPECT_EQ(p.points_left(), 30);

    CharacterRecord r = hero_template_plain();
    EXPECT_FALSE(r.step_attribute(0, false, 99));  // 25 cannot go down
    r.attributes[0] = 31;
    EXPECT_EQ(r.attribute_text(0), "25+6");
    EXPECT_EQ(r.attribute_text(1), "25");
    EXPECT_EQ(r.points_left(), 24);
    EXPECT_FALSE(r.step_attribute(0, true, 31));  // at the cap
    EXPECT_TRUE(r.step_attribute(0, true, 40));
    r.attributes[1] = 48;  // 7 + 23 = 30 spent
    EXPECT_EQ(r.points_left(), 0);
    EXPECT_FALSE(r.step_attribute(2, true, 99));
    r.attributes[1] = 47;  // 29 spent: one more step is allowed
    EXPECT_TRUE(r.step_attribute(2, true, 99));
    EXPECT_TRUE(r.step_attribute(2, false, 99));
    r.attributes[1] = 60;
    EXPECT_EQ(r.points_left(), 0);
}

TEST(GameRules, RaceCodesAndKinds) {
    EXPECT_EQ(race_base_of_unit(771), (RaceBase{true, 1}));
    EXPECT_EQ(race_base_of_unit(774), (RaceBase{true, 81}));
    EXPECT_EQ(race_base_of_unit(769), (RaceBase{false, 113}));
    EXPECT_EQ(race_base_of_unit(777), (RaceBase{false, 97}));
    EXPECT_EQ(race_base_of_unit(5), (RaceBase{false, 1}));
    EXPECT_EQ(monument_grant_code(775), 49);
    EXPECT_EQ(monument_grant_code(776), 65);
    EXPECT_EQ(monument_grant_code(769), std::nullopt);
    EXPECT_EQ(monument_grant_code(777), std::nullopt);
    EXPECT_EQ(clamp_kind(7), 7);
    EXPECT_EQ(clamp_kind(8), 0);
}

TEST(GameRules, UnitExperienceReadsZeroForMissingColumns) {
    GameData d;
    ByteWriter full, cut;
    full.u16(7).u32(1234).u16(99);
    cut.u16(8).u16(5);  // XP cut short, no threshold
    d.tables.push_back(make_table(2024, {{"UnitID", K::U16}, {"XP", K::U32}, {"XPThreshold", K::U16}},
                                  {full.take(), cut.take()}));
    const auto xp = unit_experience(d);
    EXPECT_EQ(xp.at(7), (UnitExperience{1234, 99}));
    EXPECT_EQ(xp.at(8), (UnitExperience{0, 0}));
}

TEST(GameRules, CampBuildingWeights) {
    struct Case {
        std::uint8_t type;
        std::uint32_t guards, want;
    };
    const Case cases[] = {{1, 0, 1},      {87, 3, 61},    {76, 1, 21},  {75, 1, 86}, {13, 0, 100},
                          {170, 2, 4100}, {213, 1, 2100}, {162, 1, 86}, {171, 0, 6}, {0, 10, 806}};
    for (const auto& c : cases) EXPECT_EQ(clan_ai::building_weight(c.type, c.guards), c.want) << int(c.type);
}

TEST(GameRules, IdListsAndUnitCosts) {
    IdLists lists;
    insert_list(lists, 1, {5, 6});
    store_list(lists, 2, {});
    EXPECT_EQ(lists.count(2), 1u);  // stored although empty
    insert_list(lists, 1, {});
    EXPECT_EQ(lists.count(1), 0u);  // an empty list removes
    replace_list(lists, 3, {1});
    EXPECT_EQ(lists.count(3), 0u);  // unknown ids change nothing
    replace_list(lists, 2, {9});
    EXPECT_EQ(list_of(lists, 2), std::vector<std::uint16_t>{9});
    remove_list(lists, 2);
    EXPECT_TRUE(list_of(lists, 2).empty());

    UnitCosts costs{{4, {{0, 7, 3, 1}, {0, 8, 1, 0}, {9, 7, 5, 2}}}};
    ASSERT_NE(unit_costs(costs, 4), nullptr);
    EXPECT_EQ(unit_costs(costs, 5), nullptr);
    EXPECT_EQ(amount_of(*unit_costs(costs, 4), 7), 8u);
    EXPECT_EQ(amount_of({}, 7), 0u);
}

TEST(GameRules, PlanTablesFromPlanItems) {
    GameData d;
    d.tables.push_back(
        make_table(2003, kItemColumns,
                   {item(100, 8, 0, 0, 0, 40), item(101, 8, 0, 0, 0, 40), item(102, 6, 0, 0, 0, 0),
                    item(103, 9, 2, 0, 0, 0, 300), item(104, 9, 5, 0, 0, 0, 301),
                    item(105, 7, 0, 0, 0, 0, 12), item(106, 4, 0, 0, 0, 41)}));
    const PlanTables p = plan_tables(d, [](std::uint8_t b) -> std::optional<std::uint8_t> {
        if (b == 44 || b == 45) return 3;
        return std::nullopt;
    });
    EXPECT_EQ(p.plan_items.size(), 5u);  // 102 has no unit, 106 is no plan
    EXPECT_EQ(p.plan_items.at(100), (PlanItem{1, 0, 40, 8, 0}));
    EXPECT_EQ(p.plan_items.at(103), (PlanItem{0, 44, 0, 9, 2}));  // the low byte of 300
    EXPECT_EQ(p.unit_plans.at(40), 100);                          // the first row wins
    EXPECT_EQ(p.building_plans.at(44), 103);
    EXPECT_EQ(p.building_plans.count(12), 0u);  // ItemType1 7 maps no building
    EXPECT_EQ(p.race_plan_kinds.at(3), 2);      // first row wins
    EXPECT_TRUE(plan_tables(GameData{}, nullptr).plan_items.empty());
}

}  // namespace
}  // namespace ks::game

namespace ks::game {
namespace {

TEST(ItemTables, LootRowsByUnit) {
    ByteWriter a, b, c;
    a.u16(9).u16(100).u8(50).u16(101).u8(100).u16(102).u8(2);
    b.u16(9).u16(200).u8(5).u16(0).u8(0).u16(0).u8(1);
    c.u16(3).u16(300).u8(1);  // cut short: the missing columns read 0
    const GameTable t = make_table(2000,
                                   {{"UnitID", K::U16},
                                    {"ItemID1", K::U16},
                                    {"Chance1", K::U8},
                                    {"ItemID2", K::U16},
                                    {"Chance2", K::U8},
                                    {"ItemID3", K::U16},
                                    {"Count", K::U8}},
                                   {a.take(), b.take(), c.take()});
    const LootLists lists = loot_lists(t);
    EXPECT_EQ(list_of_c(lists, 9),
              (std::vector<LootEntry>{{100, 50, 101, 100, 102, 2}, {200, 5, 0, 0, 0, 1}}));
    EXPECT_EQ(list_of_c(lists, 3), (std::vector<LootEntry>{{300, 1, 0, 0, 0, 0}}));
    EXPECT_TRUE(list_of_c(lists, 4).empty());
}

}  // namespace
}  // namespace ks::game
