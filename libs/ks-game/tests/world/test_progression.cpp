#include <gtest/gtest.h>

#include "ks/game/world/progression.hpp"
#include "ks/game/world/world.hpp"
#include "table_fixture.hpp"

namespace ks::game {
namespace {

using K = GameColumnKind;

// Levels 1..3 and 50..51 with their XP, BaseStatMax and AbilityMax; unit 7 worth 100 XP with
// threshold 10; ability 4 needs Strength 20 at level 1 and Strength 30, Wisdom 5 at level 2.
ExperienceTables progress_tables() {
    const GameData data = fixture::parse_tables({
        {2024, {{"UnitID", K::U16}, {"XP", K::U32}, {"XPThreshold", K::U16}}, {{7, 100, 10}, {8, 50, 0}}},
        {2048,
         {{"Level", K::U8}, {"XP", K::U32}, {"BaseStatMax", K::U8}, {"AbilityMax", K::U8}},
         {{1, 0, 25, 1}, {2, 100, 30, 2}, {3, 300, 35, 3}, {50, 5000, 90, 9}, {51, 6000, 95, 9}}},
        {2062,
         {{"Ability", K::U8},
          {"Level", K::U8},
          {"Strength", K::U8},
          {"Stamina", K::U8},
          {"Agility", K::U8},
          {"Dexterity", K::U8},
          {"Charisma", K::U8},
          {"Intelligence", K::U8},
          {"Wisdom", K::U8}},
         {{4, 1, 20, 0, 0, 0, 0, 0, 0}, {4, 2, 30, 0, 0, 0, 0, 0, 5}}},
    });
    return ExperienceTables::load(data);
}

// A world whose owner 1 has a hero (figure 2: no unit, race 0) at `level`.
World progress_world(std::uint8_t level) {
    World w = World::create(MapGrid::new_square(16), JobTable{});
    w.xp_tables = std::make_shared<const ExperienceTables>(progress_tables());
    FigureRecord& hero = w.figures[2];
    hero.owner = 1;
    hero.kind = 10;
    hero.level = level;
    hero.stat(StatKind::Strength).base = 24;
    return w;
}

TEST(Progression, TablesLoadByColumnName) {
    const ExperienceTables t = progress_tables();
    EXPECT_EQ(t.unit_xp(7), (UnitExperience{100, 10}));
    EXPECT_EQ(t.xp_for_level(3), 300u);
    EXPECT_EQ(t.xp_for_level(4), std::nullopt);
    EXPECT_EQ(t.ability_max_at(10), 3);
    EXPECT_EQ(t.ability_max_at(0), 0);
    EXPECT_EQ(t.requirements.at({4, 2})[6], 5);
}

TEST(Progression, KillsAwardFallingExperience) {
    World w = progress_world(1);
    std::vector<std::uint32_t> got;
    for (std::uint32_t kill = 1; kill <= 101; ++kill) {
        w.xp_out.clear();
        w.credit_kill(2, 7);
        if (kill == 1 || kill == 2 || kill == 11 || kill == 100 || kill == 101)
            got.push_back(std::get<xp::Gained>(w.xp_out.front()).amount);
    }
    EXPECT_EQ(got, (std::vector<std::uint32_t>{100, 90, 50, 9, 0}));
    EXPECT_EQ(w.xp_pairs.at({1, 7}), 101u);
    w.xp_out.clear();
    w.credit_kill(2, 8);  // threshold 0
    EXPECT_EQ(std::get<xp::Gained>(w.xp_out.front()).amount, 0u);
    w.credit_kill(2, 9);  // no row: nothing counted
    EXPECT_FALSE(w.xp_pairs.contains({1, 9}));
}

TEST(Progression, OneLevelPerAwardWithPoints) {
    World w = progress_world(1);
    w.award_xp(1, 1000);  // past levels 2 and 3
    HeroProgress p = w.progress.at(1);
    EXPECT_EQ(p.level, 2);
    EXPECT_EQ(p.xp, 1000u);
    EXPECT_EQ(p.stat_points, 5);
    EXPECT_EQ(p.ability_points, 2);
    ASSERT_EQ(w.xp_out.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<xp::Gained>(w.xp_out[0]));
    EXPECT_EQ(std::get<xp::LevelUp>(w.xp_out[1]).level, 2);
    EXPECT_EQ(w.figure(2)->level, 2);
    w.award_xp(1, 0);
    EXPECT_EQ(w.progress.at(1).level, 3);
    w.award_xp(1, 0);  // level 4 has no row: nothing grows, Gained is still recorded
    EXPECT_EQ(w.progress.at(1).level, 3);
    EXPECT_EQ(w.xp_out.size(), 5u);

    World top = progress_world(50);
    top.award_xp(1, 4000);  // starts from level 50's 5000
    EXPECT_EQ(top.progress.at(1).level, 50);
    EXPECT_EQ(top.progress.at(1).xp, 5999u);

    World none = progress_world(1);
    none.xp_tables.reset();
    none.award_xp(1, 10);
    EXPECT_TRUE(none.progress.empty());
    EXPECT_TRUE(none.xp_out.empty());
}

TEST(Progression, BarAndProgressOfAFigure) {
    World w = progress_world(2);
    EXPECT_EQ(w.hero_progress(2), (HeroProgress{2, 100, 0, 0}));
    w.award_xp(1, 50);
    EXPECT_EQ(w.level_progress(2), (std::pair<std::uint32_t, std::uint32_t>{50, 200}));
    w.figures[3].owner = 1;
    w.figures[3].unit = 5;
    EXPECT_EQ(w.hero_progress(3), std::nullopt);
    EXPECT_EQ(w.level_progress(9), std::nullopt);
}

TEST(Progression, SpendingPointsAndAbilities) {
    World w = progress_world(1);
    w.progress[1] = HeroProgress{1, 0, 2, 1};
    EXPECT_FALSE(w.spend_stat_point(1, 4));  // Life is no attribute
    EXPECT_TRUE(w.spend_stat_point(1, 8));
    EXPECT_EQ(w.figure(2)->stat(StatKind::Strength).base, 25);
    EXPECT_FALSE(w.spend_stat_point(1, 8));  // at the level's cap of 25
    EXPECT_EQ(w.progress.at(1).stat_points, 1);

    w.skills[1] = {{4, 0, 1}, {4, 1, 1}, {255, 255, 255}};
    auto main = w.ability_slot_info(1, 0);
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->at_max);  // level 1 allows ability level 1
    EXPECT_EQ(main->missing,
              (std::vector<std::tuple<std::uint64_t, std::uint16_t, std::uint16_t>>{{8, 30, 25}, {9, 5, 0}}));
    EXPECT_FALSE(w.learn_ability(1, 0));
    EXPECT_TRUE(w.ability_slot_info(1, 1)->needs_main);
    EXPECT_EQ(w.ability_slot_info(1, 2), std::nullopt);

    EXPECT_EQ(w.new_ability_info(1, 4, 0), std::nullopt);  // already held
    EXPECT_EQ(w.new_ability_info(1, 6, 2), std::nullopt);  // no main slot of ability 6
    w.skills[1] = {{255, 255, 255}};
    auto fresh = w.new_ability_info(1, 4, 0);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->can_learn);
    EXPECT_TRUE(w.add_ability(1, 4, 0));
    EXPECT_EQ(w.skills.at(1)[0], (std::array<std::uint8_t, 3>{4, 0, 1}));
    EXPECT_EQ(w.progress.at(1).ability_points, 0);
    EXPECT_FALSE(w.add_ability(1, 5, 0));
}

}  // namespace
}  // namespace ks::game
