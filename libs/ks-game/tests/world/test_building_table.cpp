// The building table: chunk 11 of maps by version, the save building chunk with its exact
// error texts, and the range query.
#include <gtest/gtest.h>

#include "ks/game/world/building_table.hpp"
#include "ks/game/world/map_file.hpp"
#include "ks/testsupport/map_buildings.hpp"

namespace ks::game {
namespace {

using namespace ks::testsupport;

MapFile map_of(std::vector<ChunkSpec> chunks) {
    auto map = MapFile::parse(write_map(std::move(chunks)));
    EXPECT_TRUE(map) << map.error().to_string();
    return map ? std::move(*map) : MapFile{};
}

TEST(MapBuildings, VersionChoiceAndRecords) {
    MapFile map = map_of({
        map_building_chunk(2, {{.x = 1, .y = 2, .angle = 90, .kind = 5, .extra = 7}}),
        map_building_chunk(3,
                           {{.x = 10, .y = 20, .angle = 180, .kind = 6, .extra = 8},
                            {.x = 11, .y = 21, .angle = 270, .kind = 9, .extra = 0}},
                           {0xEE}),
        map_building_chunk(3, {{.x = 99}}),  // a later chunk of the chosen version is never read
    });
    MapBuildings b = MapBuildings::read(map);
    EXPECT_EQ(b.version, 3);
    EXPECT_EQ(b.record_size, 11u);
    EXPECT_EQ(b.trailing, 1u);
    EXPECT_EQ(b.unknown_version, 0);
    EXPECT_EQ(b.records, (std::vector<MapBuildingRecord>{{10, 20, 180, 6, 8}, {11, 21, 270, 9, 0}}));

    Buildings table = Buildings::from_map(map);
    ASSERT_EQ(table.by_index.size(), 2u);
    EXPECT_EQ(table.get(0), std::nullopt);  // indexes start at 1
    EXPECT_EQ(table.get(1), (Building{Cell{10, 20}, 0, 6}));
    EXPECT_EQ(table.get(2), (Building{Cell{11, 21}, 0, 9}));
}

TEST(MapBuildings, OldUnknownAndMissingChunks) {
    // Version 1: 9-byte records, 20 bytes give two and 2 trailing; extra is 1.
    MapBuildings v1 =
        MapBuildings::read(map_of({map_building_chunk(1, {{.x = 3, .kind = 4}, {.y = 5}}, {1, 2})}));
    EXPECT_EQ(v1.version, 1);
    EXPECT_EQ(v1.record_size, 9u);
    EXPECT_EQ(v1.trailing, 2u);
    ASSERT_EQ(v1.records.size(), 2u);
    EXPECT_EQ(v1.records[0], (MapBuildingRecord{3, 0, 0, 4, 1}));
    EXPECT_EQ(v1.records[1].extra, 1);

    MapBuildings v4 = MapBuildings::read(map_of({map_building_chunk(4, {{.x = 1}})}));
    EXPECT_EQ(v4, (MapBuildings{{}, 0, 0, 0, 4}));
    MapBuildings none = MapBuildings::read(map_of({map_tile_layer_chunk(2)}));
    EXPECT_EQ(none, MapBuildings{});
    EXPECT_TRUE(Buildings::from_map(map_of({map_building_chunk(4, {{.x = 1}})})).by_index.empty());
}

TEST(MapBuildings, PackedWord) {
    MapBuildingRecord r{0x1234, 0x5678, 0x9ABC, 0xDE, 0xF0};
    EXPECT_EQ(r.packed(), 0xF0DE9ABC56781234ull);
    EXPECT_EQ(MapBuildingRecord::unpack(r.packed()), r);
}

TEST(Buildings, SaveChunk) {
    auto ok = Buildings::from_save_chunk(save_building_chunk({
        {.index = 7, .x = 1, .y = 2, .owner = 3, .kind = 4, .list_count = 2},
        {.index = 9, .x = 5, .y = 6, .owner = 0xFFFF, .kind = 1},
        {.index = 7, .x = 8, .y = 8, .owner = 1, .kind = 2},  // a repeated index replaces
    }));
    ASSERT_TRUE(ok) << ok.error().display();
    EXPECT_EQ(ok->by_index.size(), 2u);
    EXPECT_EQ(ok->get(7), (Building{Cell{8, 8}, 1, 2}));
    EXPECT_EQ(ok->get(9), (Building{Cell{5, 6}, 0xFFFF, 1}));

    struct Row {
        ByteVec bytes;
        const char* error;  // nullptr: reads
    };
    ByteVec one = save_building_chunk({{.index = 1, .list_count = 1}});  // 4 + 51 bytes
    ByteVec short_list = one;
    short_list.resize(4 + 29 + 3);  // cut inside the 7-byte list
    ByteVec extra = save_building_chunk({});
    extra.push_back(0);
    const Row rows[] = {
        {{1, 2, 3}, "2 bytes wanted at offset 2, 1 left"},
        {{}, "2 bytes wanted at offset 0, 0 left"},
        {save_building_chunk({}), nullptr},
        {extra, "1 bytes left after 0 buildings"},
        {short_list, "7 bytes wanted at offset 33, 3 left"},
        {ByteVec{0, 0, 1, 0}, "2 bytes wanted at offset 4, 0 left"},
    };
    for (const Row& r : rows) {
        auto got = Buildings::from_save_chunk(r.bytes);
        if (!r.error) {
            ASSERT_TRUE(got);
            EXPECT_TRUE(got->by_index.empty());
            continue;
        }
        ASSERT_FALSE(got) << r.error;
        EXPECT_EQ(got.error().text, r.error);
        EXPECT_EQ(got.error().display(), std::string("building chunk: ") + r.error);
    }
    one.push_back(9);
    auto left = Buildings::from_save_chunk(one);
    ASSERT_FALSE(left);
    EXPECT_EQ(left.error().text, "1 bytes left after 1 buildings");
}

TEST(Buildings, AnyInRange) {
    Buildings b;
    b.insert(1, {Cell{103, 98}, 0, 5});        // 3 east, 2 north of (100, 100): distance 3
    b.insert(2, {Cell{100, 100}, 0xFFFF, 5});  // never found
    b.insert(3, {Cell{120, 100}, 4, 6});
    struct Row {
        std::uint16_t range;
        std::uint8_t owners;
        std::uint8_t kind;
        bool want;
    };
    const Row rows[] = {
        {3, 2, 0, true},  {2, 2, 0, false}, {3, 0, 5, true},   {3, 1, 0, false},
        {3, 2, 6, false}, {20, 1, 0, true}, {20, 1, 5, false}, {20, 0, 6, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(b.any_in_range(100, 100, r.range, r.owners, r.kind), r.want)
            << r.range << " " << int(r.owners) << " " << int(r.kind);
    }
    // A building far away never wraps round to a near distance.
    Buildings far;
    far.insert(1, {Cell{65000, 65000}, 0, 1});
    EXPECT_FALSE(far.any_in_range(0, 0, 2000, 2, 0));
}

TEST(Buildings, TextForms) {
    Buildings b;
    b.insert(2, {Cell{1, 2}, 3, 4});
    EXPECT_EQ(buildings_text(b),
              "Buildings { by_index: {2: Building { cell: Cell { x: 1, y: 2 }, owner: 3, kind: 4 }} }");
}

}  // namespace
}  // namespace ks::game
