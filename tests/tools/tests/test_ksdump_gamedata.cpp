#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/game_data.hpp"
#include "run_program.hpp"

namespace ks::testsupport {
namespace {

TEST(KsdumpGameData, ListsTablesAndRowsByColumnName) {
    TempDir dir;
    write_file(
        dir / "GameData.cff",
        write_game_data({{.id = 2029, .payload = building_row({.building = 7, .life_points = 900})},
                         {.id = 2030, .payload = polygon_record(7, 1, 1, {{3, 4}})},
                         {.id = 2031, .payload = join_rows({building_requirement_row(7, 2, 50)})},
                         {.id = 2008, .payload = {1, 2, 3}}}));
    const std::string file = (dir / "GameData.cff").string();
    auto list = run_program(KSDUMP_PATH, {"gamedata", file});
    ASSERT_EQ(list.exit_code, 0) << list.err;
    auto json = nlohmann::json::parse(list.out);
    ASSERT_EQ(json["tables"].size(), 3u);
    EXPECT_EQ(json["tables"][0]["name"], "buildings");
    EXPECT_EQ(json["tables"][0]["row_size"], 23);
    EXPECT_EQ(json["tables"][2]["trailing"], 0);
    EXPECT_EQ(json["raw_chunks"][0]["id"], 2008);

    auto rows = run_program(KSDUMP_PATH, {"gamedata", file, "--table", "2029"});
    ASSERT_EQ(rows.exit_code, 0) << rows.err;
    auto r = nlohmann::json::parse(rows.out)["rows"][0];
    EXPECT_EQ(r["BuildingID"], 7);
    EXPECT_EQ(r["LifePoints"], 900);
    auto poly = nlohmann::json::parse(run_program(KSDUMP_PATH, {"gamedata", file, "--table", "2030"}).out);
    EXPECT_EQ(poly["rows"][0]["Coords2D"], nlohmann::json::parse("[[3, 4]]"));

    auto missing = run_program(KSDUMP_PATH, {"gamedata", file, "--table", "2003"});
    EXPECT_EQ(missing.exit_code, 1);
    write_file(dir / "bad.cff", "nothing");
    EXPECT_EQ(run_program(KSDUMP_PATH, {"gamedata", (dir / "bad.cff").string()}).exit_code, 1);
}

}  // namespace
}  // namespace ks::testsupport
