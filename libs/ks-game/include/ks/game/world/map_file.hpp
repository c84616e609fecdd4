// MapFile: a parsed retail map (.map), the form loading, saving, world building, rendering and
// the scenario driver work with.
//
// A map is a retail chunk container. `MapFile::parse` reads every chunk's payload (inflated
// when stored compressed) into a `MapChunk` in file order, lets the map content reader decode
// the map sections from them, and keeps the reader's notes and the container's header words.
// The first chunk that cannot be read fails the whole parse; a chunk the content reader cannot
// place is only a note. `MapFile::open` reads a file and records its path.
//
// A `MapChunk` is the asset library's `map::MapChunkEntry`: `payload` (the chunk's data),
// `key` (the descriptor's first word), `kind` (the key's low 16 bits: the chunk id),
// `sub_index` (the high 16 bits: the slot), `version` and `word4` (the descriptor's flags).
//
// A plain value, read-only after parsing: share it between threads freely.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ks/assets/byte_reader.hpp"
#include "ks/assets/error.hpp"
#include "ks/assets/formats/map_chunk.hpp"
#include "ks/assets/formats/map_content.hpp"

namespace ks::game {

using MapChunk = map::MapChunkEntry;
using MapSections = map::MapContent;

struct MapFile {
    std::vector<MapChunk> chunks;  // in file order
    MapSections sections;
    std::vector<map::MapNote> notes;
    std::string path;  // empty when parsed from bytes in memory

    // The container's header values as read.
    std::uint32_t format_version = 0;
    std::uint32_t file_type = 0;
    std::uint32_t header_word_8 = 0;
    std::uint32_t header_word_16 = 0;

    // Reads the whole file; an unreadable file is an io error "read {path}" with the system's
    // text. Parse errors come back unchanged.
    static Result<MapFile> open(const std::filesystem::path& path);
    static Result<MapFile> parse(Bytes bytes);

    // The chunks whose id equals `id`, in file order.
    std::vector<const MapChunk*> chunks_of_kind(std::uint16_t id) const;

    // The slot rows as a dense mapSize x mapSize grid (row-major), zero where no row reaches;
    // none when the map has no tile layer. A later row with the same index wins.
    std::optional<std::vector<std::uint16_t>> tile_grid() const;
};

}  // namespace ks::game
