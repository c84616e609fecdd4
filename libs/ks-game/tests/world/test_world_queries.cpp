// World queries: purses, corpse loot, inventory slot numbers, the loot roll and the dice.
#include <gtest/gtest.h>

#include <vector>

#include "ks/game/world/world.hpp"

using namespace ks::game;

namespace {

World fresh_world() {
    return World::create(MapGrid::new_square(8), JobTable{});
}

using Skills = std::vector<std::array<std::uint8_t, 3>>;

}  // namespace

TEST(WorldQueries, PursesNeverHoldZeroAndCorpsesWithoutEntryAreEmpty) {
    World w = fresh_world();
    EXPECT_EQ(w.purse(3), 0u);
    w.set_purse(3, 250);
    w.set_purse(4, 0xFFFFFFFFu);
    EXPECT_EQ(w.purse(3), 250u);
    EXPECT_EQ(w.purse(4), 0xFFFFFFFFu);
    w.set_purse(3, 0);
    EXPECT_EQ(w.purse(3), 0u);
    EXPECT_EQ(w.purses.count(3), 0u);
    w.set_purse(5, 0);  // no entry is made for nothing
    EXPECT_EQ(w.purses.size(), 1u);

    EXPECT_TRUE(w.corpse_loot(9).empty());
    w.corpse_items[9] = {7, 7, 3};
    EXPECT_EQ(w.corpse_loot(9), (std::vector<std::uint16_t>{7, 7, 3}));
}

TEST(WorldQueries, InventoryPagesHaveTheirLimits) {
    struct Case {
        std::uint8_t page;
        std::optional<std::uint16_t> limit;
    };
    const std::vector<Case> cases = {{0, {}},   {1, 2000}, {2, {}},    {7, {}},  {8, 1000},
                                     {9, 1000}, {10, {}},  {16, 400},  {17, {}}, {24, {}},
                                     {25, 400}, {37, 400}, {38, 2000}, {39, {}}, {255, {}}};
    for (const Case& c : cases) EXPECT_EQ(inventory_page_limit(c.page), c.limit) << int(c.page);

    World w = fresh_world();
    for (std::uint8_t page : {std::uint8_t{2}, std::uint8_t{39}}) {
        Inventory inv;
        EXPECT_EQ(w.free_number_for_kind(inv, 1, 1, page), std::nullopt);
        EXPECT_TRUE(inv.empty());
    }
    // Page 25 fills up after 400 numbers and then refuses without appending.
    Inventory inv;
    for (std::uint16_t n = 0; n < 400; ++n) ASSERT_EQ(w.free_number_for_kind(inv, 5, 1, 25), n);
    EXPECT_EQ(w.free_number_for_kind(inv, 5, 1, 25), std::nullopt);
    EXPECT_EQ(inv.size(), 400u);
    // Page 38 has room for 2000.
    Inventory big;
    for (std::uint16_t n = 0; n < 2000; ++n) big.push_back(InventoryEntry{n, 1, 1, 38});
    EXPECT_EQ(w.free_number_for_kind(big, 1, 1, 38), std::nullopt);
    big.pop_back();
    EXPECT_EQ(w.free_number_for_kind(big, 1, 1, 38), 1999);
}

TEST(WorldQueries, FreeNumberLooksAtTheEffectivePageOfEachEntry) {
    World w = fresh_world();
    Inventory inv;
    EXPECT_EQ(w.free_number_for_kind(inv, 10, 3, 1), 0);
    EXPECT_EQ(inv.back(), (InventoryEntry{0, 10, 3, 1}));
    EXPECT_EQ(w.free_number_for_kind(inv, 11, 1, 1), 1);
    EXPECT_EQ(w.free_number_for_kind(inv, 12, 1, 1), 2);
    inv.push_back(InventoryEntry{0, 20, 1, 8});
    EXPECT_EQ(w.free_number_for_kind(inv, 21, 1, 9), 0);  // page 8 does not block page 9

    // An entry stored with page 0 takes its page from the item's type, when the world has one.
    Inventory typed{InventoryEntry{0, 40, 1, 0}};
    EXPECT_EQ(w.free_number_for_kind(typed, 41, 1, 8), 0);  // no item tables: blocks nothing
    typed.pop_back();
    w.loot_tables = LootTables{};
    w.loot_tables->types[40] = LootItemType{4, 0};
    w.loot_tables->types[42] = LootItemType{9, 3};  // page 28
    EXPECT_EQ(w.free_number_for_kind(typed, 41, 1, 8), 1);
    Inventory sub{InventoryEntry{0, 42, 1, 0}, InventoryEntry{1, 43, 1, 0}};  // 43: no type row
    EXPECT_EQ(w.free_number_for_kind(sub, 44, 1, 28), 1);
}

TEST(Dice, RollsDrawFromTheWorldGenerator) {
    // roll_in_range: the value, then a percent roll that becomes the state.
    GameRng rng;
    GameRng expect;
    Dice dice;
    const std::uint16_t v = static_cast<std::uint16_t>(10 + expect.roll(5));
    const std::uint16_t p = expect.roll(100);
    const auto [value, hit] = dice.roll_in_range(rng, 50, 10, 15);
    EXPECT_EQ(value, v);
    EXPECT_EQ(hit, p <= 50);
    EXPECT_EQ(dice.last_roll(), p);
    EXPECT_EQ(rng, expect);

    // max < min gives min and still rolls twice.
    GameRng r2;
    GameRng e2;
    e2.roll(0);
    const std::uint16_t p2 = e2.roll(100);
    EXPECT_EQ(dice.roll_in_range(r2, 100, 30, 20), std::make_pair(std::uint16_t{30}, true));
    EXPECT_EQ(r2, e2);
    EXPECT_EQ(dice.last_roll(), p2);

    // A high roll near the top reaches 0xFFFF and no further; roll_value keeps the state.
    dice.set_last_roll(77);
    bool clamped = false;
    GameRng r3;
    for (int i = 0; i < 5000 && !clamped; ++i) {
        const std::uint16_t x = dice.roll_value(r3, 65000, 65535);
        EXPECT_GE(x, 65000);
        clamped = x == 0xFFFF;
    }
    EXPECT_TRUE(clamped);
    EXPECT_EQ(dice.last_roll(), 77);

    GameRng r4;
    GameRng e4;
    EXPECT_EQ(dice.roll_chance(r4, 100), true);
    e4.roll(100);
    EXPECT_EQ(r4, e4);
    EXPECT_EQ(dice.last_roll(), 77);
}

TEST(Dice, RatioChanceRisesFromTwoToTenPercent) {
    Dice dice;
    GameRng rng;
    GameRng expect;
    EXPECT_FALSE(dice.ratio_chance(rng, 5, 0));  // whole 0 is false after one percent roll
    expect.roll(100);
    EXPECT_EQ(rng, expect);
    for (int i = 0; i < 100; ++i) {
        EXPECT_FALSE(dice.ratio_chance(rng, 1, 100));  // 1 %
        EXPECT_TRUE(dice.ratio_chance(rng, 10, 100));  // 10 %: chance 100
    }
    // 6 %: chance 25, so exactly the percent rolls up to 25 succeed.
    GameRng a;
    GameRng b;
    for (int i = 0; i < 200; ++i) {
        const std::uint16_t p = b.roll(100);
        EXPECT_EQ(dice.ratio_chance(a, 6, 100), p <= 25);
    }
}

TEST(WorldQueries, LootRollPoolsItemsBySkillAndLevel) {
    auto tables = [] {
        LootTables t;
        t.levels[100] = 3;
        t.requirements[200] = {{4, 2, 3}};             // fits skill (4, 2) at level 3
        t.requirements[201] = {{5, 1, 3}, {4, 2, 3}};  // fits either
        t.requirements[202] = {{4, 2, 2}};             // wrong level
        t.requirements[203] = {{4, 2, 3}};             // excluded
        t.requirements[204] = {{6, 6, 3}};
        t.exclusions[203] = 2;
        t.substitutions = {{200, 900}, {201, 901}, {204, 904}};
        return t;
    };
    World w = fresh_world();
    EXPECT_EQ(w.roll_loot_item(100, {}), std::nullopt);  // no tables
    w.loot_tables = tables();
    EXPECT_EQ(w.roll_loot_item(55, {}), std::nullopt);  // no level: nothing drawn
    EXPECT_EQ(w.loot_rng, (GameRng{0, 1000, 2000}));

    // Replays the draw: the raw value picks skills or any skill, then the pool index.
    auto expected = [&](GameRng g, const Skills& skills) -> std::optional<std::uint16_t> {
        const std::uint16_t x = g.step();
        std::vector<std::uint16_t> pool;
        const bool by_skill = x < 45421 && !skills.empty() && skills[0][2] >= 3;
        if (by_skill) {
            pool = {200, 201};  // candidate (4, 2): items 200, 201
        } else {
            pool = {200, 201, 201, 204};  // any skill at level 3: 201 twice (two requirements)
        }
        g.a = static_cast<std::uint16_t>((std::uint32_t{x} * 101u) >> 16);
        const std::uint16_t i = g.roll(static_cast<std::uint16_t>(pool.size() - 1));
        return std::uint16_t(900 + (pool[i] - 200));
    };
    const Skills skills = {{4, 2, 5}, {4, 2, 9}, {3, 1, 9}, {4, 0, 9}};
    int by_skill_seen = 0;
    for (int i = 0; i < 300; ++i) {
        const GameRng before = w.loot_rng;
        const auto want = expected(before, skills);
        EXPECT_EQ(w.roll_loot_item(100, skills), want);
        GameRng g = before;
        if (g.step() < 45421) ++by_skill_seen;
    }
    EXPECT_GT(by_skill_seen, 150);
    // Skills below the item's level do not qualify: any skill is used.
    for (int i = 0; i < 50; ++i) {
        const auto want = expected(w.loot_rng, {{4, 2, 2}});
        EXPECT_EQ(w.roll_loot_item(100, {{4, 2, 2}}), want);
    }

    // A pooled item without a substitution gives none; so does an empty pool.
    LootTables t = tables();
    t.substitutions.clear();
    w.loot_tables = t;
    EXPECT_EQ(w.roll_loot_item(100, {}), std::nullopt);
    t.levels[100] = 7;
    w.loot_tables = t;
    EXPECT_EQ(w.roll_loot_item(100, {}), std::nullopt);
}
