// AI script goal tables: the defensive camp goal with its defaults, acceptance, waits, range,
// home point, enemy clan and lookout order; the computer player's raid parameters; the table
// operations sub_table and area.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ks/game/world/ai_goal_params.hpp"

namespace ks::game {
namespace {

AiTable xy(double x, double y) {
    return AiTable().set("x", x).set("y", y);
}

AiTable rect(double x1, double y1, double x2, double y2) {
    return AiTable().set("x1", x1).set("y1", y1).set("x2", x2).set("y2", y2);
}

AiTable goal5() {
    return AiTable().set("Goal", 5.0);
}

struct Parsed {
    Defensive d;
    ClanAiRecord clan;
};

Parsed parse(const AiTable* t, std::uint8_t goal = 4, std::uint16_t width = 256) {
    Parsed p;
    p.clan.enemy_clan = 99;  // shows whether the reader wrote it
    p.d = Defensive::parse(t, goal, p.clan, width);
    return p;
}

TEST(DefensiveGoal, GoalFiveAloneGivesTheDefaults) {
    const AiTable t = goal5();
    const Parsed p = parse(&t);
    EXPECT_TRUE(p.d.configured);
    EXPECT_EQ(p.d.min_crew, 0u);
    EXPECT_EQ(p.d.alarmed_wait, 50u);
    EXPECT_EQ(p.d.update_wait, 3000u);
    EXPECT_EQ(p.d.first_attack_wait, 12000u);
    EXPECT_EQ(p.d.attack_frequency, 3000u);
    EXPECT_EQ(p.d.range, (Area{{0, 0}, {256, 256}}));
    EXPECT_TRUE(p.d.posts.empty());
    EXPECT_EQ(p.d.saved_byte, 5);
    EXPECT_EQ(p.clan.home, (Cell{128, 128}));
    EXPECT_EQ(p.clan.home_range, 10);
    EXPECT_EQ(p.clan.enemy_clan, 28);
}

TEST(DefensiveGoal, RefusedTablesKeepEveryDefault) {
    const AiTable wrong_goal = AiTable().set("Goal", 4.0).set("AttackGroupSize", 9.0);
    const AiTable text_goal = AiTable().set("Goal", AiValue::text("5")).set("AttackGroupSize", 9.0);
    for (const AiTable* t : {&wrong_goal, &text_goal, static_cast<const AiTable*>(nullptr)}) {
        Parsed p;
        p.clan = {{7, 7}, 3, 99};
        p.d = Defensive::parse(t, 4, p.clan, 256);
        EXPECT_FALSE(p.d.configured);
        EXPECT_EQ(p.d.attack_size, 0u);
        EXPECT_EQ(p.d.range, (Area{{0, 0}, {256, 256}}));
        EXPECT_EQ(p.clan.home, (Cell{0, 0}));
        EXPECT_EQ(p.clan.home_range, 10);
        EXPECT_EQ(p.clan.enemy_clan, 99);  // not written
    }
    // The free defensive goal (code 7) takes a table without Goal.
    const AiTable free = AiTable().set("AttackGroupSize", 9.0);
    const Parsed p = parse(&free, Defensive::kFreeDefensiveGoal);
    EXPECT_TRUE(p.d.configured);
    EXPECT_EQ(p.d.attack_size, 9u);
}

TEST(DefensiveGoal, ScalarKeys) {
    struct Case {
        const char* key;
        double value;
        std::uint32_t Defensive::*field;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"AlarmedWaitTime", 7.9, &Defensive::alarmed_wait, 70},
        {"AlarmedWaitTime", 0, &Defensive::alarmed_wait, 50},
        {"AlarmedWaitTime", -1, &Defensive::alarmed_wait, 4294967286u},  // wraps in 32 bits
        {"AlarmedWaitTime", std::numeric_limits<double>::infinity(), &Defensive::alarmed_wait, 50},
        {"AlarmedWaitTime", std::nan(""), &Defensive::alarmed_wait, 50},
        {"UpdateWaitTime", 12, &Defensive::update_wait, 120},
        {"FirstAttackWaitTime", 1.5, &Defensive::first_attack_wait, 10},
        {"AttackFrequency", 30, &Defensive::attack_frequency, 300},
        {"MinimalHomePointCrew", 6.99, &Defensive::min_crew, 6},
        {"AttackGroupSize", 4, &Defensive::attack_size, 4},
    };
    for (const Case& c : cases) {
        const AiTable t = goal5().set(c.key, c.value);
        EXPECT_EQ(parse(&t).d.*c.field, c.expected) << c.key << " = " << c.value;
    }
    const AiTable range = goal5().set("HomePointRange", 300.0);
    EXPECT_EQ(parse(&range).clan.home_range, 44);  // low 8 bits
}

TEST(DefensiveGoal, RangeHomePointAndEnemy) {
    const AiTable ranged = goal5().set("Range", AiValue::table(rect(40, 90, 10, 20)));
    EXPECT_EQ(parse(&ranged).d.range, (Area{{10, 20}, {40, 90}}));
    const AiTable zero_x1 = goal5().set("Range", AiValue::table(rect(0, 90, 10, 20)));
    EXPECT_EQ(parse(&zero_x1, 4, 64).d.range, (Area{{0, 0}, {64, 64}}));

    struct Case {
        AiTable home;
        Cell expected;
    };
    const Case homes[] = {{xy(0, 30), {0, 30}}, {xy(0, 0), {128, 128}}, {xy(65536 + 5, 9), {5, 9}}};
    for (const Case& c : homes) {
        const AiTable t = goal5().set("HomePoint", AiValue::table(c.home));
        EXPECT_EQ(parse(&t).clan.home, c.expected);
    }
    const AiTable home_not_table = goal5().set("HomePoint", 12.0);
    EXPECT_EQ(parse(&home_not_table).clan.home, (Cell{128, 128}));

    for (auto [clan, expected] : {std::pair{33.0, 28}, {32.0, 32}, {1.0, 1}, {0.0, 28}}) {
        const AiTable t = goal5().set("Enemy", AiValue::table(AiTable().set("Clan", clan)));
        EXPECT_EQ(parse(&t).clan.enemy_clan, expected) << clan;
    }
}

TEST(DefensiveGoal, LookoutPostsFollowTheirKeyNumbers) {
    auto post = [](double x) {
        return AiValue::table(xy(x, 1).set("Groupsize", 3.0).set("UnitId", 70000.0));
    };
    AiTable lookouts;
    lookouts.set("x", post(4))
        .set("Lookout10", post(3))
        .set("Lookout2", post(2))
        .set("1", post(1))
        .set("Lookout3", 5.0)  // not a table: skipped
        .set("+7", post(9))
        .set("Lookout", post(5));  // no number: sorts last with "x", after it byte-wise
    const AiTable t = goal5().set("Lookout", AiValue::table(lookouts));
    const Defensive d = parse(&t).d;
    std::vector<std::uint16_t> order;
    for (const LookoutPost& p : d.posts) order.push_back(p.cell.x);
    EXPECT_EQ(order, (std::vector<std::uint16_t>{1, 2, 9, 3, 5, 4}));
    EXPECT_EQ(d.posts[0].group_size, 3);
    EXPECT_EQ(d.posts[0].unit, 70000 - 65536);
    EXPECT_EQ(d.posts[0].spread, 5);  // default
    EXPECT_EQ(d.posts[0].fight, 0);

    AiTable spread;
    spread.set("1", AiValue::table(AiTable().set("Spread", 2.0).set("Fight", -3.0)));
    const AiTable s = goal5().set("Lookout", AiValue::table(spread));
    EXPECT_EQ(parse(&s).d.posts.at(0).spread, 2);
    EXPECT_EQ(parse(&s).d.posts.at(0).fight, -3);
}

TEST(DefensiveGoal, AtMostTenPostsAndSkippedEntriesDoNotCount) {
    AiTable lookouts;
    lookouts.set("Lookout0", 1.0);  // a number: skipped, not counted
    for (int i = 1; i <= 12; ++i) lookouts.set("Lookout" + std::to_string(i), AiValue::table(xy(i, 0)));
    const AiTable t = goal5().set("Lookout", AiValue::table(lookouts));
    const Defensive d = parse(&t).d;
    ASSERT_EQ(d.posts.size(), 10u);
    EXPECT_EQ(d.posts.front().cell.x, 1);
    EXPECT_EQ(d.posts.back().cell.x, 10);
}

TEST(FreeGameRaid, DefaultsWithAndWithoutATable) {
    EXPECT_EQ(FreeGameRaid::from_script(nullptr), FreeGameRaid{});
    const FreeGameRaid empty = FreeGameRaid::from_script(std::make_unique<AiTable>().get());
    EXPECT_EQ(empty.min_home_crew, 0);
    EXPECT_EQ(empty.max_home_crew, 1);
    EXPECT_EQ(empty.standby_crew, 0);
    EXPECT_EQ(empty.scout_group_size, 0);
    EXPECT_EQ(empty.max_scout_groups, 4);
    EXPECT_EQ(empty.alarmed_wait, 300u);
    EXPECT_EQ(empty.attack_wait, 12000u);
    EXPECT_EQ(empty.attack_frequency, 3000u);
    EXPECT_EQ(empty.range, 96);
}

TEST(FreeGameRaid, KeyRules) {
    const AiTable t = AiTable()
                          .set("MinimalHomePointCrew", 3.0)
                          .set("MaximalHomePointCrew", 12.0)
                          .set("StandbyCrew", 2.0)
                          .set("ScoutGroupSize", 3.0)
                          .set("MaximalNumberScoutGroups", 2.0)
                          .set("AlarmedWaitTime", -1.0)
                          .set("AttackWaitTime", 3e9)
                          .set("AttackFrequency", 7.5)
                          .set("AttackGroupSize", 8.0)
                          .set("Range", 1e12);
    const FreeGameRaid r = FreeGameRaid::parse(t);
    EXPECT_EQ(r.min_home_crew, 3);
    EXPECT_EQ(r.max_home_crew, 12);
    EXPECT_EQ(r.standby_crew, 2);
    EXPECT_EQ(r.scout_group_size, 3);
    EXPECT_EQ(r.max_scout_groups, 4);
    EXPECT_EQ(r.alarmed_wait, 65535u);
    EXPECT_EQ(r.attack_wait, 2147483647u);  // saturated at the i32 range
    EXPECT_EQ(r.attack_frequency, 70u);
    EXPECT_EQ(r.attack_group_size, 8);
    EXPECT_EQ(r.range, 65535);
    EXPECT_EQ(FreeGameRaid::parse(AiTable().set("Range", -4.0)).range, 65535);
    EXPECT_EQ(FreeGameRaid::parse(AiTable().set("Range", 200.0)).range, 200);
    EXPECT_EQ(FreeGameRaid::parse(AiTable().set("MaximalNumberScoutGroups", 6.0)).max_scout_groups, 6);
}

TEST(AiTable, SubTableAndArea) {
    const AiTable t = AiTable()
                          .set("n", 1.0)
                          .set("s", AiValue::text("x"))
                          .set("t", AiValue::table(AiTable().set("k", 2.0)));
    EXPECT_EQ(t.sub_table("n"), nullptr);
    EXPECT_EQ(t.sub_table("s"), nullptr);
    EXPECT_EQ(t.sub_table("absent"), nullptr);
    ASSERT_NE(t.sub_table("t"), nullptr);
    EXPECT_EQ(t.sub_table("t")->int_value("k"), 2);

    EXPECT_EQ(rect(40, 90, 10, 20).area(), (Area{{10, 20}, {40, 90}}));
    EXPECT_EQ(rect(-5, 70000, 3, 1).area(), (Area{{0, 1}, {3, 65535}}));
    EXPECT_EQ(AiTable().set("x2", 4.0).area(), (Area{{0, 0}, {4, 0}}));

    // Keys sort byte-wise: a prefix first, capitals before small letters.
    const AiTable keys = AiTable().set("ab", 1.0).set("a", 1.0).set("B", 1.0);
    std::string order;
    for (const auto& [k, v] : keys.entries()) order += k + ",";
    EXPECT_EQ(order, "B,a,ab,");
}

}  // namespace
}  // namespace ks::game
