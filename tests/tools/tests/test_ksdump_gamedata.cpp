#include <gtest/gtest.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/game_data.hpp"
#include "run_program.hpp"

namespace ks::testsupport {
namespace {

using nlohmann::json;

TEST(KsdumpGameData, ListsTablesAndRowsByColumnName) {
    TempDir dir;
    write_file(dir / "GameData.cff",
               write_game_data({{.id = 2029, .payload = building_row({.building = 7, .life_points = 900})},
                                {.id = 2030, .payload = polygon_record(7, 1, 1, {{3, 4}})},
                                {.id = 2031, .payload = join_rows({building_requirement_row(7, 2, 50)})},
                                {.id = 2008, .payload = {1, 2, 3}}}));
    const std::string file = (dir / "GameData.cff").string();
    auto list = run_program(KSDUMP_PATH, {"gamedata", file});
    ASSERT_EQ(list.exit_code, 0) << list.err;
    auto listing = json::parse(list.out);
    ASSERT_EQ(listing["tables"].size(), 3u);
    EXPECT_EQ(listing["tables"][0]["name"], "buildings");
    EXPECT_EQ(listing["tables"][0]["row_size"], 23);
    EXPECT_EQ(listing["tables"][2]["trailing"], 0);
    EXPECT_EQ(listing["raw_chunks"][0]["id"], 2008);

    auto rows = run_program(KSDUMP_PATH, {"gamedata", file, "--table", "2029"});
    ASSERT_EQ(rows.exit_code, 0) << rows.err;
    auto r = json::parse(rows.out)["rows"][0];
    EXPECT_EQ(r["BuildingID"], 7);
    EXPECT_EQ(r["LifePoints"], 900);
    auto poly = json::parse(run_program(KSDUMP_PATH, {"gamedata", file, "--table", "2030"}).out);
    EXPECT_EQ(poly["rows"][0]["Coords2D"], json::parse("[[3, 4]]"));

    struct Bad {
        std::vector<std::string> args;
        const char* message;
    };
    const Bad bad[] = {
        {{"--table", "2003"}, "the game data has no table 2003 with a field map"},
        {{"--table", "70000"}, "--table wants a number up to 65535, not '70000'"},
        {{"--row-size", "8"}, "--row-size needs --table"},
        {{"--table", "2031", "--row-size", "0"}, "--row-size wants a size above 0"},
        {{"--table", "2031", "--row-size", "3"}, "a chunk of 5 bytes does not divide into 3-byte rows"},
    };
    for (const auto& b : bad) {
        std::vector<std::string> args = {"gamedata", file};
        args.insert(args.end(), b.args.begin(), b.args.end());
        auto run = run_program(KSDUMP_PATH, args);
        EXPECT_EQ(run.exit_code, 1) << b.message;
        EXPECT_NE(run.err.find(b.message), std::string::npos) << run.err;
    }
    write_file(dir / "bad.cff", "nothing");
    EXPECT_EQ(run_program(KSDUMP_PATH, {"gamedata", (dir / "bad.cff").string()}).exit_code, 1);
}

// The hex of the bytes from..to-1 of a row filled with `filler` plus the offset.
std::string filler_hex(std::uint8_t filler, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i)
        out += fmt::format("{:02x}", static_cast<std::uint8_t>(filler + i));
    return out;
}

// Every table whose layout the game data gives, laid out byte for byte, dumps each field's
// value by its name and every byte no field names by its offset. Tables whose record length is
// not known are split with --row-size; tables known only by name stay raw under their names.
TEST(KsdumpGameData, EveryKnownLayoutDumpsEveryField) {
    TempDir dir;
    SpellRow spell;
    for (std::uint32_t i = 0; i < 10; ++i) spell.params[i] = 1000 + i;
    spell.params[9] = 0xFFFFFFF0;
    spell.line = 412;
    spell.value52 = 70000;
    spell.value56 = 1500;
    spell.skill_levels[0] = 3;
    spell.skill_levels[1] = 5;
    spell.skill_levels[2] = 7;
    spell.faction = 2;
    spell.target_type = 4;
    spell.filler = 0x40;
    const std::vector<std::int16_t> stats = {1, -2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, -17};
    write_file(dir / "GameData.cff",
               write_game_data({
                   {.id = 2016, .payload = game_text_row(501, 1, 1, "intro_01", "Welcome, Hero")},
                   {.id = 2039,
                    .payload = join_rows({ability_string_row(3, 2, 1234), ability_string_row(7, 0, 99)})},
                   {.id = 2041, .payload = merchant_row(12, 0x0345)},
                   {.id = 2042,
                    .payload = join_rows({merchant_stock_row(12, 3001, 5), merchant_stock_row(12, 2999, 1)})},
                   {.id = 2057, .payload = polygon_record(20, 3, 1, {{0xFF2E, 210}, {210, 210}, {0, 0}})},
                   {.id = 2002, .payload = spell_row(spell)},
                   {.id = 2054,
                    .payload = join_rows(
                        {spell_line_row(412, 7001, 7002, 80, 0x10), spell_line_row(413, 7003, 0, 80)})},
                   {.id = 2003, .payload = item_row(3001, 6, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE})},
                   {.id = 2004, .payload = item_stats_row(3001, stats)},
                   {.id = 2023, .payload = {1, 2, 200}},
                   {.id = 2052, .payload = {1, 0, 0, 0}},
                   {.id = 2062, .payload = {1, 2, 3}},
               }));
    const std::string file = (dir / "GameData.cff").string();

    auto list = run_program(KSDUMP_PATH, {"gamedata", file});
    ASSERT_EQ(list.exit_code, 0) << list.err;
    const json listing = json::parse(list.out);
    std::vector<std::tuple<int, std::string, int, int>> tables;
    for (const auto& t : listing["tables"]) tables.emplace_back(t["id"], t["name"], t["row_size"], t["rows"]);
    EXPECT_EQ(tables, (std::vector<std::tuple<int, std::string, int, int>>{{2016, "text", 566, 1},
                                                                           {2039, "ability_string_ids", 4, 2},
                                                                           {2041, "merchants", 4, 1},
                                                                           {2042, "merchant_items", 6, 2},
                                                                           {2057, "object_outlines", 5, 1},
                                                                           {2002, "spells", 76, 1}}));
    std::vector<std::pair<int, std::string>> raw;
    for (const auto& c : listing["raw_chunks"]) raw.emplace_back(c["id"], c["name"]);
    EXPECT_EQ(raw, (std::vector<std::pair<int, std::string>>{{2054, "spell_lines"},
                                                             {2003, "items"},
                                                             {2004, "item_stats"},
                                                             {2023, "faction_relations"},
                                                             {2052, "platforms"},
                                                             {2062, "ability_requirements"}}));

    const json spell_row_json = {
        {"index", 0},
        {"Params0", 1000},
        {"Params1", 1001},
        {"Params2", 1002},
        {"Params3", 1003},
        {"Params4", 1004},
        {"Params5", 1005},
        {"Params6", 1006},
        {"Params7", 1007},
        {"Params8", 1008},
        {"Params9", 0xFFFFFFF0u},
        {"Bytes40", filler_hex(0x40, 40, 50)},
        {"SpellLine", 412},
        {"Field52", 70000},
        {"Field56", 1500},
        {"Bytes58", filler_hex(0x40, 58, 64)},
        {"SkillLevel1", 3},
        {"Bytes65", filler_hex(0x40, 65, 67)},
        {"SkillLevel2", 5},
        {"Bytes68", filler_hex(0x40, 68, 70)},
        {"SkillLevel3", 7},
        {"Bytes71", filler_hex(0x40, 71, 74)},
        {"Faction", 2},
        {"TargetType", 4},
        {"SpellID", nullptr},
        {"ManaUsage", nullptr},
        {"CastTime", nullptr},
        {"RecastTime", nullptr},
        {"RangeMin", nullptr},
        {"RangeMax", nullptr},
        {"SkillMajorID1", nullptr},
        {"SkillMinorID1", nullptr},
        {"SkillMajorID2", nullptr},
        {"SkillMinorID2", nullptr},
        {"SkillMajorID3", nullptr},
        {"SkillMinorID3", nullptr},
    };
    json stats_row = {{"index", 0}, {"ItemID", 3001}};
    for (const char* n : {"Strength", "Stamina", "Agility", "Dexterity", "Life", "Charisma", "Intelligence",
                          "Wisdom", "Mana", "AC", "ResistFire", "ResistIce", "ResistBlackMagic",
                          "ResistMindMagic", "WalkSpeed", "FightSpeed", "CastSpeed"})
        stats_row[n] = nullptr;
    stats_row["Bytes2"] = [&] {  // the 17 stats, i16 little-endian, after the id
        std::string hex;
        for (std::int16_t v : stats) {
            const auto u = static_cast<std::uint16_t>(v);
            hex += fmt::format("{:02x}{:02x}", u & 0xFF, u >> 8);
        }
        return hex;
    }();

    // An 80-byte spell line row: its three fields, the unnamed bytes between and after them.
    auto spell_line_json = [](int index, int line, int text, int description, std::uint8_t filler) {
        json row = {{"index", index},
                    {"SpellLineID", line},
                    {"Bytes2", filler_hex(filler, 2, 26)},
                    {"TextID", text},
                    {"Bytes28", filler_hex(filler, 28, 73)},
                    {"DescriptionTextID", description},
                    {"Bytes75", filler_hex(filler, 75, 80)}};
        for (const char* n : {"Flags", "MagicBase", "Availability", "UIExtTTId", "MeshName"})
            row[n] = nullptr;
        return row;
    };

    struct Case {
        std::vector<std::string> args;
        json rows;
    };
    const Case cases[] = {
        {{"--table", "2016"},
         {{{"index", 0},
           {"ID", 501},
           {"Language", 1},
           {"Dialog", 1},
           {"Tag", "intro_01"},
           {"String", "Welcome, Hero"}}}},
        {{"--table", "2039"},
         {{{"index", 0}, {"Ability", 3}, {"Specialisation", 2}, {"StringID", 1234}},
          {{"index", 1}, {"Ability", 7}, {"Specialisation", 0}, {"StringID", 99}}}},
        {{"--table", "2041"}, {{{"index", 0}, {"MerchantID", 12}, {"UnitID", 0x0345}}}},
        {{"--table", "2042"},
         {{{"index", 0}, {"MerchantID", 12}, {"ItemID", 3001}, {"Count", 5}},
          {{"index", 1}, {"MerchantID", 12}, {"ItemID", 2999}, {"Count", 1}}}},
        {{"--table", "2057"},
         {{{"index", 0},
           {"ObjectID", 20},
           {"OutlineID", 3},
           {"bCastShadow", 1},
           {"Count", 3},
           {"Coords2D", {{0xFF2E, 210}, {210, 210}, {0, 0}}}}}},
        {{"--table", "2002"}, {spell_row_json}},
        {{"--table", "2054", "--row-size", "80"},
         {spell_line_json(0, 412, 7001, 7002, 0x10), spell_line_json(1, 413, 7003, 0, 0)}},
        {{"--table", "2003", "--row-size", "8"},
         {{{"index", 0},
           {"ItemID", 3001},
           {"ItemType1", 6},
           {"ItemType2", nullptr},
           {"Flags", nullptr},
           {"SetID", nullptr},
           {"MerchantPurchasePrice", nullptr},
           {"MerchantSalesPrice", nullptr},
           {"StringID", nullptr},
           {"UnitID", nullptr},
           {"BuildingID", nullptr},
           {"CreoID", nullptr},
           {"Bytes3", "aabbccddee"}}}},
        {{"--table", "2004", "--row-size", "36"}, {stats_row}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
        std::vector<std::string> args = {"gamedata", file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto run = run_program(KSDUMP_PATH, args);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(json::parse(run.out)["rows"], c.rows);
    }

    // Rows shorter than a placed field: the field reads as absent and its bytes show raw.
    auto short_rows = run_program(KSDUMP_PATH, {"gamedata", file, "--table", "2054", "--row-size", "40"});
    ASSERT_EQ(short_rows.exit_code, 0) << short_rows.err;
    const json cut = json::parse(short_rows.out)["rows"];
    ASSERT_EQ(cut.size(), 4u);  // 160 bytes
    EXPECT_EQ(cut[0]["TextID"], 7001);
    EXPECT_EQ(cut[0]["Bytes28"], filler_hex(0x10, 28, 40));
    EXPECT_EQ(cut[0]["DescriptionTextID"], nullptr);
    EXPECT_EQ(cut[2]["SpellLineID"], 413);
}

}  // namespace
}  // namespace ks::testsupport
