// The clan goal builder: parameters from the AI script's tables, read as untrusted input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ks/game/world/ai_state.hpp"
#include "ks/game/world/world.hpp"

using namespace ks::game;

namespace {

constexpr std::uint8_t kClan = 3;

World clan_goal_world(std::uint16_t width = 256) { return World::create(MapGrid::new_square(width), JobTable{}); }

AiTable clan_agressive_table() {
    AiTable t;
    t.set("Goal", 4);
    return t;
}

AiTable area_table(double x1, double y1, double x2, double y2) {
    AiTable a;
    a.set("x1", x1).set("y1", y1).set("x2", x2).set("y2", y2);
    return a;
}

// Builds an Agressive goal for the clan from the table on a map of the given width.
Agressive build_agressive(const AiTable& table, ClanAi& state, std::uint16_t width = 256) {
    World w = clan_goal_world(width);
    w.ai.script.clans[kClan] = table;
    const ClanHead head = w.build_clan_goal(kClan, state, ClanGoal::Agressive);
    const auto* a = std::get_if<Agressive>(&head.goal_state);
    EXPECT_NE(a, nullptr);
    return a != nullptr ? *a : Agressive{};
}

}  // namespace

TEST(ClanGoal, AgressiveNumbersFollowTheirKeyRules) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string key;
        double value;
        std::uint32_t Agressive::*field;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"AttackWaitTime", 90, &Agressive::attack_wait, 900},
        {"AttackWaitTime", -5, &Agressive::attack_wait, 0},
        {"AttackWaitTime", 0, &Agressive::attack_wait, 12000},
        {"AttackWaitTime", 1e12, &Agressive::attack_wait, 2147483647u},
        {"AttackFrequency", nan, &Agressive::attack_frequency, 3000},
        {"AttackFrequency", inf, &Agressive::attack_frequency, 3000},
        {"AttackFrequency", -inf, &Agressive::attack_frequency, 3000},
        {"AlarmedWaitTime", 2.9, &Agressive::alarmed_wait, 20},
        {"MaximalNumberScoutGroups", 3, &Agressive::max_scouts, 4},
        {"MaximalNumberScoutGroups", 7, &Agressive::max_scouts, 7},
        {"MinimalHomePointCrew", -2, &Agressive::min_crew, 0},
        {"MaximalHomePointCrew", 0, &Agressive::max_crew, 1},
        {"MaximalHomePointCrew", 12, &Agressive::max_crew, 12},
        {"AttackGroupSize", 6, &Agressive::attack_size, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " = " + std::to_string(c.value));
        AiTable t = clan_agressive_table();
        t.set(c.key, c.value);
        ClanAi state;
        const Agressive a = build_agressive(t, state);
        EXPECT_TRUE(a.configured);
        EXPECT_EQ(a.*c.field, c.expected);
    }
}

TEST(ClanGoal, AgressiveTextValuesCountAsAbsent) {
    AiTable t = clan_agressive_table();
    t.set("AttackWaitTime", AiValue::text("90"));
    t.set("Range", AiValue::text("huge"));
    ClanAi state;
    const Agressive a = build_agressive(t, state);
    EXPECT_EQ(a.attack_wait, 12000u);
    // A text Range exists but gives no number: radius 1 around the centre (128, 128).
    EXPECT_EQ(a.area, (Area{{127, 127}, {129, 129}}));
}

TEST(ClanGoal, RangeGivesTheWorkingRadiusAroundTheHomePoint) {
    struct Case {
        std::optional<double> range;
        Area expected;
    };
    const Case cases[] = {
        {0.0, {{127, 127}, {129, 129}}},
        {-40.0, {{127, 127}, {129, 129}}},
        {std::nullopt, {{32, 32}, {224, 224}}},
        {500.0, {{0, 0}, {256, 256}}},
        {1e300, {{0, 0}, {256, 256}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range ? std::to_string(*c.range) : "missing");
        AiTable t = clan_agressive_table();
        if (c.range) t.set("Range", *c.range);
        ClanAi state;
        const Agressive a = build_agressive(t, state);
        EXPECT_EQ(a.area, c.expected);
        EXPECT_EQ(state.home, (Cell{128, 128}));
    }
}

TEST(ClanGoal, HomePointAreaAndQuadrantsStayInsideTheMap) {
    AiTable home;
    home.set("x", 300).set("y", -7);
    AiTable t = clan_agressive_table();
    t.set("HomePoint", AiValue::table(home));
    t.set("Range", 10);
    t.set("HomePointRange", 1000);
    ClanAi state;
    Agressive a = build_agressive(t, state);
    EXPECT_EQ(state.home, (Cell{256, 0}));
    EXPECT_EQ(state.range, 255);
    EXPECT_EQ(a.area, (Area{{246, 0}, {256, 10}}));
    EXPECT_EQ(a.quadrants[0], (Area{{246, 0}, {251, 5}}));
    EXPECT_EQ(a.quadrants[3], (Area{{251, 5}, {256, 10}}));

    // A degenerate AreaRange falls back to the square; a good one is capped at W.
    AiTable t2 = clan_agressive_table();
    t2.set("AreaRange", AiValue::table(area_table(10, 10, 10, 40)));
    t2.set("Range", 5);
    a = build_agressive(t2, state);
    EXPECT_EQ(a.area, (Area{{123, 123}, {133, 133}}));
    t2.set("AreaRange", AiValue::table(area_table(400, 40, 10, 10)));
    a = build_agressive(t2, state);
    EXPECT_EQ(a.area, (Area{{10, 10}, {256, 40}}));
    EXPECT_EQ(a.quadrants[1], (Area{{133, 10}, {256, 25}}));
}

TEST(ClanGoal, NoScoutAreasKeepTenInKeyTextOrder) {
    AiTable list;
    for (int i = 1; i <= 12; ++i) list.set(std::to_string(i), AiValue::table(area_table(i, 1, i + 1, 2)));
    AiTable t = clan_agressive_table();
    t.set("NoScoutAreas", AiValue::table(list));
    ClanAi state;
    const Agressive a = build_agressive(t, state);
    ASSERT_EQ(a.no_scout.size(), 10u);
    const int order[] = {1, 10, 11, 12, 2, 3, 4, 5, 6, 7};
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(a.no_scout[i].min.x, order[i]) << i;
}

TEST(ClanGoal, NoScoutAreasDropBadEntries) {
    AiTable list;
    list.set("1", AiValue::table(area_table(120, 120, 140, 140)));  // holds the home point
    list.set("2", AiValue::table(area_table(5, 5, 5, 9)));           // flat
    list.set("3", AiValue::table(area_table(250, 5, 300, 9)));       // beyond the map
    list.set("4", 17);                                         // no table
    list.set("5", AiValue::table(area_table(1, 2, 3, 4)));
    AiTable t = clan_agressive_table();
    t.set("NoScoutAreas", AiValue::table(list));
    ClanAi state;
    const Agressive a = build_agressive(t, state);
    ASSERT_EQ(a.no_scout.size(), 1u);
    EXPECT_EQ(a.no_scout[0], (Area{{1, 2}, {3, 4}}));
}

TEST(ClanGoal, EnemyClanIsOneToThirtyTwoElse28) {
    const std::pair<std::optional<double>, std::uint8_t> cases[] = {
        {33.0, 28}, {std::nullopt, 28}, {0.0, 28}, {32.0, 32}, {1.0, 1}, {std::nan(""), 28}};
    for (const auto& [clan, expected] : cases) {
        AiTable t = clan_agressive_table();
        if (clan) {
            AiTable e;
            e.set("Clan", *clan);
            t.set("Enemy", AiValue::table(e));
        }
        ClanAi state;
        state.enemy = 5;
        build_agressive(t, state);
        EXPECT_EQ(state.enemy, expected);
    }
}

TEST(ClanGoal, AgressiveWithoutGoalFourIsUnconfigured) {
    AiTable t;
    t.set("Goal", 5).set("AttackWaitTime", 90);
    ClanAi state;
    state.enemy = 9;
    state.home = {7, 7};
    const Agressive a = build_agressive(t, state);
    EXPECT_FALSE(a.configured);
    EXPECT_EQ(a.attack_wait, 12000u);
    EXPECT_EQ(a.max_crew, 1u);
    EXPECT_EQ(a.max_scouts, 4u);
    EXPECT_EQ(state.home, (Cell{0, 0}));
    EXPECT_EQ(state.range, 10);
    EXPECT_EQ(state.enemy, 9);
}

TEST(ClanGoal, FreeGoalsTakeTheFreeTablesAndIgnoreGoal) {
    World w = clan_goal_world();
    AiTable clan_table = clan_agressive_table();
    clan_table.set("AttackWaitTime", 1);
    w.ai.script.clans[kClan] = clan_table;
    AiTable free;
    free.set("AttackWaitTime", 2);
    w.ai.script.free_agressive = free;
    w.ai.script.random = -4;
    w.ai.script.random_seed = 70000;
    ClanAi state;
    const ClanHead head = w.build_clan_goal(kClan, state, ClanGoal::AgressiveMp);
    const auto& a = std::get<Agressive>(head.goal_state);
    EXPECT_TRUE(a.configured);
    EXPECT_EQ(a.attack_wait, 20u);
    EXPECT_EQ(a.random, -4);
    EXPECT_EQ(a.seed, 65535);
    EXPECT_EQ(head.groups.at(0).limit, 5);
    EXPECT_EQ(head.goal, ClanGoal::AgressiveMp);
}

TEST(ClanGoal, KindsMakeTheirGoalsAndFirstGroup) {
    World w = clan_goal_world(100);
    AiTable t;
    t.set("Goal", 3).set("NomadicRange", AiValue::table(area_table(40, 50, 10, 20)));
    w.ai.script.clans[kClan] = t;
    ClanAi state;

    ClanHead head = w.build_clan_goal(kClan, state, ClanGoal::Nomadic);
    EXPECT_EQ(std::get<ai_goal::Nomadic>(head.goal_state).range, (Area{{10, 20}, {40, 50}}));
    head = w.build_clan_goal(kClan + 1, state, ClanGoal::Nomadic);
    EXPECT_EQ(std::get<ai_goal::Nomadic>(head.goal_state).range, (Area{{0, 0}, {100, 100}}));

    head = w.build_clan_goal(kClan, state, ClanGoal::Script);
    EXPECT_TRUE(std::holds_alternative<ScriptGoal>(head.goal_state));
    EXPECT_EQ(head.groups.at(0).limit, 255);
    head = w.build_clan_goal(kClan, state, ClanGoal::Idle);
    EXPECT_TRUE(std::holds_alternative<ai_goal::Plain>(head.goal_state));
    EXPECT_EQ(head.groups.at(0).limit, 5);
    EXPECT_EQ(head.group_size, 5);

    // The defensive reader writes the clan's home and range through the builder.
    head = w.build_clan_goal(kClan, state, ClanGoal::DefensiveMp);
    EXPECT_FALSE(std::get<Defensive>(head.goal_state).configured);
    EXPECT_EQ(state.range, 10);

    // Building never changes the script.
    const AiScript before = w.ai.script;
    std::move(head).apply_to(state);
    EXPECT_EQ(state.goal, ClanGoal::DefensiveMp);
    EXPECT_EQ(w.ai.script.clans, before.clans);
    EXPECT_EQ(w.ai.script.free_defensive, before.free_defensive);
}
