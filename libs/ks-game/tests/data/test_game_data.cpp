#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <thread>

#include "ks/assets/text/language.hpp"
#include "ks/game/data/game_data.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/chunk_file.hpp"
#include "ks/testsupport/game_data.hpp"

namespace ks::game {
namespace {

using namespace ks::testsupport;
using K = GameColumnKind;

std::string display(const KsError& e) {
    return e.to_string();
}

// A text table layout of the tests' own: TextID u16, LanguageID u8, Content of 8 bytes.
constexpr std::uint32_t kTextWidth = 8;
GameSchemaSet text_schemas() {
    GameTableSchema s;
    s.id = 2016;
    s.name = "text";
    s.row_size = 3 + kTextWidth;
    s.columns =
        packed({{"TextID", K::U16}, {"LanguageID", K::U8}, {"Content", K::Text, {"String"}, kTextWidth}});
    return GameSchemaSet({s});
}

TEST(GameSchema, RegistryHoldsTheBuildingLayoutsAndNamesTheRest) {
    const GameTableSchema* b = GameTableSchema::by_id(2029);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->name, "buildings");
    EXPECT_EQ(b->row_size, 23u);
    std::uint64_t end = 0;
    for (const auto& c : b->columns) end = std::max<std::uint64_t>(end, c.offset + c.size());
    EXPECT_EQ(end, 23u);  // the columns cover the record exactly
    EXPECT_EQ(GameTableSchema::by_id(2030)->variable, 1);
    EXPECT_EQ(GameTableSchema::by_id(2031)->row_size, 5u);
    ASSERT_NE(GameTableSchema::by_id(2003), nullptr);
    EXPECT_EQ(GameTableSchema::by_id(2003)->name, "items");
    EXPECT_FALSE(GameTableSchema::by_id(2003)->has_field_map());
    EXPECT_EQ(GameTableSchema::by_id(2000), nullptr);
    EXPECT_EQ(GameTableSchema::by_id(2073), nullptr);
    EXPECT_EQ(GameTableSchema::by_id(2007), nullptr);  // an empty slot
}

// The layouts as the game data gives them: row size, variable records, and where each named
// field lies (kNoOffset: named, place not known).
TEST(GameSchema, RegistryLayoutsAndColumnKinds) {
    struct Col {
        const char* name;
        K kind;
        std::uint64_t offset;
    };
    struct Case {
        std::uint16_t id;
        const char* name;
        std::uint16_t row_size;
        std::uint8_t variable;
        std::vector<Col> columns;
    };
    const Case cases[] = {
        {2016,
         "text",
         566,
         0,
         {{"TextID", K::U16, 0},
          {"LanguageID", K::U8, 2},
          {"Mode", K::U8, 3},
          {"Handle", K::Text, 4},
          {"Content", K::Text, 54}}},
        {2039,
         "ability_string_ids",
         4,
         0,
         {{"Ability", K::U8, 0}, {"Specialisation", K::U8, 1}, {"StringID", K::U16, 2}}},
        {2041, "merchants", 4, 0, {{"MerchantID", K::U16, 0}, {"UnitID", K::U16, 2}}},
        {2042,
         "merchant_items",
         6,
         0,
         {{"MerchantID", K::U16, 0}, {"ItemID", K::U16, 2}, {"Count", K::U16, 4}}},
        {2057,
         "object_outlines",
         5,
         1,
         {{"ObjectID", K::U16, 0}, {"OutlineID", K::U8, 2}, {"bCastShadow", K::U8, 3}, {"Count", K::U8, 4}}},
        {2002,
         "spells",
         76,
         0,
         {{"Params0", K::U32, 0},
          {"Params9", K::U32, 36},
          {"SpellLine", K::U16, 50},
          {"Field52", K::U32, 52},
          {"Field56", K::U16, 56},
          {"SkillLevel1", K::U8, 64},
          {"SkillLevel2", K::U8, 67},
          {"SkillLevel3", K::U8, 70},
          {"CastType1", K::U8, 74},
          {"CastType2", K::U8, 75},
          {"SpellID", K::U16, kNoOffset},
          {"RangeMax", K::U16, kNoOffset}}},
        {2054,
         "spell_lines",
         0,
         0,
         {{"SpellLineID", K::U16, 0},
          {"TextID", K::U16, 26},
          {"DescriptionTextID", K::U16, 73},
          {"MagicBase", K::U8, kNoOffset},
          {"UIExtTTId", K::U16, kNoOffset},
          {"MeshName", K::Text, kNoOffset}}},
        {2003,
         "items",
         0,
         0,
         {{"ItemID", K::U16, 0}, {"ItemType1", K::U8, 2}, {"MerchantSalesPrice", K::U32, kNoOffset}}},
        {2004, "item_stats", 0, 0, {{"ItemID", K::U16, 0}, {"Strength", K::I16, kNoOffset}}},
        {2005, "creature_parameters", 0, 0, {{"Level", K::U16, kNoOffset}}},
        {2017, "item_requirements", 0, 0, {{"Count", K::U8, kNoOffset}}},
        {2023, "faction_relations", 0, 0, {{"AggressionValue", K::U8, kNoOffset}}},
        {2052, "platforms", 0, 0, {{"PlatformID", K::U32, kNoOffset}, {"Filename", K::Text, kNoOffset}}},
        {2053, "portals", 0, 0, {{"PlatformID", K::U32, kNoOffset}, {"TargetY", K::U16, kNoOffset}}},
        {2062, "ability_requirements", 0, 0, {{"Ability", K::U8, kNoOffset}, {"Wisdom", K::U8, kNoOffset}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const GameTableSchema* s = GameTableSchema::by_id(c.id);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->name, c.name);
        EXPECT_EQ(s->row_size, c.row_size);
        EXPECT_EQ(s->variable, c.variable);
        const auto index = GameColumnIndex::build(s->columns);
        for (const auto& col : c.columns) {
            SCOPED_TRACE(col.name);
            const GameColumn* found = index.find_ptr(col.name);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->kind, col.kind);
            EXPECT_EQ(found->offset, col.offset);
        }
    }
    const auto text = GameColumnIndex::build(GameTableSchema::by_id(2016)->columns);
    EXPECT_EQ(text.find_ptr("Tag")->width, 50u);
    EXPECT_EQ(text.find_ptr("String")->width, 512u);
}

// What every entry must keep so that rows, dumps and overlays agree on the bytes: an integer
// first column (the row key) at byte 0; placed columns back to back from byte 0, so an offset is
// the sum of the sizes before it, and covering the whole record when its size is known; the
// unplaced columns after them; no name or alias that finds two columns.
TEST(GameSchema, EveryRegistryEntryLaysItsColumnsBackToBack) {
    const auto& all = GameSchemaSet::retail().schemas();
    EXPECT_EQ(all.size(), 45u);
    for (const auto& s : all) {
        SCOPED_TRACE(s.id);
        ASSERT_FALSE(s.columns.empty());
        const K key = s.columns.front().kind;
        EXPECT_TRUE(key == K::U8 || key == K::U16 || key == K::U32);
        std::uint64_t next = 0;
        bool unplaced_seen = false;
        std::vector<std::string> names;
        for (const auto& c : s.columns) {
            SCOPED_TRACE(c.name);
            if (c.placed()) {
                EXPECT_FALSE(unplaced_seen);
                EXPECT_EQ(c.offset, next);
                next += c.size();
            } else {
                unplaced_seen = true;
            }
            names.push_back(c.name);
            for (const auto& a : c.aliases) names.push_back(a);
        }
        if (s.has_field_map()) {
            EXPECT_EQ(next, s.row_size);
        }
        for (auto& n : names)
            std::transform(n.begin(), n.end(), n.begin(), [](unsigned char ch) { return std::tolower(ch); });
        std::sort(names.begin(), names.end());
        EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    }
}

// The fields that the included mod's overlays name are columns of their tables.
TEST(GameSchema, OverlayFieldsOfTheIncludedModAreColumns) {
    const std::pair<std::uint16_t, std::vector<const char*>> overlays[] = {
        {2003, {"ItemType1", "StringID", "MerchantSalesPrice", "MerchantPurchasePrice"}},
        {2012, {"Count", "DisplayMode", "MeshName"}},
        {2013, {"NewItemID"}},
        {2014, {"Count", "SpellID"}},
        {2016, {"Language", "String"}},
        {2017, {"Count", "SkillLevel", "SkillMajorID", "SkillMinorID"}},
        {2018, {"SpellID"}},
        {2042, {"ItemID", "Count"}},
        {2054, {"UIExtTTId", "MeshName"}},
        {2058, {"StringID"}},
    };
    for (const auto& [id, fields] : overlays) {
        const GameTableSchema* s = GameTableSchema::by_id(id);
        ASSERT_NE(s, nullptr) << id;
        const auto index = GameColumnIndex::build(s->columns);
        for (const char* f : fields) EXPECT_NE(index.find_ptr(f), nullptr) << id << " " << f;
    }
}

TEST(GameData, BuildingRowsReadBackThroughEveryNameAndAlias) {
    BuildingRow r{.building = 0x1234,
                  .race = 3,
                  .worker_places = 4,
                  .max_workers = 5,
                  .life_points = 1500,
                  .string_id = 777,
                  .rot_x = -12,
                  .rot_y = 34,
                  .outline_count = 2,
                  .walk_job_duration = 900,
                  .dependent_building = 0x0203,
                  .angle_offset = 90,
                  .ui_ext_tt = 4242,
                  .flags = 0x81};
    const auto file =
        write_game_data({{.id = 2029, .payload = join_rows({building_row(r), building_row({.building = 9})})},
                         {.id = 2031, .payload = join_rows({building_requirement_row(0x1234, 7, 300)})}});
    auto data = GameData::parse(file);
    ASSERT_TRUE(data) << display(data.error());
    const GameTable* t = data->table(2029);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->rows.size(), 2u);
    EXPECT_EQ(t->row_size, 23u);
    EXPECT_EQ(t->name, "buildings");
    const GameRow& row = t->rows[0];
    struct Case {
        const char* name;
        const char* alias;
        int size;
        std::uint32_t want;
    };
    const Case cases[] = {
        {"BuildingID", "buildingid", 2, 0x1234},
        {"RaceID", "RACEID", 1, 3},
        {"WorkerPlaces", "CanEnter", 1, 4},
        {"MaxWorkers", "Slots", 1, 5},
        {"LifePoints", "Health", 2, 1500},
        {"StringID", "NameID", 2, 777},
        {"CenterOfRotationX", "RotCenterX", 2, static_cast<std::uint16_t>(-12)},
        {"CenterOfRotationY", "RotCenterY", 2, 34},
        {"OutlineCount", "NumOfPolygons", 1, 2},
        {"SpecialWalkJobDuration", "WorkerCycleTime", 2, 900},
        {"DependentBuildingID", "BuildingReqID", 2, 0x0203},
        {"AngleOffset", "InitialAngle", 2, 90},
        {"UIExtTTId", "DescriptionExtID", 2, 4242},
        {"Flags", "flags", 1, 0x81},
    };
    for (const auto& c : cases) {
        for (const char* n : {c.name, c.alias}) {
            SCOPED_TRACE(n);
            if (c.size == 1)
                EXPECT_EQ(row.get_u8(n), c.want);
            else
                EXPECT_EQ(row.get_u16(n), c.want);
        }
    }
    EXPECT_EQ(row.get_i16("RotCenterX"), -12);
    EXPECT_EQ(row.get_u8("NoSuchColumn"), std::nullopt);
    EXPECT_EQ(row.get_u32("UIExtTTId"), std::nullopt);  // 4 bytes at offset 20 pass the 23-byte row

    const GameTable* req = data->table(2031);
    ASSERT_NE(req, nullptr);
    ASSERT_EQ(req->rows.size(), 1u);
    for (const char* n : {"GoodID", "ResourceID"}) EXPECT_EQ(req->rows[0].get_u8(n), 7);
    for (const char* n : {"Amount", "ResourceRequirement"}) EXPECT_EQ(req->rows[0].get_u16(n), 300);
    EXPECT_EQ(req->rows[0].get_u16("BuildingID"), 0x1234);
}

TEST(GameData, PolygonRecordsGiveTheirPointLists) {
    const auto file = write_game_data(
        {{.id = 2030,
          .payload = join_rows({polygon_record(5, 1, 1, {{1, 2}, {300, 4}, {5, 65535}}),
                                polygon_record(5, 2, 0, {}), polygon_record(6, 1, 0, {{7, 8}})})}},
        3);
    auto data = GameData::parse(file);
    ASSERT_TRUE(data) << display(data.error());
    const GameTable* t = data->table(2030);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->rows.size(), 3u);
    EXPECT_EQ(t->row_size, 5u);
    EXPECT_EQ(t->rows[0].get_coords(), (std::vector<Coord>{{1, 2}, {300, 4}, {5, 65535}}));
    EXPECT_TRUE(t->rows[1].get_coords().empty());
    EXPECT_EQ(t->rows[2].get_coords(), (std::vector<Coord>{{7, 8}}));
    EXPECT_EQ(t->rows[0].get_u8("PolygonID"), 1);
    EXPECT_EQ(t->rows[0].get_u8("CastsShadow"), 1);
    EXPECT_EQ(t->rows[2].get_u16("BuildingID"), 6);
    EXPECT_EQ(t->rows[2].index, 2u);
    EXPECT_TRUE(data->table(2029) == nullptr);
}

TEST(GameData, LayoutChoiceAndRowsThatDoNotFitAreRefused) {
    GameTableSchema s;
    s.id = 2040;
    s.name = "pairs";
    s.row_size = 4;
    s.alt_row_size = 3;
    s.columns = packed({{"Key", K::U16}, {"Value", K::U16}});
    s.alt_columns = packed({{"Key", K::U16}, {"Short", K::U8}});
    const GameSchemaSet schemas({s});
    struct Case {
        std::size_t size;
        std::size_t rows;
        std::uint8_t layout;
        const char* error;  // nullptr: read
    };
    for (const Case c :
         {Case{8, 2, 0, nullptr}, Case{9, 3, 1, nullptr}, Case{12, 3, 0, nullptr}, Case{0, 0, 0, nullptr},
          Case{11, 0, 0, "table 2040 (pairs): a chunk of 11 bytes does not divide into 4 or 3-byte rows"}}) {
        SCOPED_TRACE(c.size);
        ByteVec payload(c.size, 0x11);
        auto data = GameData::parse(write_game_data({{.id = 2040, .payload = payload}}), schemas);
        if (c.error) {
            ASSERT_FALSE(data);
            EXPECT_EQ(data.error().kind(), ErrorKind::Schema);
            EXPECT_NE(display(data.error()).find(c.error), std::string::npos) << display(data.error());
            continue;
        }
        ASSERT_TRUE(data) << display(data.error());
        const GameTable* t = data->table(2040);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->rows.size(), c.rows);
        EXPECT_EQ(t->layout, c.layout);
        EXPECT_TRUE(t->trailing.empty());
        EXPECT_EQ(GameData::table_bytes(*t), payload);
        if (c.layout == 1) {
            EXPECT_EQ(t->rows[0].get_u8("Short"), 0x11);
        }
    }
}

TEST(GameData, UnknownChunksStayRawAndShowInTheReport) {
    const auto file = write_game_data(
        {{.id = 2007, .payload = {1, 2}},
         {.id = 2003, .slot = 4, .version = 9, .payload = {9, 9, 9}},
         {.id = 2031, .slot = 2, .version = 6, .payload = building_requirement_row(1, 2, 3), .zlib = true},
         {.id = 2008, .payload = {}}});
    auto data = GameData::parse(file);
    ASSERT_TRUE(data) << display(data.error());
    EXPECT_EQ(data->chunk_ids, (std::vector<std::uint16_t>{2007, 2003, 2031, 2008}));
    ASSERT_EQ(data->raw_chunks.size(), 3u);
    EXPECT_EQ(data->raw_chunks[1].id, 2003);  // a named table without a row size is not misread
    EXPECT_EQ(data->raw_chunks[1].slot, 4);
    EXPECT_EQ(data->raw_chunks[1].chunk_version, 9);
    EXPECT_EQ(data->raw_chunks[1].bytes, (ByteVec{9, 9, 9}));
    const GameTable* t = data->table(2031);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->slot, 2);
    EXPECT_EQ(t->chunk_version, 6);
    EXPECT_EQ(data->row_total(), 1u);
    EXPECT_EQ(data->report().lines(),
              (std::vector<std::string>{
                  "GameData.cff: 1 tables, 1 records",
                  "GameData.cff: chunk(s) [2007, 2003, 2008] have no field map here and are kept unread"}));

    // A table assembled with bytes after its last record (the parser never makes one) keeps
    // them in its bytes and in the report.
    data->tables[0].trailing = {0xAA, 0xBB, 0xCC};
    EXPECT_EQ(GameData::table_bytes(data->tables[0]), (ByteVec{1, 0, 2, 3, 0, 0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(data->report().lines().back(),
              "GameData.cff: table 2031 (building_requirements) has 3 byte(s) that fit no whole record; kept "
              "unread (a changed record layout?)");
}

TEST(GameData, ContainerAndRecordErrorsNameWhatIsWrong) {
    auto good = write_game_data({{.id = 2031, .payload = building_requirement_row(1, 2, 3)}});
    ByteVec bad_magic = good;
    bad_magic[0] ^= 0xFF;
    ByteVec bad_version = good;
    bad_version[4] = 7;
    ByteVec cut_descriptor(good.begin(), good.begin() + 26);
    ByteVec cut_payload(good.begin(), good.end() - 1);
    ContainerSpec mismatch = container(3, {zlib_chunk(2031, 1, ByteVec(10, 1))});
    mismatch.chunks[0].unpacked_size = 12;
    const ByteVec overrun = write_game_data(
        {{.id = 2030,
          .payload = join_rows({polygon_record(1, 1, 0, {{1, 1}}), polygon_record(2, 1, 0, {{1, 1}}, 3)})}});
    const ByteVec too_many =
        write_game_data({{.id = 2031, .payload = ByteVec(5 * (kMaxTableRows + 1)), .zlib = true}});
    const ByteVec cut_header = write_game_data({{.id = 2030, .payload = {1, 0, 1}}});
    const ByteVec ragged = write_game_data(
        {{.id = 2031, .payload = join_rows({building_requirement_row(1, 2, 3), {0xAA, 0xBB, 0xCC}})}});
    const ByteVec ragged_stock = write_game_data({{.id = 2042, .payload = ByteVec(10)}});
    struct Case {
        const char* what;
        ByteVec bytes;
        const char* fragment;
    };
    const Case cases[] = {
        {"short header", ByteVec(good.begin(), good.begin() + 10), "a header is 20"},
        {"magic", bad_magic, "magic"},
        {"version", bad_version, "version 7"},
        {"cut descriptor", cut_descriptor, ""},
        {"cut payload", cut_payload, ""},
        {"size mismatch", write_chunk_file(mismatch), "inflated to 10 bytes, the descriptor declares 12"},
        {"overrun", overrun,
         "table 2030 (building_polygon) row 1 at byte 9: the record counts 3 point pairs"},
        {"too many records", too_many, "table 2031 (building_requirements) holds 1048577 records"},
        {"cut header", cut_header, "table 2030 (building_polygon) row 0 at byte 0"},
        {"rows that do not fit", ragged,
         "table 2031 (building_requirements): a chunk of 8 bytes does not divide into 5-byte rows"},
        {"stock rows that do not fit", ragged_stock,
         "table 2042 (merchant_items): a chunk of 10 bytes does not divide into 6-byte rows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto data = GameData::parse(c.bytes);
        ASSERT_FALSE(data);
        EXPECT_NE(display(data.error()).find(c.fragment), std::string::npos) << display(data.error());
    }
}

TEST(GameData, LoadNamesTheFileOnEveryError) {
    TempDir dir;
    auto missing = GameData::load(dir / "GameData.cff");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().parts().front(), "read " + (dir / "GameData.cff").string());

    write_file(dir / "bad.cff", std::string_view("not a container at all"));
    auto bad = GameData::load(dir / "bad.cff");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().parts().front(), "read " + (dir / "bad.cff").string());
    EXPECT_EQ(bad.error().kind(), ErrorKind::Parse);

    write_file(dir / "good.cff",
               write_game_data({{.id = 2031, .payload = building_requirement_row(1, 2, 3)}}));
    auto good = GameData::load(dir / "good.cff");
    ASSERT_TRUE(good) << display(good.error());
    EXPECT_EQ(good->source, (dir / "good.cff").string());
    EXPECT_EQ(good->row_total(), 1u);
}

TEST(GameRow, ReadersStopAtTheRowAndTheColumnKind) {
    const auto cols = placed({{"A", K::U8, {}, 0, 0},
                              {"B", K::U16, {"Bee"}, 0, 1},
                              {"Name", K::Text, {}, 6, 3},
                              {"Blob", K::Raw, {}, 2, 9},
                              {"Far", K::U32, {}, 0, 9},
                              {"Coords2D", K::Raw, {}, 8, 3},
                              {"Nowhere", K::U8}});
    ByteVec bytes = {7, 0x34, 0x12, 'a', 'b', 0, 'c', 0, 0, 0xEF, 0xBB};
    GameRow row = GameRow::from_bytes(3, bytes, cols);
    EXPECT_EQ(row.index, 3u);
    EXPECT_EQ(row.get_u8("a"), 7);
    EXPECT_EQ(row.get_u16("bee"), 0x1234);
    EXPECT_EQ(row.get_u8("Name"), 'a');           // a byte read ignores the declared kind
    EXPECT_EQ(row.get_u32("Far"), std::nullopt);  // 9 + 4 passes the 11-byte row
    EXPECT_EQ(row.get_u8("Nowhere"), std::nullopt);
    EXPECT_EQ(row.get_text("Name"), "ab");
    EXPECT_EQ(row.get_text_raw("Name"), std::string("ab\0c\0\0", 6));
    EXPECT_EQ(row.get_text_raw("Blob"), std::nullopt);  // raw bytes are no text column
    EXPECT_EQ(row.get_text("A"), std::nullopt);
    EXPECT_EQ(row.get_coords(), (std::vector<Coord>{{0x6261, 0x6300}, {0, 0xBBEF}}));
    EXPECT_EQ(GameRow::from_bytes(0, {1, 2, 3}, cols).get_coords(), std::vector<Coord>{});

    const auto text_cols = packed({{"T", K::Text, {}, 6}});
    GameRow utf8 = GameRow::from_bytes(0, {0xEF, 0xBB, 0xBF, 0xC3, 0xA9, 0}, text_cols);
    EXPECT_EQ(utf8.get_decoded_text("T"), "\xC3\xA9");
    GameRow cp1252 = GameRow::from_bytes(0, {'x', 0xE9, 0, 0, 0, 0}, text_cols);
    EXPECT_EQ(cp1252.get_decoded_text("T"), "x\xC3\xA9");
}

class GameTexts : public ::testing::Test {
  protected:
    void SetUp() override {
        install_ = language::install_language();
        language::set_install_language(3);
    }
    void TearDown() override { language::set_install_language(install_); }
    static GameData make(const std::vector<ByteVec>& rows) {
        auto data =
            GameData::parse(write_game_data({{.id = 2016, .payload = join_rows(rows)}}), text_schemas());
        EXPECT_TRUE(data);
        return std::move(*data);
    }
    std::uint8_t install_ = 1;
};

TEST_F(GameTexts, FallbackChainAndFirstRowWins) {
    GameData data = make({text_row(10, 0, "de", kTextWidth), text_row(10, 1, "en", kTextWidth),
                          text_row(10, 1, "en2", kTextWidth), text_row(11, 0, "nur", kTextWidth),
                          text_row(12, 3, "inst", kTextWidth), text_row(12, 1, "en12", kTextWidth),
                          text_row(13, 4, "vier", kTextWidth)});
    auto trim = [](std::optional<std::string> s) {
        if (s) s->erase(s->find_last_not_of('\0') + 1);
        return s;
    };
    EXPECT_EQ(trim(data.text_row(10, 1)), "en");  // first row of the language
    EXPECT_EQ(trim(data.text_row(10, 0)), "de");
    EXPECT_EQ(trim(data.text_row(10, 4)), "en");    // install language 3 has none: English
    EXPECT_EQ(trim(data.text_row(11, 4)), "nur");   // then German
    EXPECT_EQ(trim(data.text_row(12, 4)), "inst");  // the install language first
    EXPECT_EQ(data.text_row(99, 1), std::nullopt);
    EXPECT_EQ(data.text_rows(10), (std::vector<std::uint32_t>{0, 1, 2}));

    const auto four = data.texts(4);
    EXPECT_EQ(trim(four.at(13)), "vier");
    EXPECT_EQ(trim(four.at(12)), "inst");
    EXPECT_EQ(trim(four.at(10)), "en");
    EXPECT_EQ(trim(four.at(11)), "nur");
    EXPECT_EQ(data.text_language_mask(), (1u << 0) | (1u << 1) | (1u << 3) | (1u << 4));
}

// Text rows as the game data lays them out, read through the retail registry: the look-ups
// find the id, language and string; the tag reads by its name and alias.
TEST_F(GameTexts, RetailTextRowsReadThroughTheRegistry) {
    const std::string long_text(512, 'x');
    auto data = GameData::parse(write_game_data(
        {{.id = 2016,
          .payload = join_rows(
              {game_text_row(10, 0, 0, "greet", "Hallo"), game_text_row(10, 1, 1, "greet", "Hello"),
               game_text_row(11, 5, 0, "ru", "\xC0\xE1"), game_text_row(12, 1, 0, "long", long_text)})}}));
    ASSERT_TRUE(data) << display(data.error());
    const GameTable* t = data->table(2016);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->row_size, 566u);
    EXPECT_EQ(data->text_in(10, 1), "Hello");
    EXPECT_EQ(data->text_in(10, 0), "Hallo");
    EXPECT_EQ(data->text_in(11, 5), "\xD0\x90\xD0\xB1");  // windows-1251 for language 5
    EXPECT_EQ(data->text_in(12, 1), long_text);           // a full field has no terminator
    EXPECT_EQ(data->text_rows(10), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(t->rows[1].get_text("Handle"), "greet");
    EXPECT_EQ(t->rows[1].get_u8("Mode"), 1);
    EXPECT_EQ(data->text_language_mask(), (1u << 0) | (1u << 1) | (1u << 5));
}

TEST_F(GameTexts, NoTextTableGivesNothing) {
    GameData data;
    EXPECT_TRUE(data.texts(1).empty());
    EXPECT_EQ(data.text_row(1, 1), std::nullopt);
    EXPECT_TRUE(data.text_rows(1).empty());
    EXPECT_EQ(data.item_name(1), std::nullopt);
}

TEST_F(GameTexts, ItemNamesComeThroughTheItemsNameId) {
    GameData data = make({text_row(500, 1, "Sword", kTextWidth)});
    GameTable items;
    items.id = 2003;
    items.columns = std::make_shared<const GameColumnIndex>(
        GameColumnIndex::build(packed({{"ItemID", K::U16}, {"StringID", K::U16, {"NameID"}}})));
    items.rows.emplace_back(0, ByteVec{7, 0, 0xF4, 0x01}, items.columns);
    data.tables.push_back(std::move(items));
    language::set_text_language(1);
    auto name = data.item_name(7);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->substr(0, 5), "Sword");
    EXPECT_EQ(data.item_name(8), std::nullopt);
}

TEST_F(GameTexts, NpcNamesByNameId) {
    GameData data = make({text_row(40, 1, "Guard", kTextWidth), text_row(41, 0, "Wache2", kTextWidth)});
    GameTable units;
    units.id = 2024;
    units.columns = std::make_shared<const GameColumnIndex>(
        GameColumnIndex::build(packed({{"UnitID", K::U16}, {"StringID", K::U16}})));
    units.rows.emplace_back(0, ByteVec{1, 0, 40, 0}, units.columns);
    units.rows.emplace_back(1, ByteVec{2, 0, 41, 0}, units.columns);
    units.rows.emplace_back(2, ByteVec{3, 0, 42, 0}, units.columns);
    units.rows.emplace_back(3, ByteVec{4, 0}, units.columns);
    data.tables.push_back(std::move(units));
    EXPECT_EQ(data.npc_names(1), (std::map<std::uint16_t, std::string>{{40, "Guard"}, {41, "Wache2"}}));
}

class GameTextsConcurrent : public GameTexts {};

TEST_F(GameTextsConcurrent, FirstLookupsBuildTheIndexOnce) {
    std::vector<ByteVec> rows;
    for (std::uint16_t i = 0; i < 400; ++i)
        rows.push_back(text_row(static_cast<std::uint16_t>(i % 50), 1, "t", kTextWidth));
    const GameData data = make(rows);
    std::vector<std::vector<std::uint32_t>> seen(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] { seen[t] = data.text_rows(static_cast<std::uint16_t>(t)); });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) {
        ASSERT_EQ(seen[t].size(), 8u);
        EXPECT_EQ(seen[t].front(), static_cast<std::uint32_t>(t));
        EXPECT_EQ(seen[t].back(), static_cast<std::uint32_t>(t + 350));
    }
}

}  // namespace
}  // namespace ks::game

#include "ks/game/data/buildings.hpp"

namespace ks::game {
namespace {

using namespace ks::testsupport;

TEST(Buildings, RecordsCostsAndOutlinesFromTheBuildingTables) {
    std::vector<ByteVec> costs;
    for (std::uint8_t g = 1; g <= 6; ++g) costs.push_back(building_requirement_row(0x0105, g, 10 * g));
    costs.push_back(building_requirement_row(9, 1, 1));  // no such building
    const auto file = write_game_data(
        {{.id = 2029,
          .payload = join_rows(
              {building_row(
                   {.building = 0x0105, .race = 2, .life_points = 800, .dependent_building = 0x0203}),
               building_row({.building = 6, .max_workers = 3})})},
         {.id = 2031, .payload = join_rows(costs)},
         {.id = 2030,
          .payload = join_rows({polygon_record(5, 1, 1, {{0, 0}, {4, 0}}), polygon_record(5, 2, 0, {{4, 4}}),
                                polygon_record(6, 1, 0, {{1, 1}, {2, 2}})})}});
    auto data = GameData::parse(file);
    ASSERT_TRUE(data) << data.error().to_string();
    const auto records = building_records(*data);
    ASSERT_EQ(records.size(), 2u);
    const BuildingTypeRecord& b = records.at(5);  // the low byte of 0x0105
    EXPECT_EQ(b.race, 2);
    EXPECT_EQ(b.life_points, 800);
    EXPECT_EQ(b.dependent_building, 0x0203);
    EXPECT_EQ(b.costs.size(), 5u);  // at most five
    EXPECT_EQ(b.costs[4], (GoodAmount{5, 50}));
    EXPECT_EQ(records.at(6).max_workers, 3);

    const auto outlines = building_polygons(*data);
    ASSERT_EQ(outlines.size(), 2u);
    EXPECT_EQ(outlines.at(5).polygons.size(), 2u);
    EXPECT_TRUE(outlines.at(5).polygons[0].casts_shadow);
    EXPECT_TRUE(outlines.at(5).valid);
    EXPECT_FALSE(outlines.at(6).valid);  // two points
}

}  // namespace
}  // namespace ks::game
