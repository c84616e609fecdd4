#include <gtest/gtest.h>

#include <set>

#include "ks/game/data/buildings.hpp"
#include "ks/game/data/engine_ids.hpp"
#include "ks/game/data/game_tables.hpp"
#include "ks/game/grid/footprint_grid.hpp"
#include "ks/game/grid/outline_tables.hpp"
#include "ks/testsupport/game_data.hpp"
#include "table_fixture.hpp"

namespace ks::game {
namespace {

using K = GameColumnKind;
using Points = std::vector<std::pair<std::uint16_t, std::uint16_t>>;
namespace ts = ks::testsupport;

// Points in game-data units given as signed values.
Points pts(std::initializer_list<std::pair<int, int>> list) {
    Points out;
    for (auto [x, y] : list) out.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)});
    return out;
}

// The objects table's layout is not known: the tests give their own through the schema seam
// (ObjectID u16, Flags u8, OutlineCount u8, Height u16). Object outline rows are the game
// data's own: the building polygon header (id u16, outline u8, shadow u8, count u8) and its
// point pairs.
struct Data {
    std::vector<std::vector<fixture::Value>> objects;
    std::vector<ts::ByteVec> object_outlines;
    std::vector<ts::BuildingRow> buildings;
    std::vector<ts::ByteVec> polygons;
    bool with_objects = true;
    bool with_outlines = true;
};

const std::vector<ColumnDef> kObjectColumns = {
    {"ObjectID", K::U16}, {"Flags", K::U8}, {"OutlineCount", K::U8}, {"Height", K::U16}};

// The objects table in the tests' own layout.
GameTableSchema objects_schema() {
    GameTableSchema objects;
    objects.id = kObjectsTable;
    objects.name = "objects";
    objects.columns = packed(kObjectColumns);
    objects.row_size = 6;
    return objects;
}

GameData parse(const Data& d) {
    std::vector<GameTableSchema> schemas;
    schemas.push_back(objects_schema());
    schemas.push_back(*GameTableSchema::by_id(kObjectOutlinesTable));
    schemas.push_back(*GameTableSchema::by_id(kBuildingsTable));
    schemas.push_back(*GameTableSchema::by_id(kBuildingPolygonTable));

    std::vector<ts::GameChunk> chunks;
    if (d.with_objects) {
        std::vector<ts::ByteVec> rows;
        for (const auto& r : d.objects) rows.push_back(fixture::row_bytes(kObjectColumns, r));
        chunks.push_back({kObjectsTable, 0, 1, ts::join_rows(rows)});
    }
    if (d.with_outlines) chunks.push_back({kObjectOutlinesTable, 0, 1, ts::join_rows(d.object_outlines)});
    std::vector<ts::ByteVec> building_rows;
    for (const auto& b : d.buildings) building_rows.push_back(ts::building_row(b));
    chunks.push_back({kBuildingsTable, 0, 1, ts::join_rows(building_rows)});
    chunks.push_back({kBuildingPolygonTable, 0, 1, ts::join_rows(d.polygons)});
    auto data = GameData::parse(ts::write_game_data(chunks), GameSchemaSet(std::move(schemas)));
    EXPECT_TRUE(data.has_value()) << (data ? "" : data.error().to_string());
    return data ? std::move(*data) : GameData{};
}

using PointList = std::vector<std::pair<std::int32_t, std::int32_t>>;

PointList points_of(const Outline& outline) {
    PointList out;
    for (const auto& p : outline) out.push_back({p.x, p.y});
    return out;
}

TEST(OutlineTables, UnitConversion) {
    EXPECT_EQ(objects::outline_units_to_cells(140), 65536);
    EXPECT_EQ(objects::outline_units_to_cells(-70), -32768);
    EXPECT_EQ(objects::outline_units_to_cells(1), 468);
    EXPECT_EQ(objects::outline_units_to_cells(-1), -468);
    EXPECT_EQ(objects::outline_units_to_cells(32767), 15338700);
    EXPECT_EQ(objects::outline_units_to_cells(-32768), -15339168);
}

TEST(OutlineTables, ObjectRows) {
    Data d;
    d.objects = {{5, 3, 1, 40}, {6, 1, 0, 9}, {5, 2, 2, 41}};  // the later row of 5 wins
    d.object_outlines = {
        ts::polygon_record(5, 1, 0, pts({{140, -70}, {1, 0}, {0, 0}})),
        ts::polygon_record(5, 1, 1, pts({{280, 0}, {0, 280}})),      // joins outline 1
        ts::polygon_record(5, 0, 1, pts({{1, 1}, {2, 2}, {3, 3}})),  // outline ids 0 and 6 change nothing
        ts::polygon_record(9, 6, 1, pts({{1, 1}, {2, 2}, {3, 3}})),
        ts::polygon_record(5, 3, 1, {}),                                   // no points: skipped
        ts::polygon_record(7, 2, 2, pts({{0, 0}, {140, 0}, {140, 140}})),  // only in the outline table
    };
    const auto t = objects::read_outlines(parse(d));
    ASSERT_EQ(t.objects.size(), 3u);
    EXPECT_FALSE(t.objects.contains(9));

    const ObjectOutline& five = t.objects.at(5);
    EXPECT_EQ(five.flags, 2);
    EXPECT_EQ(five.outline_count, 2);
    EXPECT_EQ(five.height, 41);
    EXPECT_TRUE(five.has_outline);
    EXPECT_TRUE(five.casts_shadow);
    ASSERT_TRUE(five.outlines[0]);
    EXPECT_EQ(points_of(*five.outlines[0]),
              (PointList{{65536, -32768}, {468, 0}, {0, 0}, {131072, 0}, {0, 131072}}));
    for (std::size_t k = 1; k < 5; ++k) EXPECT_FALSE(five.outlines[k]) << k;

    const ObjectOutline& six = t.objects.at(6);
    EXPECT_FALSE(six.has_outline);
    EXPECT_EQ(six.height, 9);

    // An object only the outline table lists: no flags, no outline count; shadow flag 2 is not 1.
    const ObjectOutline& seven = t.objects.at(7);
    EXPECT_EQ(seven.flags, 0);
    EXPECT_EQ(seven.outline_count, 0);
    EXPECT_FALSE(seven.casts_shadow);
    EXPECT_FALSE(seven.outlines[0]);
    ASSERT_TRUE(seven.outlines[1]);
    EXPECT_EQ(seven.outlines[1]->size(), 3u);
}

TEST(OutlineTables, BuildingRows) {
    Data d;
    d.buildings = {{.building = 300, .rot_x = -1, .rot_y = 140},
                   {.building = 44, .rot_x = 70, .rot_y = -140},  // the same type as 300
                   {.building = 12, .rot_x = 5, .rot_y = 5}};
    const auto square = pts({{-210, -210}, {210, -210}, {210, 210}, {-210, 210}});
    d.polygons = {
        ts::polygon_record(44, 1, 0, pts({{0, 0}, {140, 0}, {140, 140}})),
        ts::polygon_record(44, 1, 2, square),  // replaces outline 1; shadow 2 counts
        ts::polygon_record(45, 2, 0, square),
        ts::polygon_record(45, 3, 0, pts({{0, 0}, {1, 1}})),  // the last row decides: unusable
        ts::polygon_record(46, 3, 0, pts({{0, 0}, {1, 1}})),
        ts::polygon_record(46, 2, 0, square),  // other order: usable
        ts::polygon_record(47, 6, 1, square),  // outline 6: a usable record without outlines
    };
    const auto t = objects::read_outlines(parse(d));

    const BuildingOutline& b44 = t.buildings.at(44);
    EXPECT_EQ(b44.centre_x, 32768);
    EXPECT_EQ(b44.centre_y, -65536);
    EXPECT_EQ(b44.outlines[0].size(), 4u);
    EXPECT_EQ(points_of(b44.outlines[0]).front(), std::make_pair(-98304, -98304));
    EXPECT_TRUE(b44.shadow[0]);
    EXPECT_TRUE(b44.usable);

    EXPECT_EQ(t.buildings.at(12).centre_x, 2340);
    EXPECT_FALSE(t.buildings.at(12).usable);  // no polygon rows

    EXPECT_FALSE(t.buildings.at(45).usable);
    EXPECT_EQ(t.buildings.at(45).outlines[2].size(), 2u);
    EXPECT_TRUE(t.buildings.at(46).usable);

    const BuildingOutline& b47 = t.buildings.at(47);
    EXPECT_TRUE(b47.usable);
    for (const auto& o : b47.outlines) EXPECT_TRUE(o.empty());
    EXPECT_EQ(b47.shadow, (std::array<bool, 5>{}));
}

TEST(OutlineTables, CentreOfRotationSign) {
    Data d;
    d.buildings = {{.building = 3, .rot_x = -1, .rot_y = 0}};
    const auto t = objects::read_outlines(parse(d));
    EXPECT_EQ(t.buildings.at(3).centre_x, -468);
}

TEST(OutlineTables, MissingTablesLeaveDefaults) {
    EXPECT_TRUE(objects::read_outlines(GameData{}).objects.empty());
    EXPECT_TRUE(objects::read_outlines(GameData{}).buildings.empty());

    Data d;
    d.with_objects = false;
    d.object_outlines = {ts::polygon_record(5, 1, 1, pts({{0, 0}, {140, 0}, {140, 140}}))};
    const auto t = objects::read_outlines(parse(d));
    ASSERT_TRUE(t.objects.contains(5));
    EXPECT_EQ(t.objects.at(5).outline_count, 0);
    EXPECT_TRUE(t.objects.at(5).casts_shadow);

    // Outline rows lacking the shadow column are skipped.
    std::vector<GameTableSchema> schemas;
    GameTableSchema outlines;
    outlines.id = kObjectOutlinesTable;
    outlines.columns =
        packed({{"ObjectID", K::U16}, {"OutlineID", K::U8}, {"Spare", K::U8}, {"Count", K::U8}});
    outlines.row_size = kVariableHeaderSize;
    outlines.variable = 1;
    schemas.push_back(outlines);
    auto data = GameData::parse(
        ts::write_game_data(
            {{kObjectOutlinesTable, 0, 1, ts::polygon_record(5, 1, 1, pts({{0, 0}, {1, 1}, {2, 0}}))}}),
        GameSchemaSet(std::move(schemas)));
    ASSERT_TRUE(data);
    EXPECT_TRUE(objects::read_outlines(*data).objects.empty());
}

// Outlines read from the game data draw the footprints the Part's examples give.
TEST(OutlineTables, FootprintsFromGameData) {
    Data d;
    const auto square = pts({{-210, -210}, {210, -210}, {210, 210}, {-210, 210}});
    d.objects = {{20, 0, 1, 0}};
    d.object_outlines = {ts::polygon_record(20, 1, 1, square)};
    d.buildings = {{.building = 8}};
    d.polygons = {ts::polygon_record(8, 1, 0, square)};
    const GameData data = parse(d);
    const auto t = objects::read_outlines(data);
    // The game tables carry the same outline tables, shared.
    const auto shared = GameTables::build(data).outlines;
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->objects.size(), 1u);
    EXPECT_EQ(shared->buildings.size(), 1u);

    std::set<std::pair<int, int>> object_cells;
    for (const auto& c : footprint::cells(footprint::cells_of_outlines(t.objects.at(20), 0)))
        if (c.bits & kFootCovered) object_cells.insert({c.dx, c.dy});
    std::set<std::pair<int, int>> block;
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y) block.insert({x, y});
    EXPECT_EQ(object_cells, block);

    int ring = 0;
    for (const auto& c : footprint::cells(footprint::cells_of_outlines_at(t.buildings.at(8), 0)))
        ring += (c.bits & kFootRing) != 0;
    EXPECT_EQ(ring, 13);  // the anchor and the 12 cells beside the square's sides
}

// Object outline records as the game data lays them out (object, outline number, shadow flag,
// count, points) read through the retail registry stamp their outlines on a grid: outline 3
// (after outlines 1 and 2, since the walk stops at the first absent outline) covers its own
// cells, and its shadow flag shades the object's cells. The objects table's layout is not
// known, so its row comes through the test's own layout.
TEST(OutlineTables, RetailOutlineRecordsStampOutlineThree) {
    std::vector<GameTableSchema> schemas = GameSchemaSet::retail().schemas();
    std::erase_if(schemas, [](const GameTableSchema& s) { return s.id == kObjectsTable; });
    schemas.push_back(objects_schema());
    const GameSchemaSet set(std::move(schemas));
    // Squares of three cells a side: about the anchor, four cells to -x, four cells to +y.
    auto square = [](int cx, int cy) {
        return pts({{cx - 210, cy - 210}, {cx + 210, cy - 210}, {cx + 210, cy + 210}, {cx - 210, cy + 210}});
    };
    const std::vector<ts::ByteVec> records = {ts::polygon_record(20, 1, 0, square(0, 0)),
                                              ts::polygon_record(20, 2, 0, square(-560, 0)),
                                              ts::polygon_record(20, 3, 1, square(0, 560))};
    auto stamp = [&](const std::vector<ts::ByteVec>& outline_rows) {
        const auto file =
            ts::write_game_data({{kObjectsTable, 0, 1, fixture::row_bytes(kObjectColumns, {20, 0, 3, 0})},
                                 {kObjectOutlinesTable, 0, 1, ts::join_rows(outline_rows)}});
        auto data = GameData::parse(file, set);
        EXPECT_TRUE(data) << (data ? "" : data.error().to_string());
        MapGrid grid = MapGrid::new_square(16);
        if (data) footprint::place_object(grid, objects::read_outlines(*data), 8, 8, 20, 0);
        return grid;
    };
    auto block = [](int x0, int y0, std::set<std::pair<int, int>>& out) {
        for (int x = x0; x < x0 + 3; ++x)
            for (int y = y0; y < y0 + 3; ++y) out.insert({x, y});
    };
    auto marked = [](const MapGrid& grid, std::uint16_t bit) {
        std::set<std::pair<int, int>> out;
        for (std::uint16_t y = 0; y < 16; ++y)
            for (std::uint16_t x = 0; x < 16; ++x)
                if (grid.cell_flags(x, y).value_or(0) & bit) out.insert({x, y});
        return out;
    };

    const MapGrid grid = stamp(records);
    std::set<std::pair<int, int>> want;
    block(7, 7, want);
    block(3, 7, want);
    block(7, 11, want);  // outline 3
    EXPECT_EQ(marked(grid, kCellObjectCovered), want);
    EXPECT_EQ(marked(grid, kCellBlocked), want);
    EXPECT_EQ(marked(grid, kCellShaded), want);  // outline 3's shadow flag: the object casts one
    EXPECT_TRUE(*grid.cell_flags(8, 8) & kCellObjectAnchor);

    // Without the outline 3 record neither its cells nor any shadow are stamped.
    const MapGrid without = stamp({records[0], records[1]});
    std::set<std::pair<int, int>> two;
    block(7, 7, two);
    block(3, 7, two);
    EXPECT_EQ(marked(without, kCellObjectCovered), two);
    EXPECT_TRUE(marked(without, kCellShaded).empty());
}

}  // namespace
}  // namespace ks::game
