#include "ks/testsupport/map.hpp"

namespace ks::testsupport {

ks::map::MapChunkEntry map_entry(std::uint32_t key, std::uint16_t version, ByteVec payload) {
    ks::map::MapChunkEntry e;
    e.payload = std::move(payload);
    e.key = key;
    e.kind = static_cast<std::uint16_t>(key & 0xFFFFu);
    e.sub_index = static_cast<std::uint16_t>(key >> 16);
    e.version = version;
    return e;
}

ByteVec tile_layer_payload(std::uint16_t map_size, std::uint8_t flags) {
    ByteWriter w;
    w.u16(map_size).u8(flags);
    for (std::uint64_t i = 0; i < std::uint64_t{map_size} * map_size; ++i) w.u8(static_cast<std::uint8_t>(i));
    return w.take();
}

std::vector<std::uint16_t> utf16_units(const std::string& ascii) {
    return std::vector<std::uint16_t>(ascii.begin(), ascii.end());
}

void put_utf16_tag(ByteWriter& w, const std::vector<std::uint16_t>& units) {
    w.u32(static_cast<std::uint32_t>(units.size()));
    for (auto u : units) w.u16(u);
}

ByteVec lightmap_payload(std::uint32_t width, std::uint32_t height,
                         const std::vector<ks::map::LightmapGroup>& groups, bool tags) {
    ByteWriter w;
    for (const auto& g : groups) {
        w.u32(static_cast<std::uint32_t>(g.size()));
        for (const auto& e : g) {
            for (auto m : e.markers) w.u16(m);
            if (tags) {
                put_utf16_tag(w, utf16_units(e.tag1));
                put_utf16_tag(w, utf16_units(e.tag2));
            }
        }
    }
    w.u32(width).u32(height);
    for (std::uint64_t i = 0; i < 3ull * width * height; ++i) w.u8(static_cast<std::uint8_t>(i));
    return w.take();
}

ByteVec write_map(std::vector<ChunkSpec> chunks, std::uint32_t container_version) {
    return write_chunk_file(container(container_version, std::move(chunks)));
}

ByteVec sample_map(std::uint32_t container_version, std::uint16_t map_size) {
    std::vector<ChunkSpec> c;
    c.push_back(zlib_chunk(2, 1, tile_layer_payload(map_size, 3)));
    for (std::uint32_t row = 0; row < 3; ++row) {
        ByteWriter w;
        for (std::uint16_t i = 0; i < map_size; ++i) w.u16(static_cast<std::uint16_t>(row * 100 + i));
        c.push_back(plain_chunk((row << 16) | 6, 1, w.take()));
    }
    {
        ByteWriter w;  // two version-2 creos and 5 trailing bytes
        w.u16(1).u16(0).u16(4).u16(5).u8(9).u8(1);
        w.u16(2).u16(0).u16(6).u16(7).u8(8).u8(2);
        w.zeros(5);
        c.push_back(plain_chunk(11, 2, w.take()));
    }
    {
        ByteWriter w;  // three objects, one of a skipped kind
        w.u16(1).u16(2).u16(0).u16(100).u16(0x10).u16(0x20).u8(7);
        w.u16(3).u16(4).u16(0).u16(825).u16(0).u16(0).u8(0);
        w.u16(5).u16(6).u16(0).u16(101).u16(0).u16(0).u8(1);
        c.push_back(plain_chunk(12, 4, w.take()));
    }
    {
        ByteWriter w;
        w.u16(1).u16(0).u16(30).u16(77).u32(0xABCDEF).u16(5).u16(6);
        c.push_back(plain_chunk(29, 6, w.take()));
    }
    {
        ByteWriter w;
        w.u16(1).u16(0).u16(2).u16(3).u8(4).u8(0xEE);  // one special and a dropped byte
        c.push_back(plain_chunk(30, 1, w.take()));
    }
    c.push_back(plain_chunk(31, 1, ByteVec(2048 + 10, 0x11)));
    c.push_back(zlib_chunk(32, 1, ByteVec(180 + 5, 0x22)));
    {
        ByteWriter w;
        w.u32((9u << 16) | 8u).u16(3).u16(4);
        c.push_back(plain_chunk(35, 1, w.take()));
    }
    {
        ByteWriter w;
        w.u8(1).u16(1).u16(2).u16(3).u8(4);
        c.push_back(plain_chunk(40, 1, w.take()));
    }
    c.push_back(plain_chunk(42, 1, ByteVec{1, 0, 2, 0}));
    c.push_back(plain_chunk(44, 1, ByteVec{2, 5, 6}));
    c.push_back(plain_chunk(46, 1, ByteVec{2, 7, 8}));
    {
        ks::map::LightmapEntry e;
        e.markers = {1, 2, 3};
        e.tag1 = "north";
        e.tag2 = "keep";
        c.push_back(zlib_chunk(53, 4, lightmap_payload(4, 2, {{e}}, true)));
    }
    {
        ByteWriter w;
        w.u32(1).u32(10).u32(20);
        c.push_back(plain_chunk(55, 1, w.take()));
    }
    c.push_back(plain_chunk(56, 1, ByteVec{3, 0, 4, 0}));
    {
        ByteWriter w;
        w.u32(1).u8(9).u16(5).u16(6);
        c.push_back(plain_chunk(60, 1, w.take()));
    }
    c.push_back(plain_chunk(8000, 1, ByteVec{1, 2, 0x40, 0x01}));
    c.push_back(plain_chunk(3, 1, ByteVec{0xAB, 0xCD}));
    c.push_back(plain_chunk(0x00020007, 1, ByteVec{1, 2, 3}));
    c.push_back(plain_chunk(59, 1, ByteVec{}));
    return write_map(std::move(c), container_version);
}

}  // namespace ks::testsupport
