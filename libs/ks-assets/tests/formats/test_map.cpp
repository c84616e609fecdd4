#include <gtest/gtest.h>

#include "ks/assets/formats/map_chunk.hpp"
#include "ks/assets/formats/map_content.hpp"
#include "ks/assets/formats/map_lightmap.hpp"
#include "ks/testsupport/map.hpp"

namespace ks {
namespace {

using map::LightmapEntry;
using map::LightmapGroups;
using map::MapChunkEntry;
using map::MapContent;
using testsupport::ByteVec;
using testsupport::ByteWriter;
using testsupport::map_entry;

std::pair<MapContent, std::vector<map::MapNote>> read_one(std::uint32_t key, std::uint16_t version,
                                                          ByteVec payload) {
    const std::vector<MapChunkEntry> entries = {map_entry(key, version, std::move(payload))};
    return MapContent::read(entries);
}

TEST(MapContent, DecodesAMixedFileWithNothingLost) {
    for (std::uint32_t version : {2u, 3u}) {
        SCOPED_TRACE(version);
        const ByteVec file = testsupport::sample_map(version, 8);
        auto entries = map_chunk::load_entries(file);
        ASSERT_TRUE(entries) << entries.error().to_string();
        ASSERT_EQ(entries->size(), 23u);
        const auto [c, notes] = MapContent::read(*entries);

        ASSERT_TRUE(c.tile_layer);
        EXPECT_EQ(c.tile_layer->map_size, 8);
        EXPECT_EQ(c.tile_layer->flags, 3);
        EXPECT_EQ(c.tile_layer->tiles.size(), 64u);
        ASSERT_EQ(c.slot_columns.size(), 3u);
        EXPECT_EQ(c.slot_columns[2].row, version == 2 ? 0u : 2u);  // version 2 keys carry no row
        EXPECT_EQ(c.slot_columns[2].samples.size(), 8u);
        EXPECT_EQ(c.slot_columns[2].samples[1], 201);
        ASSERT_EQ(c.creos.size(), 2u);
        EXPECT_EQ(c.creos[1].x, 6);
        EXPECT_EQ(c.creos[1].extra1, 2);
        EXPECT_EQ(c.creos[1].extra2, std::nullopt);
        ASSERT_EQ(c.objects.size(), 3u);
        EXPECT_TRUE(c.objects[1].is_skipped_kind());
        EXPECT_EQ(c.objects[0].trailing, ByteVec{7});
        ASSERT_EQ(c.world_objects.size(), 1u);
        EXPECT_EQ(c.world_objects[0].value32, 0xABCDEFu);
        EXPECT_EQ(c.world_objects[0].value16b, 6);
        EXPECT_EQ(c.world_objects[0].version, 6);
        EXPECT_EQ(c.specials.size(), 1u);
        ASSERT_TRUE(c.scatter_grid);
        EXPECT_EQ(c.scatter_grid->rows, 2u);
        EXPECT_EQ(c.scatter_grid->bytes.size(), 2058u);
        ASSERT_TRUE(c.scatter_table);
        EXPECT_EQ(c.scatter_table->rows.size(), 2u);
        ASSERT_EQ(c.portals.size(), 1u);
        EXPECT_EQ(c.portals[0].cell, (9u << 16) | 8u);
        EXPECT_EQ(c.region_seeds.size(), 1u);
        EXPECT_EQ(c.bridge_cells.size(), 1u);
        EXPECT_EQ(c.byte_list, (ByteVec{5, 6}));
        EXPECT_EQ(c.clan_ids->ids, (ByteVec{7, 8}));
        ASSERT_TRUE(c.lightmap);
        EXPECT_EQ(c.lightmap->width, 4);
        ASSERT_TRUE(c.lightmap->groups);
        EXPECT_EQ(c.lightmap->groups->groups[0][0].tag1, "north");
        EXPECT_EQ(c.start_points.size(), 1u);
        EXPECT_EQ(c.flagged_cells.size(), 1u);
        ASSERT_EQ(c.cell_patches.size(), 1u);
        EXPECT_EQ(c.cell_patches[0].value, 9);
        ASSERT_TRUE(c.settings);
        EXPECT_EQ(c.settings->third, 0x140);

        // Unknown and undecoded kinds are kept with their reasons and bytes.
        ASSERT_EQ(c.preserved.size(), 3u);
        EXPECT_EQ(c.preserved[0].reason, "ground");
        EXPECT_EQ(c.preserved[0].payload, (ByteVec{0xAB, 0xCD}));
        EXPECT_EQ(c.preserved[1].reason, "chunk id outside the documented inventory");
        EXPECT_EQ(c.preserved[1].key, version == 2 ? 7u : 0x00020007u);
        EXPECT_EQ(c.preserved[2].reason, "unknown_3b");
        // The creo list's trailing bytes are kept with their note.
        ASSERT_EQ(c.malformed.size(), 1u);
        EXPECT_EQ(c.malformed[0].kind_name, "creo");
        EXPECT_EQ(c.malformed[0].message,
                  "payload does not close on 10 B records; 5 trailing bytes preserved");
        EXPECT_EQ(c.malformed[0].bytes, ByteVec(5, 0));
        EXPECT_EQ(notes, (std::vector<map::MapNote>{{"3 slot columns projected", 6}}));
    }
    // A file that is not a container fails as a whole; an empty container is empty content.
    EXPECT_FALSE(map_chunk::load_entries(ByteVec(10)));
    const auto [empty, none] = MapContent::read(*map_chunk::load_entries(testsupport::write_map({})));
    EXPECT_EQ(empty, MapContent{});
    EXPECT_TRUE(none.empty());
}

TEST(MapContent, RecordFailuresBecomeMalformedChunks) {
    ByteWriter patches;
    patches.u32(2).zeros(9);
    struct Row {
        std::uint32_t key;
        ByteVec payload;
        const char* kind_name;
        const char* message;
    };
    const std::vector<Row> rows = {
        {2,
         {1},
         "tile layer",
         "chunk 0x2 (tile layer): map tile layer payload too short for mapSize: need 2, have 1"},
        {2,
         {0, 0},
         "tile layer",
         "chunk 0x2 (tile layer): map tile layer payload too short for flags: need 1, have 2"},
        {2,
         {2, 0, 0, 1, 2},
         "tile layer",
         "chunk 0x2 (tile layer): map tile layer payload too short for tiles: need 7, have 5"},
        {44,
         {},
         "byte_list",
         "chunk 0x2c (byte_list): map byte_list payload too short for count: need 1, have 0"},
        {44,
         {5, 1, 2, 3, 4, 5, 6, 7},
         "byte_list",
         "chunk 0x2c (byte_list): the count byte says 5 values, the payload carries 7"},
        {46,
         {},
         "clan_ids",
         "chunk 0x2e (clan_ids): map clan_ids payload too short for count: need 1, have 0"},
        {60,
         {1, 0},
         "cell_patches",
         "chunk 0x3c (cell_patch): map cell_patch payload too short for count: need 4, have 2"},
        {60, patches.take(), "cell_patches", "chunk 0x3c (cell_patch): 2 records want 14 B, payload is 13 B"},
        {8000,
         {},
         "settings",
         "chunk 0x1f40 (settings): map settings payload too short for first: need 1, have 0"},
        {0x00050006, {1, 0, 2}, "slot", nullptr},  // checked below: after a tile layer
    };
    for (const auto& row : rows) {
        if (!row.message) continue;
        SCOPED_TRACE(row.message);
        const auto [c, notes] = read_one(row.key, 1, row.payload);
        ASSERT_EQ(c.malformed.size(), 1u);
        EXPECT_EQ(c.malformed[0].kind_name, row.kind_name);
        EXPECT_EQ(c.malformed[0].message, row.message);
        EXPECT_EQ(c.malformed[0].bytes, row.payload);
        EXPECT_EQ(c.malformed[0].key, row.key);
    }
    // A tile layer of side 0 with a 3-byte payload is an empty layer.
    EXPECT_TRUE(read_one(2, 1, {0, 0, 9}).first.tile_layer->tiles.empty());
}

TEST(MapContent, RepeatsSlotsAndSingleValues) {
    ByteVec two_samples = {1, 0, 2, 0};
    const std::vector<MapChunkEntry> entries = {
        map_entry(6, 1, two_samples),                            // before the tile layer: 2 samples
        map_entry(2, 1, testsupport::tile_layer_payload(4, 1)),  //
        map_entry(0x00010006, 1, ByteVec(8, 1)),                 // 4 samples
        map_entry(0x00020006, 1, ByteVec(7, 1)),                 // needs 8 bytes: malformed
        map_entry(2, 1, testsupport::tile_layer_payload(2, 9)),  // replaces the first
        map_entry(2, 1, ByteVec{5}),                             // fails: the second stays
        map_entry(8000, 1, ByteVec{7}),                          //
    };
    const auto [c, notes] = MapContent::read(entries);
    ASSERT_EQ(c.slot_columns.size(), 2u);
    EXPECT_EQ(c.slot_columns[0].samples, (std::vector<std::uint16_t>{1, 2}));
    EXPECT_EQ(c.slot_columns[1].samples.size(), 4u);
    EXPECT_EQ(c.slot_columns[1].row, 1u);
    ASSERT_EQ(c.malformed.size(), 2u);
    EXPECT_EQ(c.malformed[0].message,
              "chunk 0x20006 (slot): map slot payload too short for samples: need 8, have 7");
    EXPECT_EQ(c.tile_layer->map_size, 2);
    EXPECT_EQ(c.tile_layer->flags, 9);
    EXPECT_EQ(notes, (std::vector<map::MapNote>{{"3 slot columns projected", 6}}));
    EXPECT_EQ(c.settings->first_wide, 7);
    EXPECT_EQ(c.settings->second, std::nullopt);
    EXPECT_EQ(c.settings->third, 100);
}

TEST(MapContent, RecordListsByVersion) {
    // World objects: 8-byte records from version 7 on, 16 in version 6.
    EXPECT_EQ(read_one(29, 7, ByteVec(16, 1)).first.world_objects.size(), 2u);
    const auto v6 = read_one(29, 6, ByteVec(16, 1)).first.world_objects;
    ASSERT_EQ(v6.size(), 1u);
    EXPECT_TRUE(v6[0].value32 && v6[0].value16a && v6[0].value16b);
    EXPECT_EQ(read_one(29, 300, ByteVec(8, 1)).first.world_objects[0].version, 255);
    // Objects: 14 bytes in version 5, trailing kept as a malformed chunk.
    const auto objects = read_one(12, 5, ByteVec(30, 1)).first;
    EXPECT_EQ(objects.objects.size(), 2u);
    EXPECT_EQ(objects.objects[0].trailing.size(), 2u);
    EXPECT_EQ(objects.malformed[0].message,
              "payload does not close on 14 B records; 2 trailing bytes preserved");
    EXPECT_EQ(read_one(11, 3, ByteVec(22, 0)).first.creos[1].extra2, 0);
    // Lists that drop their leftovers without a message.
    EXPECT_EQ(read_one(30, 1, ByteVec(20, 0)).first.specials.size(), 2u);
    EXPECT_TRUE(read_one(30, 1, ByteVec(20, 0)).first.malformed.empty());
    ByteWriter seeds;
    seeds.u8(5).zeros(14 + 3);
    EXPECT_EQ(read_one(40, 1, seeds.take()).first.region_seeds.size(), 2u);
    EXPECT_TRUE(read_one(40, 1, {}).first.region_seeds.empty());
    EXPECT_TRUE(read_one(55, 1, {1, 0, 0}).first.start_points.empty());
    ByteWriter starts;
    starts.u32(9).zeros(16 + 4);
    EXPECT_EQ(read_one(55, 1, starts.take()).first.start_points.size(), 2u);
    EXPECT_EQ(read_one(32, 1, ByteVec(89, 0)).first.scatter_table->rows.size(), 0u);
    EXPECT_EQ(read_one(46, 1, {9, 1, 2}).first.clan_ids->ids, (ByteVec{1, 2}));

    for (std::uint16_t kind : {825, 826, 833, 834, 824, 827, 832, 835}) {
        map::MapObjectRecord r;
        r.words[3] = kind;
        EXPECT_EQ(r.is_skipped_kind(), kind == 825 || kind == 826 || kind == 833 || kind == 834) << kind;
    }
}

TEST(MapChunk, KindNamesAndFirstEntries) {
    EXPECT_EQ(map_chunk::kind_name(2), "tile layer");
    EXPECT_EQ(map_chunk::kind_name(60), "cell_patches");
    EXPECT_EQ(map_chunk::kind_name(8000), "settings");
    EXPECT_EQ(map_chunk::kind_name(7), "0x7");
    EXPECT_EQ(map_chunk::kind_name(9000), "0x2328");
    const std::vector<std::vector<int>> groups = {{}, {1, 2}, {}, {3}};
    const auto first = map_chunk::first_entries(groups);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(*first[0], 1);
    EXPECT_EQ(*first[1], 3);
    EXPECT_TRUE(map_chunk::first_entries(std::vector<std::vector<int>>{{}, {}}).empty());
    const std::vector<std::uint16_t> units = {0xD800, 0x0041, 0xD83D, 0xDE00, 0xDC00, 0x00E9};
    EXPECT_EQ(map::decode_utf16(units), "\uFFFDA\U0001F600\uFFFD\u00E9");
    EXPECT_EQ(map::decode_utf16(std::vector<std::uint16_t>{0xDBFF}), "\uFFFD");
}

TEST(Lightmap, FindsTheOneClosingTuple) {
    ByteWriter one;
    one.u32(1).u32(1).u8(1).u8(2).u8(3);
    auto lm = map::Lightmap::read(53, 3, one.vec());
    ASSERT_TRUE(lm);
    EXPECT_TRUE(lm->prefix.empty());
    EXPECT_EQ(lm->texels, (ByteVec{1, 2, 3}));
    ASSERT_TRUE(lm->groups);
    EXPECT_TRUE(lm->groups->groups.empty());

    // Tuples at 0 and 9 both close a 20-byte payload (0 + 8 + 3x4x1 and 9 + 8 + 3x1x1).
    ByteWriter two;
    two.u32(4).u32(1).u8(0).u32(1).u32(1).zeros(3);
    const ByteVec twice = two.take();
    EXPECT_FALSE(map::Lightmap::find_size(twice));
    const auto [c, notes] = read_one(53, 3, twice);
    EXPECT_FALSE(c.lightmap);
    ASSERT_EQ(c.preserved.size(), 1u);
    EXPECT_EQ(c.preserved[0].reason, "lightmap (no unique width/height tuple closed the payload)");

    EXPECT_FALSE(map::Lightmap::find_size(ByteVec(7, 1)));
    ByteWriter zero;
    zero.u32(0).u32(1);
    EXPECT_FALSE(map::Lightmap::find_size(zero.vec()));
    ByteWriter wide;
    wide.u32(4097).u32(1).zeros(3 * 4097);
    EXPECT_FALSE(map::Lightmap::find_size(wide.vec()));
    ByteWriter max;
    max.u32(4096).u32(4096).zeros(3ull * 4096 * 4096);
    auto split = map::Lightmap::find_size(max.vec());
    ASSERT_TRUE(split);
    EXPECT_EQ(split->width, 4096u);

    // A later good lightmap replaces; a later bad one leaves the earlier in place.
    ByteVec good = testsupport::lightmap_payload(2, 2, {}, false);
    const std::vector<MapChunkEntry> entries = {map_entry(53, 3, good), map_entry(53, 3, ByteVec(5, 0))};
    EXPECT_EQ(MapContent::read(entries).first.lightmap->width, 2);
}

TEST(Lightmap, PrefixGroupsAndTags) {
    LightmapEntry e{{1, 2, 3}, "a", "bc"};
    // Version 3: 6-byte entries without tags; version 4: with two tags each.
    auto v3 = map::Lightmap::read(53, 3, testsupport::lightmap_payload(1, 1, {{e, e}, {}}, false));
    ASSERT_TRUE(v3 && v3->groups);
    EXPECT_EQ(v3->groups->groups[0][1], (LightmapEntry{{1, 2, 3}, "", ""}));
    EXPECT_EQ(v3->groups->groups[1].size(), 0u);
    auto v4 = map::Lightmap::read(53, 4, testsupport::lightmap_payload(1, 1, {{e}}, true));
    ASSERT_TRUE(v4 && v4->groups);
    EXPECT_EQ(v4->groups->groups[0][0], e);

    // Prefixes that do not read leave the picture and drop the groups.
    auto bad_prefix = [](auto fill) {
        ByteWriter w;
        fill(w);
        w.u32(1).u32(1).zeros(3);
        return map::Lightmap::read(53, 4, w.vec());
    };
    const auto long_tag = bad_prefix([](ByteWriter& w) { w.u32(1).zeros(6).u32(65).zeros(130).u32(0); });
    const auto many = bad_prefix([](ByteWriter& w) { w.u32(4097); });
    const auto cut = bad_prefix([](ByteWriter& w) { w.u32(2).zeros(6).u32(0).u32(0); });
    for (const auto* lm : {&long_tag, &many, &cut}) {
        ASSERT_TRUE(*lm);
        EXPECT_FALSE((*lm)->groups);
        EXPECT_EQ((*lm)->width, 1);
    }
    ByteWriter tag;
    testsupport::put_utf16_tag(tag, {0xD800, 0x0041});
    EXPECT_EQ(LightmapGroups::read_tag(tag.vec(), 0), (std::pair<std::string, std::uint64_t>{"\uFFFDA", 8}));
}

TEST(Lightmap, LevelsAndLabels) {
    const LightmapEntry t{{9, 9, 9}, "tag", "x"};
    const LightmapEntry a{{1, 0, 0}, "", ""};
    const LightmapEntry b{{2, 0, 0}, "", ""};
    auto groups = [](std::vector<map::LightmapGroup> g, bool tags) {
        return LightmapGroups{std::move(g), tags};
    };

    EXPECT_FALSE(groups({{t}}, true).levels());
    const auto all_absent = groups({{t}, {}, {}, {}}, true);
    auto lv = all_absent.levels();
    ASSERT_TRUE(lv);
    EXPECT_FALSE(lv->a || lv->b || lv->c);
    ASSERT_EQ(all_absent.label_entries().size(), 1u);
    EXPECT_EQ(all_absent.label_entries()[0]->tag1, "tag");
    EXPECT_TRUE(groups({{}, {}, {}, {}}, true).label_entries().empty());

    // Without tags: [a, b, c, d, e, f], a and c not empty, f empty: A = [a, b], B = [c, d, e], C absent.
    const auto plain = groups({{a}, {}, {b, a}, {}, {}, {}}, false);
    auto pl = plain.levels();
    ASSERT_TRUE(pl);
    ASSERT_TRUE(pl->a && pl->b);
    EXPECT_EQ(pl->a->size(), 2u);
    EXPECT_EQ(pl->b->size(), 3u);
    EXPECT_FALSE(pl->c);
    EXPECT_EQ(plain.label_entries(), std::vector<const LightmapEntry*>{&plain.groups[0][0]});
    EXPECT_FALSE(groups({{a}, {}, {b}, {}}, false).levels());  // B needs three groups
    EXPECT_FALSE(groups({{}, {}, {}, {}}, false).levels());    // one group too many
    EXPECT_TRUE(groups({}, false).label_entries().empty());

    // With tags and an empty tag group: the first entries of the highest present level.
    const auto levelled = groups({{}, {}, {b}, {}, {}, {a, b}, {}, {b}, {}}, true);
    ASSERT_TRUE(levelled.levels());
    const auto labels = levelled.label_entries();
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0], &levelled.groups[5][0]);
    EXPECT_EQ(labels[1], &levelled.groups[7][0]);
}

}  // namespace
}  // namespace ks
