// Map chunk and building record writers: plain byte layouts over ByteWriter.
#include "ks/testsupport/map_buildings.hpp"

namespace ks::testsupport {

ChunkSpec map_tile_layer_chunk(std::uint16_t map_size, std::uint8_t flags) {
    ChunkSpec c;
    c.key = 2;
    c.payload = tile_layer_payload(map_size, flags);
    return c;
}

ChunkSpec map_slot_chunk(std::uint16_t row, const std::vector<std::uint16_t>& samples) {
    ByteWriter w;
    for (std::uint16_t s : samples) w.u16(s);
    ChunkSpec c;
    c.key = (static_cast<std::uint32_t>(row) << 16) | 6u;
    c.payload = w.take();
    return c;
}

ChunkSpec map_building_chunk(std::uint16_t version, const std::vector<MapBuildingSpec>& records,
                             const ByteVec& trailing) {
    ByteWriter w;
    for (const MapBuildingSpec& r : records) {
        w.u16(r.x).u16(r.y).u16(r.angle).u16(r.unread).u8(r.kind);
        if (version != 1) w.u8(r.extra);
        if (version != 1 && version != 2) w.u8(r.byte10);
    }
    w.bytes(trailing);
    ChunkSpec c;
    c.key = 0x0B;
    c.version = version;
    c.payload = w.take();
    return c;
}

ByteVec save_building_chunk(const std::vector<SaveBuildingSpec>& records) {
    ByteWriter w;
    w.u16(0).u16(static_cast<std::uint16_t>(records.size()));
    for (const SaveBuildingSpec& r : records) {
        w.u16(r.index).u16(r.x).u16(r.y).u16(r.owner).u8(r.kind).zeros(18).u16(r.list_count);
        w.zeros(7u * r.list_count).zeros(15);
    }
    return w.take();
}

}  // namespace ks::testsupport
