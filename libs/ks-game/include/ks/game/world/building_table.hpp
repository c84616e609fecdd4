// The world's building table and the reader of a map's building chunk (chunk id 11).
//
// `MapBuildings::read` picks one chunk 11 of the map (the first of version 3, else 2, else 1)
// and cuts its payload into records of 11, 10 or 9 bytes; bytes after the last whole record are
// counted, not read. `Buildings` maps a 16-bit building index to a small record (cell, owner,
// kind): from a map the records are numbered 1, 2, 3, ...; from a save the building chunk gives
// the indexes itself and must end exactly after its last record.
//
// This reads chunk 11 as buildings; the map content reader of the asset library decodes the
// same chunk as creature records for its own users, and the world's buildings come from here.
//
// Plain values; `Buildings` belongs to its world and is not locked.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <tl/expected.hpp>

#include "ks/assets/byte_reader.hpp"
#include "ks/game/grid/grid.hpp"

namespace ks::game {

struct MapFile;

struct Building {
    Cell cell;
    std::uint16_t owner = 0;  // as a save records it; 0 for buildings taken from the map
    std::uint8_t kind = 0;
    friend bool operator==(const Building&, const Building&) = default;
};

// One record of a map's chunk 11.
struct MapBuildingRecord {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t angle = 0;  // rotation in degrees
    std::uint8_t kind = 0;
    std::uint8_t extra = 0;  // 1 in version 1 records, which have no such byte

    // Bits 0-15 x, 16-31 y, 32-47 angle, 48-55 kind, 56-63 extra.
    std::uint64_t packed() const;
    static MapBuildingRecord unpack(std::uint64_t word);
    friend bool operator==(const MapBuildingRecord&, const MapBuildingRecord&) = default;
};

struct MapBuildings {
    std::vector<MapBuildingRecord> records;  // in chunk order
    std::uint64_t trailing = 0;              // bytes after the last whole record
    std::uint64_t record_size = 0;           // 11, 10 or 9; 0 when no usable chunk was found
    std::uint16_t version = 0;               // 3, 2 or 1; 0 when no usable chunk was found
    std::uint16_t unknown_version = 0;       // no usable chunk: the first chunk 11's version

    static MapBuildings read(const MapFile& map);
    friend bool operator==(const MapBuildings&, const MapBuildings&) = default;
};

// Why a save's building chunk could not be read; displayed "building chunk: {text}".
struct BuildingChunkError {
    std::string text;
    std::string display() const { return "building chunk: " + text; }
    friend bool operator==(const BuildingChunkError&, const BuildingChunkError&) = default;
};

class Buildings {
  public:
    std::map<std::uint16_t, Building> by_index;

    // The map's records numbered from 1 (at most 65535; further records are dropped).
    static Buildings from_map(const MapFile& map);
    static Buildings from_records(const std::vector<MapBuildingRecord>& records);
    // A save's building chunk: u16 (not read), u16 count, then count records of 44 + 7n bytes.
    static tl::expected<Buildings, BuildingChunkError> from_save_chunk(Bytes bytes);

    std::optional<Building> get(std::uint16_t index) const;
    void insert(std::uint16_t index, Building building) { by_index.insert_or_assign(index, building); }

    // Whether a building within `range` (octagonal distance) of (x, y) matches: owners 0 only
    // owner 0, 1 only owners other than 0, 2 any; kind 0 any kind. Owner 0xFFFF never matches.
    bool any_in_range(std::uint16_t x, std::uint16_t y, std::uint16_t range, std::uint8_t owners,
                      std::uint8_t kind) const;

    friend bool operator==(const Buildings&, const Buildings&) = default;
};

// Diagnostic texts: "Building { cell: Cell { x: 1, y: 2 }, owner: 0, kind: 3 }" and
// "Buildings { by_index: {1: Building { ... }, ...} }". The writers put the text straight into
// any char sink (the digest hasher's among them).
template <class It>
It write_building_text(It out, const Building& b) {
    return fmt::format_to(out, "Building {{ cell: {}, owner: {}, kind: {} }}", b.cell, b.owner, b.kind);
}
template <class It>
It write_buildings_text(It out, const Buildings& b) {
    out = fmt::format_to(out, "Buildings {{ by_index: {{");
    bool first = true;
    for (const auto& [index, building] : b.by_index) {
        if (!first) out = fmt::format_to(out, ", ");
        first = false;
        out = fmt::format_to(out, "{}: ", index);
        out = write_building_text(out, building);
    }
    return fmt::format_to(out, "}} }}");
}
std::string building_text(const Building& b);
std::string buildings_text(const Buildings& b);

}  // namespace ks::game
