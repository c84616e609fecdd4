// Retail map files written by the test-support writers: chunk order and fields, chunks by id,
// the dense tile grid, and the failures that come back from the container reader unchanged.
#include <gtest/gtest.h>

#include "ks/assets/formats/chunk_file.hpp"
#include "ks/game/world/map_file.hpp"
#include "ks/testsupport/map_buildings.hpp"

namespace ks::game {
namespace {

using namespace ks::testsupport;

ChunkSpec raw_chunk(std::uint32_t key, std::uint16_t version, ByteVec payload, bool zlib = false) {
    ChunkSpec c;
    c.key = key;
    c.version = version;
    c.payload = std::move(payload);
    c.zlib = zlib;
    return c;
}

TEST(MapFile, ChunksInFileOrderAndByKind) {
    ByteVec bytes = write_map({
        raw_chunk(0x0B, 2, ByteVec(10, 1)),
        raw_chunk(0x00050003, 7, ByteVec{1, 2, 3}, /*zlib=*/true),
        raw_chunk(0x0B, 3, ByteVec(11, 2)),
        raw_chunk(20, 1, {}),
    });
    auto map = MapFile::parse(bytes);
    ASSERT_TRUE(map) << map.error().to_string();
    ASSERT_EQ(map->chunks.size(), 4u);
    const MapChunk& ground = map->chunks[1];
    EXPECT_EQ(ground.key, 0x00050003u);
    EXPECT_EQ(ground.kind, 3);
    EXPECT_EQ(ground.sub_index, 5);
    EXPECT_EQ(ground.version, 7);
    EXPECT_EQ(ground.word4 & 1, 1);                 // stored compressed
    EXPECT_EQ(ground.payload, (ByteVec{1, 2, 3}));  // inflated

    auto creo = map->chunks_of_kind(11);
    ASSERT_EQ(creo.size(), 2u);
    EXPECT_EQ(creo[0], &map->chunks[0]);
    EXPECT_EQ(creo[1], &map->chunks[2]);
    EXPECT_TRUE(map->chunks_of_kind(99).empty());
    EXPECT_EQ(map->chunks_of_kind(20).size(), 1u);
    EXPECT_EQ(map->format_version, 3u);
    EXPECT_EQ(map->file_type, 0xA1u);
    EXPECT_TRUE(map->path.empty());
    // The ground chunk is kept by the content reader, not decoded.
    ASSERT_FALSE(map->sections.preserved.empty());
    EXPECT_EQ(map->sections.preserved[0].reason, "ground");
}

TEST(MapFile, VersionTwoContainerKeysHaveNoSlot) {
    ChunkSpec c = raw_chunk(0x0B, 1, ByteVec(9, 0));
    c.extra = 0x1234;
    auto map = MapFile::parse(write_map({c}, 2));
    ASSERT_TRUE(map) << map.error().to_string();
    EXPECT_EQ(map->chunks[0].key, 0x0Bu);
    EXPECT_EQ(map->chunks[0].sub_index, 0);
    EXPECT_EQ(map->format_version, 2u);
}

TEST(MapFile, TileGrid) {
    // Slot rows before the tile layer keep their own length; rows 0, 1 and 3 of a 4 x 4 map.
    auto map = MapFile::parse(write_map({
        map_slot_chunk(0, {1, 2, 3, 4, 99}),  // tiles beyond the side are ignored
        map_slot_chunk(1, {5, 6}),            // a short row leaves zeros
        map_slot_chunk(3, {7, 8, 9, 10}),
        map_slot_chunk(4, {11, 11, 11, 11}),  // outside the grid: ignored
        map_slot_chunk(1, {12}),              // a later row overwrites what it covers
        map_tile_layer_chunk(4),
    }));
    ASSERT_TRUE(map) << map.error().to_string();
    auto grid = map->tile_grid();
    ASSERT_TRUE(grid);
    EXPECT_EQ(*grid, (std::vector<std::uint16_t>{1, 2, 3, 4, 12, 6, 0, 0, 0, 0, 0, 0, 7, 8, 9, 10}));

    auto none = MapFile::parse(write_map({map_slot_chunk(0, {1, 2})}));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->tile_grid(), std::nullopt);
    auto empty = MapFile::parse(write_map({map_tile_layer_chunk(0)}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->tile_grid(), std::vector<std::uint16_t>{});
}

// What the container reader alone says about the bytes.
KsError container_error(Bytes bytes) {
    auto file = ChunkFile::parse(bytes);
    if (!file) return file.error();
    for (const ChunkDescriptor& d : file->descriptors) {
        auto payload = file->read_chunk(d, bytes);
        if (!payload) return payload.error();
    }
    ADD_FAILURE() << "the container reads";
    return KsError(ErrorKind::Internal);
}

TEST(MapFile, FailuresComeFromTheContainerReader) {
    ChunkSpec not_zlib = raw_chunk(3, 1, {1, 2, 3, 4});
    not_zlib.extra_flags = 1;  // says compressed, is not
    ByteVec magic = write_map({});
    magic[0] ^= 0xFF;
    ByteVec cut = write_map({raw_chunk(3, 1, ByteVec(40, 7))});
    cut.resize(cut.size() - 5);
    const ByteVec cases[] = {{}, magic, cut, write_map({map_tile_layer_chunk(2), not_zlib})};
    for (const ByteVec& bytes : cases) {
        auto map = MapFile::parse(bytes);
        ASSERT_FALSE(map);
        EXPECT_EQ(map.error(), container_error(bytes));
    }
}

TEST(MapFile, OpenRecordsThePathAndReportsReadErrors) {
    TempDir dir;
    const auto good = dir / "good.map";
    write_file(good, write_map({map_tile_layer_chunk(2)}));
    auto map = MapFile::open(good);
    ASSERT_TRUE(map) << map.error().to_string();
    EXPECT_EQ(map->path, good.string());
    EXPECT_EQ(map->chunks.size(), 1u);

    const auto missing = dir / "missing.map";
    auto gone = MapFile::open(missing);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind(), ErrorKind::Io);
    EXPECT_EQ(gone.error().parts(), (std::vector<std::string>{"read " + missing.string(),
                                                              std::generic_category().message(ENOENT)}));

    const auto empty = dir / "empty.map";
    write_file(empty, ByteVec{});
    auto zero = MapFile::open(empty);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error(), container_error({}));

    // A path that is not valid UTF-8 is recorded with replacement characters.
    const auto odd = dir / std::string("bad\xFFname.map");
    write_file(odd, write_map({}));
    auto odd_map = MapFile::open(odd);
    ASSERT_TRUE(odd_map);
    EXPECT_EQ(odd_map->path, (dir / "bad\xEF\xBF\xBDname.map").string());
}

}  // namespace
}  // namespace ks::game
