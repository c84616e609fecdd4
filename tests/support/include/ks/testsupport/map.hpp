// Writers of retail map chunks and map files for tests, seeds and benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ks/assets/formats/map_content.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/chunk_file.hpp"

namespace ks::testsupport {

// A chunk entry as the map loader builds it.
ks::map::MapChunkEntry map_entry(std::uint32_t key, std::uint16_t version, ByteVec payload);

// Kind 2: map size, flags and map_size^2 tile bytes (tile i is i & 0xff).
ByteVec tile_layer_payload(std::uint16_t map_size, std::uint8_t flags);

// Kind 53: the groups as a prefix (tags written when `tags`), then width, height and texels
// (texel byte i is i & 0xff).
ByteVec lightmap_payload(std::uint32_t width, std::uint32_t height,
                         const std::vector<ks::map::LightmapGroup>& groups, bool tags);

// A UTF-16 tag as the lightmap prefix writes it: u32 unit count and the units.
void put_utf16_tag(ByteWriter& w, const std::vector<std::uint16_t>& units);
std::vector<std::uint16_t> utf16_units(const std::string& ascii);

// A map file: a chunk container holding the given chunks.
ByteVec write_map(std::vector<ChunkSpec> chunks, std::uint32_t container_version = 3);

// A map with one chunk of every decoded kind, some twice, an unknown kind, and a creo list with
// trailing bytes; the payloads of kinds 2, 32 and 53 are zlib chunks.
ByteVec sample_map(std::uint32_t container_version = 3, std::uint16_t map_size = 8);

}  // namespace ks::testsupport
