#include "ks/game/data/portal_tables.hpp"

#include <gtest/gtest.h>

#include "table_fixture.hpp"
#include "ks/game/data/game_tables.hpp"
#include "ks/game/world/map_objects.hpp"

namespace ks::game {
namespace {

using K = GameColumnKind;

const std::vector<ColumnDef> kPortalCols = {
    {"PortalID", K::U16}, {"PlatformID", K::U32}, {"TargetX", K::U16}, {"TargetY", K::U16}, {"Flags", K::U8}};

ColumnDef filename_col() {
    ColumnDef c{"Filename", K::Text};
    c.width = 32;
    return c;
}

TEST(PortalTables, ReadsRowsByColumnNameAndSkipsRowsWithoutKeys) {
    const PortalTables t = PortalTables::read(fixture::parse_tables({
        {kPortalsTable, kPortalCols, {{1, 7, 10, 20, 0}, {2, 7, 30, 40, 1}, {3, 7, 50, 60, 1}, {1, 9, 5, 6, 1}}},
        {kPlatformsTable, {{"PlatformID", K::U32}, filename_col()}, {{7, "a.map"}, {8, ""}, {7, "c.map"}}},
    }));
    // A later row with the same id replaces the earlier one.
    EXPECT_EQ(t.portal(1), (Portal{9, 5, 6, 1}));
    EXPECT_EQ(t.portal(4), std::nullopt);
    EXPECT_EQ(t.platform_file(7), "c.map");
    EXPECT_EQ(t.platform_file(8), std::nullopt);  // empty file name skipped
    // Arrival: the first portal in id order with flags exactly 1.
    EXPECT_EQ(t.arrival(7), (Cell{30, 40}));
    EXPECT_EQ(t.arrival(9), (Cell{5, 6}));
    EXPECT_EQ(t.arrival(8), std::nullopt);
}

TEST(PortalTables, GameTablesHoldThem) {
    const GameTables g = GameTables::build(fixture::parse_tables({
        {kPortalsTable, kPortalCols, {{4, 2, 8, 9, 1}}},
    }));
    ASSERT_NE(g.portals, nullptr);
    EXPECT_EQ(g.portals->arrival(2), (Cell{8, 9}));
}

TEST(PortalTables, MissingColumnsAndTables) {
    // Without Flags a portal reads flags 0 and is never an arrival; without PlatformID it is skipped.
    const PortalTables t = PortalTables::read(fixture::parse_tables({
        {kPortalsTable, {{"PortalID", K::U16}, {"PlatformID", K::U32}, {"TargetX", K::U16}}, {{1, 7, 10}}},
    }));
    EXPECT_EQ(t.portal(1), (Portal{7, 10, 0, 0}));
    EXPECT_EQ(t.arrival(7), std::nullopt);
    EXPECT_TRUE(t.platforms.empty());

    const PortalTables no_platform = PortalTables::read(fixture::parse_tables({
        {kPortalsTable, {{"PortalID", K::U16}, {"TargetX", K::U16}}, {{1, 10}}},
    }));
    EXPECT_TRUE(no_platform.portals.empty());
}

TEST(PortalTables, PlatformOfMapNormalisesBothSides) {
    PortalTables t;
    t.platforms = {{1, "a.map"}, {2, "maps/b.map"}, {3, ".map"}};
    EXPECT_EQ(t.platform_of_map("C:/game/MAPS/B.MAP"), 2u);
    EXPECT_EQ(t.platform_of_map("maps\\b"), 2u);
    EXPECT_EQ(t.platform_of_map("A.Map"), 1u);
    EXPECT_EQ(t.platform_of_map("b.map"), std::nullopt);
    EXPECT_EQ(t.platform_of_map("xa.map"), std::nullopt);  // a suffix match needs the separator
    EXPECT_EQ(t.platform_of_map(".MAP"), 3u);               // ".map" alone normalises to empty
}

TEST(PortalTables, PlatformTitles) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"M12_lost_valley.map", "Lost Valley"},
        {"lost_valley.map", "Lost Valley"},
        {"x1_y.map", "X1 Y"},
        {"000_zurevuzu_pass.map", "Zurevuzu Pass"},
        {"maps\\M1_a__b.map", "A  B"},
        {"dir/M1_x.MAP", "X.MAP"},  // the ".map" test is case-sensitive
        {"MM_dark.map", "MM Dark"},    // a code needs a digit
        {"_lead.map", "Lead"},         // '_' first: no code, the empty first word adds no space
        {"M1_.map", "M1 "},            // '_' last: kept
    };
    for (const auto& [file, title] : cases) EXPECT_EQ(portal_names::title_of(file), title) << file;

    PortalTables t;
    t.platforms = {{1, "M12_lost_valley.map"}, {2, "M3_.map"}};
    EXPECT_EQ(t.platform_title(1), "Lost Valley");
    EXPECT_EQ(t.platform_title(9), std::nullopt);
    t.platforms[2] = ".map";
    EXPECT_EQ(t.platform_title(2), std::nullopt);
}

TEST(PortalTables, FirstObjectOfEntryKind) {
    std::vector<PlacedSpecial> specials = {{{1, 2}, 768, 0, 0}, {{3, 4}, 769, 0, 0}, {{5, 6}, 769, 0, 0}};
    EXPECT_EQ(map_objects::first_of_kind(specials), (Cell{3, 4}));
    specials.erase(specials.begin() + 1, specials.end());
    EXPECT_EQ(map_objects::first_of_kind(specials), std::nullopt);
}

}  // namespace
}  // namespace ks::game
