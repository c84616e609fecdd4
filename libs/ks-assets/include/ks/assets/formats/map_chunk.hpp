// Map chunks: the chunks of a retail map file as the map readers take them, and small helpers.
//
// A map file is a chunk container (ks/assets/formats/chunk_file.hpp). `load_entries` reads every
// chunk's payload (inflated) into a MapChunkEntry, in file order; the first chunk that cannot be
// read fails the whole load. `kind_name` names chunk kinds in messages; `decode_utf16` turns the
// UTF-16 texts that map payloads carry into UTF-8.
//
// Pure functions over plain values; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ks/assets/byte_reader.hpp"
#include "ks/assets/error.hpp"

namespace ks::map {

struct MapChunkEntry {
    ByteBuf payload;              // as the container delivers it (inflated)
    std::uint32_t key = 0;        // the descriptor's key
    std::uint16_t kind = 0;       // the key's low 16 bits
    std::uint16_t sub_index = 0;  // the key's high 16 bits (the row of a slot column)
    std::uint16_t version = 0;    // the chunk's record version
    std::uint16_t word4 = 0;      // the descriptor's 16-bit word at offset 4 (its flags)
    friend bool operator==(const MapChunkEntry&, const MapChunkEntry&) = default;
};

}  // namespace ks::map

namespace ks::map_chunk {

// 2 "tile layer", 3 "ground", ... 8000 "settings"; any other kind "0x" and lower-case hex.
std::string kind_name(std::uint16_t kind);

// The first entry of every group that has one, in group order.
template <typename T>
std::vector<const T*> first_entries(const std::vector<std::vector<T>>& groups) {
    std::vector<const T*> out;
    for (const auto& g : groups)
        if (!g.empty()) out.push_back(&g.front());
    return out;
}

// Every chunk of a map file's container, payloads read and inflated, in file order.
Result<std::vector<map::MapChunkEntry>> load_entries(Bytes file);

}  // namespace ks::map_chunk

namespace ks::map {

// UTF-16 code units to UTF-8. Each unpaired surrogate becomes U+FFFD; the code unit after an
// unpaired high surrogate is decoded on its own. Never fails.
std::string decode_utf16(std::span<const std::uint16_t> units);

}  // namespace ks::map
