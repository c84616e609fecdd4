// Writers of a map's placement lists (the entity, marker and special lists and the regrowth
// chunks 20) for the map-object, RTS-state and footprint suites, fuzz seeds and benchmarks.
//
// The entity and special lists have no known chunk ids in retail maps; fixtures put them in the
// chunk ids of `kTestPlacements` and hand the same ids to the readers. Payloads are laid out
// here byte by byte, independent of the readers.
#pragma once

#include <cstdint>
#include <vector>

#include "ks/game/world/map_placements.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/chunk_file.hpp"

namespace ks::testsupport {

inline constexpr game::MapPlacementChunks kTestPlacements{
    .entities = 0x0F01, .markers = 35, .specials = 0x0F02};

struct EntitySpec {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t kind = 0;
    std::uint16_t angle = 0;
};
struct MarkerSpec {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t angle = 0;
};
struct SpecialSpec {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t kind = 0;
    std::uint16_t angle = 0;
    std::uint8_t capacity = 0;
};

// 28-byte records: filler bytes 0xEE, then x, y, kind, angle at 16..23, filler up to 28.
ChunkSpec map_entity_chunk(const std::vector<EntitySpec>& records, const ByteVec& trailing = {},
                           std::uint16_t chunk = *kTestPlacements.entities);
// 8-byte records: the cell as one u32 (x low, y high), angle, a filler u16.
ChunkSpec map_marker_chunk(const std::vector<MarkerSpec>& records, const ByteVec& trailing = {},
                           std::uint16_t chunk = *kTestPlacements.markers);
// 10-byte records: x, y, kind, angle, then the capacity byte and a filler byte 0xEE.
ChunkSpec map_special_chunk(const std::vector<SpecialSpec>& records, const ByteVec& trailing = {},
                            std::uint16_t chunk = *kTestPlacements.specials);
// Chunk 20: 10-byte records x, y, kind, angle and an unread u16 (0xBEEF).
ChunkSpec map_regrowth_chunk(const std::vector<EntitySpec>& records, const ByteVec& trailing = {});

}  // namespace ks::testsupport
