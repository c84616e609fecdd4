// Writers of the map chunks the world-side readers use (tile layer and slot rows as chunk specs,
// the building chunk 11) and of a save's building chunk, for tests, fuzz seeds and benchmarks.
// Whole maps are written with write_map (map.hpp); the payloads are laid out here byte by byte,
// independent of the readers.
#pragma once

#include <cstdint>
#include <vector>

#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/chunk_file.hpp"
#include "ks/testsupport/map.hpp"

namespace ks::testsupport {

// Kind 2 with tile_layer_payload.
ChunkSpec map_tile_layer_chunk(std::uint16_t map_size, std::uint8_t flags = 0);
// Kind 6 with the row in the key's high 16 bits: the samples as u16.
ChunkSpec map_slot_chunk(std::uint16_t row, const std::vector<std::uint16_t>& samples);

// One building record of a map's chunk 11 (version 1: 9 bytes, 2: 10, 3: 11).
struct MapBuildingSpec {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t angle = 0;
    std::uint16_t unread = 0xBEEF;  // bytes 6-7
    std::uint8_t kind = 0;
    std::uint8_t extra = 0;      // versions 2 and 3
    std::uint8_t byte10 = 0xAA;  // version 3
};
// Kind 11 (key 0x0B) of any version; versions other than 1-3 write 11-byte records.
ChunkSpec map_building_chunk(std::uint16_t version, const std::vector<MapBuildingSpec>& records,
                             const ByteVec& trailing = {});

// One record of a save's building chunk.
struct SaveBuildingSpec {
    std::uint16_t index = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t owner = 0;
    std::uint8_t kind = 0;
    std::uint16_t list_count = 0;  // n: 7 x n further bytes
};
// u16 (0), u16 count, then each record of 44 + 7n bytes.
ByteVec save_building_chunk(const std::vector<SaveBuildingSpec>& records);

}  // namespace ks::testsupport
