// Placement-list writers: plain byte layouts over ByteWriter.
#include "ks/testsupport/map_objects.hpp"

namespace ks::testsupport {

namespace {

ChunkSpec chunk_of(std::uint16_t id, ByteWriter& w, const ByteVec& trailing) {
    w.bytes(trailing);
    ChunkSpec c;
    c.key = id;
    c.payload = w.take();
    return c;
}

}  // namespace

ChunkSpec map_entity_chunk(const std::vector<EntitySpec>& records, const ByteVec& trailing,
                           std::uint16_t chunk) {
    ByteWriter w;
    for (const EntitySpec& r : records) {
        for (int i = 0; i < 16; ++i) w.u8(0xEE);
        w.u16(r.x).u16(r.y).u16(r.kind).u16(r.angle);
        for (int i = 0; i < 4; ++i) w.u8(0xEE);
    }
    return chunk_of(chunk, w, trailing);
}

ChunkSpec map_marker_chunk(const std::vector<MarkerSpec>& records, const ByteVec& trailing,
                           std::uint16_t chunk) {
    ByteWriter w;
    for (const MarkerSpec& r : records)
        w.u32(static_cast<std::uint32_t>(r.x) | (static_cast<std::uint32_t>(r.y) << 16))
            .u16(r.angle)
            .u16(0xEEEE);
    return chunk_of(chunk, w, trailing);
}

ChunkSpec map_special_chunk(const std::vector<SpecialSpec>& records, const ByteVec& trailing,
                            std::uint16_t chunk) {
    ByteWriter w;
    for (const SpecialSpec& r : records) w.u16(r.x).u16(r.y).u16(r.kind).u16(r.angle).u8(r.capacity).u8(0xEE);
    return chunk_of(chunk, w, trailing);
}

ChunkSpec map_regrowth_chunk(const std::vector<EntitySpec>& records, const ByteVec& trailing) {
    ByteWriter w;
    for (const EntitySpec& r : records) w.u16(r.x).u16(r.y).u16(r.kind).u16(r.angle).u16(0xBEEF);
    return chunk_of(20, w, trailing);
}

}  // namespace ks::testsupport
