// The three placement lists of a retail map that the world's objects and footprints come from,
// and the regrowth records of its chunks 20.
//
// - entities: 28-byte records; x at byte 16, y at 18, kind at 20, angle at 22.
// - markers: 8-byte records; the cell as one u32 (x low half, y high half), angle at 4, the
//   object's value at 6.
// - specials: 10-byte records; x, y, kind, angle, then a u16 whose low byte is the capacity.
// - regrowth (every chunk of id 20, in file order): 10-byte records x, y, kind, angle and an
//   unread u16.
// Each list is read from the map's chunks of one id, in file order, whole records only; a
// trailing piece shorter than a record is ignored. Nothing in the records is validated.
//
// Which chunk id carries which list is data (`MapPlacementChunks`): the marker list is the
// portal chunk (35), whose records carry exactly that cell word and angle; the chunk ids of
// the entity and special lists are not known yet, so by default those lists stay empty until
// the ids are filled in. Tests pass ids of their own.
//
// Pure functions over a parsed map; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ks/game/grid/grid.hpp"

namespace ks::game {

struct MapFile;

// The chunk id whose 10-byte records place further objects (the regrowth records; types
// 1280..1535 are also stamped as footprints).
inline constexpr std::uint16_t kPlacementChunkId = 20;

struct MapPlacementChunks {
    std::optional<std::uint16_t> entities;
    std::optional<std::uint16_t> markers = 35;
    std::optional<std::uint16_t> specials;
    std::uint16_t regrowth = kPlacementChunkId;
};

struct PlacedEntity {
    Cell cell;
    std::uint16_t kind = 0;
    std::uint16_t angle = 0;
    // The object's script: where an entity record keeps it is not known yet, so both stay 0.
    bool has_script = false;
    std::uint16_t script_id = 0;
    friend bool operator==(const PlacedEntity&, const PlacedEntity&) = default;
};

struct PlacedMarker {
    Cell cell;
    std::uint16_t angle = 0;
    std::uint16_t value = 0;
    friend bool operator==(const PlacedMarker&, const PlacedMarker&) = default;
};

struct PlacedSpecial {
    Cell cell;
    std::uint16_t kind = 0;
    std::uint16_t angle = 0;
    std::uint8_t capacity = 0;
    friend bool operator==(const PlacedSpecial&, const PlacedSpecial&) = default;
};

struct MapPlacements {
    static constexpr std::size_t kEntitySize = 28;
    static constexpr std::size_t kMarkerSize = 8;
    static constexpr std::size_t kSpecialSize = 10;
    static constexpr std::size_t kRegrowthSize = 10;

    std::vector<PlacedEntity> entities;
    std::vector<PlacedMarker> markers;
    std::vector<PlacedSpecial> specials;
    std::vector<PlacedEntity> regrowth;  // chunk 20 records (kind and angle as given)

    static MapPlacements read(const MapFile& map, const MapPlacementChunks& chunks = {});
    friend bool operator==(const MapPlacements&, const MapPlacements&) = default;
};

}  // namespace ks::game
