#include <gtest/gtest.h>

#include "ks/assets/formats/chunk_file.hpp"
#include "ks/testsupport/chunk_file.hpp"

namespace ks {
namespace {

using testsupport::ByteVec;
using testsupport::ChunkSpec;
using testsupport::container;
using testsupport::ContainerSpec;
using testsupport::plain_chunk;
using testsupport::write_chunk_file;
using testsupport::zlib_chunk;

ByteVec pattern(std::size_t n, std::uint8_t seed = 1) {
    ByteVec v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 5));
    return v;
}

ContainerSpec mixed(std::uint32_t version) {
    ContainerSpec spec;
    spec.version = version;
    spec.word8 = 7;
    spec.file_type = 0xA2;
    spec.word16 = 0x12345678;
    spec.chunks.push_back(plain_chunk(0x0001000B, 2, pattern(25)));
    spec.chunks.push_back(zlib_chunk(0x35, 4, pattern(5000, 3)));
    ChunkSpec odd = plain_chunk(0x1F40, 1, {});
    odd.extra_flags = 0x10;
    odd.extra = 9;
    spec.chunks.push_back(odd);
    return spec;
}

TEST(ChunkFile, RoundTripsEveryVersionByteForByte) {
    for (std::uint32_t version : {2u, 3u, 4u}) {
        SCOPED_TRACE(version);
        const ContainerSpec spec = mixed(version);
        const ByteVec bytes = write_chunk_file(spec);
        auto file = ChunkFile::parse(bytes);
        ASSERT_TRUE(file) << file.error().to_string();
        EXPECT_EQ(file->container_version, version);
        EXPECT_EQ(file->header_word_8, 7u);
        EXPECT_EQ(file->file_type, 0xA2u);
        EXPECT_EQ(file->header_word_16, 0x12345678u);
        ASSERT_EQ(file->descriptors.size(), 3u);
        // Version 2 keys carry the chunk id only.
        EXPECT_EQ(file->descriptors[0].key, version == 2 ? 0x0Bu : 0x0001000Bu);
        EXPECT_EQ(file->descriptors[0].offset, 20 + file->descriptor_size());
        EXPECT_EQ(file->descriptors[1].version, 4);
        EXPECT_TRUE(file->descriptors[1].compressed());
        EXPECT_EQ(file->descriptors[1].unpacked_size, version == 2 ? 0u : 5000u);
        EXPECT_EQ(file->descriptors[2].flags, 0x10);
        EXPECT_EQ(file->descriptors[2].extra, version == 2 ? 9 : 0);

        std::vector<ByteBuf> stored;
        for (std::size_t i = 0; i < spec.chunks.size(); ++i) {
            auto payload = file->read_chunk_at(i, bytes);
            ASSERT_TRUE(payload) << payload.error().to_string();
            EXPECT_EQ(*payload, spec.chunks[i].payload);
            stored.push_back(*ChunkFile::stored_bytes(file->descriptors[i], bytes));
        }
        EXPECT_EQ(file->write(stored), bytes);
    }
}

TEST(ChunkFile, EditsPayloadsAndAppendsChunks) {
    const ByteVec bytes = write_chunk_file(mixed(3));
    auto file = *ChunkFile::parse(bytes);
    std::vector<ByteBuf> stored;
    for (const auto& d : file.descriptors) stored.push_back(*ChunkFile::stored_bytes(d, bytes));

    const ByteVec fresh = pattern(3000, 9);
    auto zipped = file.set_payload(1, fresh);  // chunk 1 is flagged: stored as zlib
    ASSERT_TRUE(zipped);
    EXPECT_LT(zipped->size(), fresh.size());
    EXPECT_EQ(file.descriptors[1].unpacked_size, 3000u);
    EXPECT_EQ(file.descriptors[1].stored_size, zipped->size());
    stored[1] = *zipped;

    const std::uint64_t added = file.push_chunk(0x00020006, 5);
    EXPECT_EQ(added, 3u);
    EXPECT_EQ(file.descriptors[3].flags, 0);
    auto plain = file.set_payload(added, fresh);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, fresh);
    stored.push_back(*plain);

    const ByteBuf rewritten = file.write(stored);
    auto again = ChunkFile::parse(rewritten);
    ASSERT_TRUE(again) << again.error().to_string();
    ASSERT_EQ(again->descriptors.size(), 4u);
    EXPECT_EQ(*again->read_chunk_at(1, rewritten), fresh);
    EXPECT_EQ(*again->read_chunk_at(3, rewritten), fresh);
    EXPECT_EQ(again->descriptors[3].key, 0x00020006u);
    EXPECT_EQ(again->descriptors[3].version, 5);

    // Fewer payloads than descriptors: only that many chunks are written.
    stored.resize(1);
    EXPECT_EQ(ChunkFile::parse(file.write(stored))->descriptors.size(), 1u);
    EXPECT_EQ(file.set_payload(9, fresh).error().to_string(),
              "ks error [parse]: no chunk at index 9 (4 chunks)");
}

struct Corrupt {
    const char* name;
    ByteVec bytes;
    ErrorKind kind;
    std::vector<std::string> parts;
};

TEST(ChunkFile, ParseRefusesCorruptContainers) {
    ByteVec good = write_chunk_file(mixed(3));
    ByteVec bad_magic = good;
    bad_magic[0] = 0x13;
    ByteVec bad_version = good;
    bad_version[4] = 5;
    ByteVec v1 = good;
    v1[4] = 1;
    ByteVec cut_descriptor(good.begin(), good.begin() + 20 + 10);
    ByteVec cut_payload(good.begin(), good.begin() + 20 + 16 + 24);
    const std::vector<Corrupt> rows = {
        {"short header", ByteVec(19), ErrorKind::Parse, {"chunkfile is 19 bytes, a header is 20"}},
        {"magic", bad_magic, ErrorKind::Parse, {"chunkfile magic 0xdd72dd13 is not 0xdd72dd12"}},
        {"version 5",
         bad_version,
         ErrorKind::Parse,
         {"chunkfile version 5 is not 2, 3 or 4 (the engine's error 9: bad version)"}},
        {"version 1",
         v1,
         ErrorKind::Parse,
         {"chunkfile version 1 is not 2, 3 or 4 (the engine's error 9: bad version)"}},
        {"cut descriptor",
         cut_descriptor,
         ErrorKind::Parse,
         {"read bytes at offset 0x14", "need 16 bytes, 10 remaining",
          "chunkfile descriptor 0 at offset 0x14"}},
        {"cut payload",
         cut_payload,
         ErrorKind::Parse,
         {"read bytes at offset 0x24", "need 25 bytes, 24 remaining",
          "chunkfile chunk 0x0001000b payload of descriptor 0 at offset 0x14"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = ChunkFile::parse(row.bytes);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), row.kind);
        EXPECT_EQ(r.error().parts(), row.parts);
    }
    // A header alone is a container without chunks.
    auto empty = ChunkFile::parse(ByteVec(good.begin(), good.begin() + 20));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->descriptors.empty());
}

TEST(ChunkFile, ReadChunkRefusesBadPayloads) {
    const ByteVec data = pattern(20);
    auto zipped = [&](ByteVec payload) { return zlib_chunk(0x00010005, 1, std::move(payload)); };
    ChunkSpec too_big = zipped(data);
    too_big.unpacked_size = 0x10000001;
    ChunkSpec short_decl = zipped(data);
    short_decl.unpacked_size = 10;
    ChunkSpec long_decl = zipped(data);
    long_decl.unpacked_size = 30;
    ByteVec broken_file = write_chunk_file(container(3, {zipped(data)}));
    broken_file[20 + 16 + 3] ^= 0xFF;  // inside the deflate data
    ByteVec cut_stream_file;
    {
        ByteVec z = testsupport::zlib_compress(pattern(5000));
        z.resize(z.size() / 2);
        ChunkSpec raw = plain_chunk(0x00010005, 1, z);
        raw.extra_flags = 1;
        raw.unpacked_size = 5000;
        cut_stream_file = write_chunk_file(container(3, {raw}));
    }
    const std::string ctx = "chunk 0x00010005 (version 1) payload";
    const std::vector<Corrupt> rows = {
        {"declared above the bound",
         write_chunk_file(container(3, {too_big})),
         ErrorKind::Limit,
         {"declares 268435457 inflated bytes, above the 268435456-byte bound", ctx}},
        {"more than declared",
         write_chunk_file(container(3, {short_decl})),
         ErrorKind::Parse,
         {"zlib stream inflated to 20 bytes, the descriptor declares 10", ctx}},
        {"less than declared",
         write_chunk_file(container(3, {long_decl})),
         ErrorKind::Parse,
         {"zlib stream inflated to 20 bytes, the descriptor declares 30", ctx}},
        {"broken stream", broken_file, ErrorKind::Parse, {"zlib stream did not inflate", ctx}},
        {"cut stream", cut_stream_file, ErrorKind::Parse, {"zlib stream did not inflate", ctx}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto file = ChunkFile::parse(row.bytes);
        ASSERT_TRUE(file) << file.error().to_string();
        auto r = file->read_chunk_at(0, row.bytes);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), row.kind);
        EXPECT_EQ(r.error().parts(), row.parts);
    }

    // Bytes other than the parsed ones: the payload bounds are checked against what is offered.
    const ByteVec bytes = write_chunk_file(container(3, {zipped(data)}));
    auto file = *ChunkFile::parse(bytes);
    const Bytes shorter(bytes.data(), 30);
    auto outside = file.read_chunk(file.descriptors[0], shorter);
    ASSERT_FALSE(outside);
    const std::uint64_t end = 36 + file.descriptors[0].stored_size;
    EXPECT_EQ(outside.error().to_string(),
              fmt::format(
                  "ks error [parse]: chunk 0x00010005 payload [0x24..0x{:x}) is outside the 30 bytes offered",
                  end));
    EXPECT_EQ(ChunkFile::stored_bytes(file.descriptors[0], shorter).error(), outside.error());
    EXPECT_EQ(file.read_chunk_at(1, bytes).error().to_string(),
              "ks error [parse]: no chunk at index 1 (1 chunks)");
}

// Every way through the inflate gives the stream's bytes: a declared size, no declared size
// (the output grows from a guess), and expansions beyond what one whole-buffer decode is allowed
// to allocate for so few stored bytes (then the stream is inflated as it comes), with and
// without a declared size.
TEST(ChunkFile, InflatesWhateverTheRatioAndWhetherASizeIsDeclared) {
    const ByteVec heights = pattern(300'000, 5);
    const ByteVec zeros(3 << 20, 0);
    for (const ByteVec* payload : {&heights, &zeros}) {
        for (std::uint32_t version : {2u, 3u}) {
            SCOPED_TRACE(fmt::format("{} bytes, version {}", payload->size(), version));
            const ByteVec bytes = write_chunk_file(container(version, {zlib_chunk(9, 1, *payload)}));
            auto file = ChunkFile::parse(bytes);
            ASSERT_TRUE(file);
            auto r = file->read_chunk_at(0, bytes);
            ASSERT_TRUE(r) << r.error().to_string();
            EXPECT_TRUE(*r == *payload);
        }
    }
}

TEST(ChunkFile, UndeclaredSizeIsBounded) {
    // Version 2 declares no size: inflating stops at the bound.
    ChunkSpec huge = plain_chunk(7, 3, testsupport::zlib_zeros(0x10000001));
    huge.extra_flags = 1;  // stored as given: already a zlib stream
    const ByteVec bytes = write_chunk_file(container(2, {huge}));
    auto file = *ChunkFile::parse(bytes);
    auto r = file.read_chunk_at(0, bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::Limit);
    EXPECT_EQ(r.error().parts(),
              (std::vector<std::string>{"zlib stream exceeds the 268435456-byte bound and declares no size",
                                        "chunk 0x00000007 (version 3) payload"}));
}

TEST(ChunkFile, FindsNestedContainers) {
    auto at = [](std::size_t offset, std::uint32_t version, std::size_t total) {
        ByteVec v(total, 0xAA);
        testsupport::ByteWriter w;
        w.u32(0xDD72DD12u).u32(version);
        std::copy(w.vec().begin(), w.vec().end(), v.begin() + static_cast<std::ptrdiff_t>(offset));
        return v;
    };
    struct Row {
        ByteVec bytes;
        std::optional<std::uint64_t> found;
    };
    const std::vector<Row> rows = {
        {at(63, 3, 100), 63},          {at(0, 2, 8), 0},          {at(5, 4, 100), std::nullopt},
        {at(4088, 3, 4096), 4088},     {at(4092, 3, 5000), 4092}, {at(4093, 3, 5000), std::nullopt},
        {ByteVec(7, 0), std::nullopt},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ChunkFile::find_nested(rows[i].bytes), rows[i].found);
    }
    // The first of two wins; a wrong version before it is passed over.
    ByteVec two = at(10, 9, 200);
    auto second = at(40, 3, 200);
    std::copy(second.begin() + 40, second.begin() + 48, two.begin() + 40);
    EXPECT_EQ(ChunkFile::find_nested(two), 40u);
}

}  // namespace
}  // namespace ks
