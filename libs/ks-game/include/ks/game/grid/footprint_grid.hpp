// Footprints on the map grid: stamping objects and buildings onto the cells they cover.
//
// An object or a building placed on the map marks the grid from its type's footprint
// (footprint.hpp) at its anchor cell and angle: covered cells become blocked, the ground under
// them may be levelled to their mean height, shaded cells are flagged, and the anchor cell
// carries a flag so the same object is never stamped twice. Objects whose type has flag bit 0
// are point obstacles instead: only their anchor is blocked and the point-obstacle map records
// the type's height. Footprint cells beyond the grid are cut off, never wrapped, and unknown
// types or cells outside the grid's lists are skipped silently: nothing here fails.
//
// `place_map` stamps everything a map places, once, when the grid is built for it; the figure
// code places and removes single objects while the game runs; the AI goal code asks for the
// stand-by spots around a building and stores them with `encode_spots`.
//
// Functions on a caller-owned grid: the grid's owner (the world's thread) calls them; the
// outline tables are shared read-only.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "ks/assets/byte_reader.hpp"
#include "ks/game/grid/footprint.hpp"
#include "ks/game/grid/grid.hpp"
#include "ks/game/world/map_placements.hpp"

namespace ks::game {

struct MapFile;

// Flag bits of a cell's flag word written by footprint stamping.
inline constexpr std::uint16_t kCellBuildingAnchor = 0x0001;
inline constexpr std::uint16_t kCellBuildingArea = 0x0002;  // covered or part of the ring
inline constexpr std::uint16_t kCellObjectCovered = 0x0008;
inline constexpr std::uint16_t kCellObjectAnchor = 0x0020;
inline constexpr std::uint16_t kCellShaded = 0x2000;

// The object type that the map's marker list is stamped as.
inline constexpr std::uint16_t kMarkerObjectType = 778;

// One flag mark an object puts on a cell: the bits it sets there.
struct ObjectMark {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t mask = 0;
    friend bool operator==(const ObjectMark&, const ObjectMark&) = default;
};

// A cell to stand on next to a building, with the direction code from it towards the
// building (0 +x, 2 -y, 4 -x, 6 +y). `reserved` is always 0; the stored spot record keeps it.
struct BuildingSpot {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t reserved = 0;
    std::uint8_t facing = 0;
    friend bool operator==(const BuildingSpot&, const BuildingSpot&) = default;
};

namespace footprint {

// Stamps one object at its anchor (see the file comment); type 0 does nothing.
void place_object(MapGrid& grid, const OutlineTables& tables, std::uint16_t x, std::uint16_t y,
                  std::uint16_t type, std::uint16_t angle);
// Stamps one building: its covered cells and ring become building area, covered cells are
// blocked, area and ring are levelled and the anchor is flagged. A type without a usable
// outline stamps nothing at all.
void place_building(MapGrid& grid, const OutlineTables& tables, std::uint16_t x, std::uint16_t y,
                    std::uint8_t type, std::uint16_t angle);
// The marks place_object would set, without touching the grid (the anchor flag not included).
std::vector<ObjectMark> object_cells(const MapGrid& grid, const OutlineTables& tables, std::uint16_t x,
                                     std::uint16_t y, std::uint16_t type, std::uint16_t angle);
// Clears an object's marks except on the cells in `keep`, and its anchor flag; answers the
// height the point-obstacle map held for the anchor (removing it). Levelled heights stay.
std::optional<std::uint16_t> remove_object(MapGrid& grid, const OutlineTables& tables, std::uint16_t x,
                                           std::uint16_t y, std::uint16_t type, std::uint16_t angle,
                                           const std::set<Cell>& keep);
// The spaced stand-by cells around a building inside the grid; empty for a type without a
// usable outline.
std::vector<BuildingSpot> building_spots_at(const MapGrid& grid, const OutlineTables& tables, std::uint16_t x,
                                            std::uint16_t y, std::uint8_t type, std::uint16_t angle);
// The stored spot record: a u32 and a 12-byte trailer carried over from `previous` (zero where
// it is too short), the count (u16) and 7 bytes per spot (x, y, facing, reserved).
ByteBuf encode_spots(Bytes previous, const std::vector<BuildingSpot>& spots);

// Whether an entity-list record of this type is stamped by place_map (the special kinds and
// the marker type come through their own lists).
bool entity_type_placed(std::uint16_t type);
// Whether a special-list record of this type is stamped: the special-object kinds.
bool special_type_placed(std::uint16_t type);
// Stamps everything a map places, in this order: the entity list, the marker list (as type
// 778), the special list, the regrowth records (of chunks 20) whose type lies in 1280..1535,
// and the buildings of the map's building chunk. `placements` is what MapPlacements::read
// found in `map`.
void place_map(MapGrid& grid, const MapFile& map, const MapPlacements& placements,
               const OutlineTables& tables);

}  // namespace footprint

}  // namespace ks::game
