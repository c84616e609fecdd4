#include <gtest/gtest.h>

#include <set>

#include "ks/game/grid/footprint_grid.hpp"
#include "ks/game/world/building_table.hpp"
#include "ks/game/world/map_file.hpp"
#include "ks/game/world/map_placements.hpp"
#include "ks/testsupport/map.hpp"
#include "ks/testsupport/map_buildings.hpp"

namespace ks::game {
namespace {

constexpr std::int32_t C = 65536;
namespace ts = ks::testsupport;

Outline rect(double x0, double y0, double x1, double y1) {
    auto f = [](double v) { return static_cast<std::int32_t>(v * C); };
    return {{f(x0), f(y0)}, {f(x1), f(y0)}, {f(x1), f(y1)}, {f(x0), f(y1)}};
}

ObjectOutline object(const Outline& outline, std::uint8_t flags = 0, bool shadow = false) {
    ObjectOutline o;
    o.outlines[0] = outline;
    o.has_outline = true;
    o.casts_shadow = shadow;
    o.flags = flags;
    o.outline_count = 1;
    return o;
}

ObjectOutline point_obstacle(std::uint16_t height) {
    ObjectOutline o;
    o.flags = 0x01;
    o.height = height;
    return o;
}

BuildingOutline building(const Outline& outline, bool shadow = false) {
    BuildingOutline b;
    b.outlines[0] = outline;
    b.shadow[0] = shadow;
    b.usable = true;
    return b;
}

// Object 10: a 3 x 3 square with a shadow; 11: three cells in a row that level the ground;
// 12: the same row without levelling; 13: a point obstacle of height 77; 14: a type without
// footprint (outline count 0). Building 7: a 3 x 3 square; 9: not usable.
OutlineTables tables() {
    OutlineTables t;
    t.objects[10] = object(rect(-1.5, -1.5, 1.5, 1.5), 0, true);
    t.objects[11] = object(rect(-1.5, -0.5, 1.5, 0.5), 0x02);
    t.objects[12] = object(rect(-1.5, -0.5, 1.5, 0.5));
    t.objects[13] = point_obstacle(77);
    t.objects[14] = object(rect(-1.5, -1.5, 1.5, 1.5));
    t.objects[14].outline_count = 0;
    t.buildings[7] = building(rect(-1.5, -1.5, 1.5, 1.5), true);
    t.buildings[9] = building(rect(-1.5, -1.5, 1.5, 1.5));
    t.buildings[9].usable = false;
    return t;
}

std::uint16_t flags(const MapGrid& g, int x, int y) {
    return g.cell_flags(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)).value_or(0xFFFF);
}

std::uint16_t& height(MapGrid& g, int x, int y) {
    return g.heights()[static_cast<std::size_t>(y) * g.width() + static_cast<std::size_t>(x)];
}

// The cells whose flag word is not 0, with their flags.
std::map<std::pair<int, int>, std::uint16_t> marked(const MapGrid& g) {
    std::map<std::pair<int, int>, std::uint16_t> out;
    for (int y = 0; y < g.width(); ++y)
        for (int x = 0; x < g.width(); ++x)
            if (flags(g, x, y) != 0) out[{x, y}] = flags(g, x, y);
    return out;
}

std::map<std::pair<int, int>, std::uint16_t> block(int x0, int x1, int y0, int y1, std::uint16_t f) {
    std::map<std::pair<int, int>, std::uint16_t> out;
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y) out[{x, y}] = f;
    return out;
}

TEST(FootprintGrid, ObjectStampsOnce) {
    const auto t = tables();
    MapGrid g = MapGrid::new_square(12);
    footprint::place_object(g, t, 5, 6, 10, 0);
    auto want = block(4, 6, 5, 7, 0x200C);
    want[{5, 6}] |= 0x0020;
    EXPECT_EQ(marked(g), want);
    EXPECT_TRUE(g.point_obstacles().empty());

    // The anchor flag stops a second stamp, even of another type.
    g.set_flags(5, 5, 0);
    footprint::place_object(g, t, 5, 6, 10, 0);
    footprint::place_object(g, t, 5, 6, 13, 0);
    EXPECT_EQ(flags(g, 5, 5), 0);
    EXPECT_TRUE(g.point_obstacles().empty());
}

TEST(FootprintGrid, ObjectsWithoutFootprint) {
    const auto t = tables();
    MapGrid g = MapGrid::new_square(12);
    footprint::place_object(g, t, 2, 2, 0, 0);    // type 0: nothing at all
    footprint::place_object(g, t, 3, 3, 999, 0);  // unknown: only the anchor flag
    footprint::place_object(g, t, 4, 4, 14, 0);   // outline count 0: only the anchor flag
    footprint::place_object(g, t, 8, 8, 13, 0);   // point obstacle
    const std::map<std::pair<int, int>, std::uint16_t> want = {
        {{3, 3}, 0x0020}, {{4, 4}, 0x0020}, {{8, 8}, 0x0024}};
    EXPECT_EQ(marked(g), want);
    EXPECT_EQ(g.point_obstacles(), (std::map<Cell, std::uint16_t>{{{8, 8}, 77}}));

    // An anchor outside the grid still enters the point-obstacle map.
    footprint::place_object(g, t, 40, 1, 13, 0);
    EXPECT_EQ(g.point_obstacles().at(Cell{40, 1}), 77);
}

TEST(FootprintGrid, FootprintsAreCutAtTheEdges) {
    const auto t = tables();
    MapGrid g = MapGrid::new_square(6);
    footprint::place_object(g, t, 0, 0, 10, 0);
    auto want = block(0, 1, 0, 1, 0x200C);
    want[{0, 0}] |= 0x0020;
    EXPECT_EQ(marked(g), want);  // nothing wrapped to column or row 5

    MapGrid h = MapGrid::new_square(6);
    footprint::place_object(h, t, 5, 5, 10, 0);
    want = block(4, 5, 4, 5, 0x200C);
    want[{5, 5}] |= 0x0020;
    EXPECT_EQ(marked(h), want);

    // A grid whose height list is shorter than its cells: levelling skips the missing heights.
    MapGrid s = MapGrid::new_square(6);
    s.heights() = {10, 20, 30};
    footprint::place_object(s, t, 1, 0, 11, 0);
    EXPECT_EQ(s.heights(), (std::vector<std::uint16_t>{20, 20, 20}));
    footprint::place_object(s, t, 1, 1, 11, 0);  // row 1 lies beyond the list: counted as 0
    EXPECT_EQ(s.heights(), (std::vector<std::uint16_t>{20, 20, 20}));
}

TEST(FootprintGrid, ObjectLevelling) {
    const auto t = tables();
    for (const std::uint16_t type : {11, 12}) {
        MapGrid g = MapGrid::new_square(8);
        height(g, 2, 3) = 10;
        height(g, 3, 3) = 11;
        height(g, 4, 3) = 13;
        height(g, 3, 4) = 50;
        footprint::place_object(g, t, 3, 3, type, 0);
        const std::vector<std::uint16_t> got = {height(g, 2, 3), height(g, 3, 3), height(g, 4, 3),
                                                height(g, 3, 4)};
        if (type == 11)
            EXPECT_EQ(got, (std::vector<std::uint16_t>{11, 11, 11, 50}));
        else
            EXPECT_EQ(got, (std::vector<std::uint16_t>{10, 11, 13, 50}));
    }
}

TEST(FootprintGrid, BuildingAreaRingAndLevel) {
    const auto t = tables();
    MapGrid g = MapGrid::new_square(12);
    // The anchor is covered and a ring cell: it counts twice in the mean (44 / 22 = 2, where
    // counting it once would give 22 / 21 = 1).
    height(g, 5, 5) = 22;
    height(g, 3, 3) = 90;  // a diagonal corner: neither area nor ring
    footprint::place_building(g, t, 5, 5, 7, 0);

    auto want = block(4, 6, 4, 6, 0x2006);
    want[{5, 5}] |= 0x0001;
    for (int i = 4; i <= 6; ++i) {
        want[{3, i}] = 0x0002;
        want[{7, i}] = 0x0002;
        want[{i, 3}] = 0x0002;
        want[{i, 7}] = 0x0002;
    }
    EXPECT_EQ(marked(g), want);
    for (const auto& [cell, f] : want)
        EXPECT_EQ(height(g, cell.first, cell.second), 2) << cell.first << "," << cell.second;
    EXPECT_EQ(height(g, 3, 3), 90);
    EXPECT_EQ(height(g, 0, 0), 0);

    // A type without a usable outline places nothing, not even its anchor; nor does an unknown one.
    MapGrid h = MapGrid::new_square(12);
    height(h, 5, 5) = 22;
    footprint::place_building(h, t, 5, 5, 9, 0);
    footprint::place_building(h, t, 5, 5, 200, 0);
    EXPECT_TRUE(marked(h).empty());
    EXPECT_EQ(height(h, 5, 5), 22);
}

TEST(FootprintGrid, ObjectCellsListsWithoutWriting) {
    const auto t = tables();
    const MapGrid g = MapGrid::new_square(6);
    EXPECT_TRUE(footprint::object_cells(g, t, 2, 2, 0, 0).empty());
    EXPECT_TRUE(footprint::object_cells(g, t, 2, 2, 999, 0).empty());
    EXPECT_TRUE(footprint::object_cells(g, t, 2, 2, 14, 0).empty());
    EXPECT_EQ(footprint::object_cells(g, t, 60, 60, 13, 0), (std::vector<ObjectMark>{{60, 60, 0x0004}}));
    const std::vector<ObjectMark> want = {{0, 0, 0x000C}, {0, 0, 0x2000}, {0, 1, 0x000C}, {0, 1, 0x2000},
                                          {1, 0, 0x000C}, {1, 0, 0x2000}, {1, 1, 0x000C}, {1, 1, 0x2000}};
    EXPECT_EQ(footprint::object_cells(g, t, 0, 0, 10, 0), want);
    EXPECT_TRUE(marked(g).empty());
}

TEST(FootprintGrid, RemoveObjectKeepsCellsAndHeights) {
    const auto t = tables();
    MapGrid g = MapGrid::new_square(10);
    g.set_flags(4, 5, 0x0100);  // a bit the object does not own
    height(g, 4, 5) = 10;
    height(g, 6, 5) = 14;
    footprint::place_object(g, t, 5, 5, 11, 0);
    EXPECT_EQ(footprint::remove_object(g, t, 5, 5, 11, 0, {Cell{6, 5}}), std::nullopt);
    const std::map<std::pair<int, int>, std::uint16_t> want = {{{4, 5}, 0x0100}, {{6, 5}, 0x000C}};
    EXPECT_EQ(marked(g), want);
    EXPECT_EQ(height(g, 4, 5), 8);  // levelled heights are not restored
    EXPECT_EQ(height(g, 5, 5), 8);

    // A point obstacle hands back its height; the anchor flag goes even when the type is gone.
    footprint::place_object(g, t, 1, 1, 13, 0);
    EXPECT_EQ(footprint::remove_object(g, t, 1, 1, 13, 0, {}), 77);
    EXPECT_EQ(flags(g, 1, 1), 0);
    EXPECT_TRUE(g.point_obstacles().empty());
    footprint::place_object(g, t, 2, 2, 999, 0);
    footprint::remove_object(g, t, 2, 2, 999, 0, {});
    EXPECT_EQ(flags(g, 2, 2), 0);
}

TEST(FootprintGrid, BuildingSpots) {
    const auto t = tables();
    const MapGrid g = MapGrid::new_square(20);
    const std::vector<BuildingSpot> want = {{12, 9, 0, 4}, {12, 11, 0, 4}, {11, 8, 0, 6}, {11, 12, 0, 2},
                                            {9, 8, 0, 6},  {9, 12, 0, 2},  {8, 9, 0, 0},  {8, 11, 0, 0}};
    EXPECT_EQ(footprint::building_spots_at(g, t, 10, 10, 7, 0), want);
    // Near the edge the spots outside the grid are dropped.
    const std::vector<BuildingSpot> edge = {{3, 0, 0, 4}, {3, 2, 0, 4}, {2, 3, 0, 2}, {0, 3, 0, 2}};
    EXPECT_EQ(footprint::building_spots_at(g, t, 1, 1, 7, 0), edge);
    EXPECT_TRUE(footprint::building_spots_at(g, t, 10, 10, 9, 0).empty());
    EXPECT_TRUE(footprint::building_spots_at(g, t, 10, 10, 200, 0).empty());
}

TEST(FootprintGrid, EncodeSpots) {
    EXPECT_EQ(footprint::encode_spots({}, {}), ByteBuf(18, 0));

    const ByteBuf ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ByteBuf want = {1, 2, 3, 4, 0, 0};
    want.resize(18, 0);
    EXPECT_EQ(footprint::encode_spots(ten, {}), want);

    ByteBuf twenty(20);
    for (std::size_t i = 0; i < twenty.size(); ++i) twenty[i] = static_cast<std::uint8_t>(0xA0 + i);
    const auto out = footprint::encode_spots(twenty, {{0x0102, 0x0304, 0, 6}, {7, 8, 0, 2}});
    const ByteBuf head = {0xA0, 0xA1, 0xA2, 0xA3, 2, 0,      // carried u32, count
                          0x02, 0x01, 0x04, 0x03, 6, 0, 0,   // first spot
                          7,    0,    8,    0,    2, 0, 0};  // second spot
    ByteBuf whole = head;
    for (std::size_t i = 6; i < 18; ++i) whole.push_back(twenty[i]);
    EXPECT_EQ(out, whole);
    EXPECT_EQ(out.size(), 18u + 7 * 2);
}

TEST(FootprintGrid, EntityTypesPlaced) {
    const std::set<std::uint16_t> placed = {128,  500,  768,  770,  779,  1023,
                                            1280, 2175, 2432, 2858, 2860, 4095};
    const std::uint16_t skipped[] = {0,    127,  769,  771,  777,  778,  1024,
                                     1279, 2176, 2200, 2431, 2859, 4096, 0xFFFF};
    for (auto k : placed) EXPECT_TRUE(footprint::entity_type_placed(k)) << k;
    for (auto k : skipped) EXPECT_FALSE(footprint::entity_type_placed(k)) << k;
    EXPECT_TRUE(footprint::special_type_placed(769));
    EXPECT_FALSE(footprint::special_type_placed(770));
    EXPECT_TRUE(footprint::special_type_placed(4351));
}

ts::ChunkSpec placement_chunk(ts::ByteVec payload) {
    ts::ChunkSpec c;
    c.key = kPlacementChunkId;
    c.version = 1;
    c.payload = std::move(payload);
    return c;
}

// Each point-obstacle type records its own height, so the obstacle map shows which list
// placed which type at which anchor.
TEST(FootprintGrid, PlaceMap) {
    OutlineTables t;
    const std::uint16_t types[] = {128, 770, 2859, 2200, 1100, 778, 771, 1024, 4351, 1300, 900};
    for (auto type : types) t.objects[type] = point_obstacle(type);
    t.buildings[7] = building(rect(-1.5, -1.5, 1.5, 1.5));

    ts::ByteWriter chunk20;
    chunk20.u16(30).u16(1).u16(1300).u16(0).u16(0);
    chunk20.u16(31).u16(1).u16(900).u16(0).u16(0);  // high byte 3: not placed
    chunk20.u8(1).u8(2).u8(3).u8(4).u8(5);
    ts::ByteWriter second;
    second.u16(32).u16(1).u16(1300).u16(0).u16(0);
    std::vector<ts::ChunkSpec> chunks;
    chunks.push_back(
        ts::map_building_chunk(3, {{.x = 20, .y = 20, .kind = 7}, {.x = 5, .y = 30, .kind = 9}}));
    chunks.push_back(placement_chunk(chunk20.take()));
    chunks.push_back(placement_chunk(second.take()));
    auto map = MapFile::parse(ts::write_map(chunks));
    ASSERT_TRUE(map) << map.error().to_string();

    // The regrowth records come from the map's chunks 20 (a trailing 5-byte piece is no
    // record); the three lists are given as the map reader would decode them.
    MapPlacements lists = MapPlacements::read(*map);
    ASSERT_EQ(lists.regrowth.size(), 3u);
    lists.entities = {{{1, 1}, 128, 0},  {{2, 1}, 770, 0},  {{3, 1}, 2859, 0},
                      {{4, 1}, 2200, 0}, {{5, 1}, 1100, 0}, {{6, 6}, 128, 0}};
    lists.markers = {{{6, 6}, 0}, {{7, 1}, 0}};  // the first shares the entity's anchor
    lists.specials = {{{8, 1}, 771, 0, 0}, {{9, 1}, 1024, 0, 0}, {{10, 1}, 4351, 0, 0}, {{11, 1}, 770, 0, 0}};

    MapGrid g = MapGrid::new_square(40);
    for (int y = 19; y <= 21; ++y) height(g, 20, y) = static_cast<std::uint16_t>(9 * (y - 18));  // 9, 18, 27
    footprint::place_map(g, *map, lists, t);

    const std::map<Cell, std::uint16_t> want = {
        {{1, 1}, 128},  {{2, 1}, 770},   {{6, 6}, 128},   {{7, 1}, 778},   {{8, 1}, 771},
        {{9, 1}, 1024}, {{10, 1}, 4351}, {{30, 1}, 1300}, {{32, 1}, 1300},
    };
    EXPECT_EQ(g.point_obstacles(), want);
    for (const int x : {3, 4, 5, 11, 31}) EXPECT_EQ(flags(g, x, 1), 0) << x;

    // The building: anchor, area and ring flags, and its 21 cells levelled to the floor of
    // (9 + 2 x 18 + 27) / 22 = 3 (the anchor, covered and ring, counts twice).
    EXPECT_EQ(flags(g, 20, 20), 0x0007);
    EXPECT_EQ(flags(g, 22, 20), 0x0002);
    EXPECT_EQ(flags(g, 22, 22), 0);
    EXPECT_EQ(height(g, 20, 21), 3);
    EXPECT_EQ(height(g, 18, 20), 3);
    EXPECT_EQ(height(g, 22, 22), 0);
    EXPECT_EQ(flags(g, 5, 30), 0);  // building 9 is not usable
}

}  // namespace
}  // namespace ks::game
