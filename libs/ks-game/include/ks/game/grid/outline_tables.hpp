// Outline tables: the footprint outlines of every object type and building type, read once from
// the game data into the `OutlineTables` that footprints are drawn from (footprint.hpp).
//
// Four tables feed them, in this order, each row in table order: `objects` (2050: flags,
// outline count, height), `object_outlines` (2057: polygons; rows for one object and outline
// join into one polygon), `buildings` (2029: centre of rotation) and `building_polygon` (2030:
// polygons; a later row for one outline replaces the earlier, and the type's last row decides
// whether it is usable). Game-data coordinates count 140 units to a cell; they become 16.16
// cells. A missing table, row or column only leaves the records it would have touched at their
// defaults, so reading never fails.
//
// The result is built on the loading thread and then shared read-only (any thread).
#pragma once

#include <cstdint>

#include "ks/game/data/game_data.hpp"
#include "ks/game/grid/footprint.hpp"

namespace ks::game {

inline constexpr std::uint16_t kObjectOutlinesTable = 2057;

// Game-data units per map cell.
inline constexpr std::int32_t kOutlineUnitsPerCell = 140;

namespace objects {

// A game-data coordinate as a 16.16 cell value: (v x 65536) / 140, truncated toward zero.
constexpr std::int32_t outline_units_to_cells(std::int16_t v) {
    return static_cast<std::int32_t>(v) * 65536 / kOutlineUnitsPerCell;
}

// The outline records of all object and building types of the game data.
OutlineTables read_outlines(const GameData& data);

}  // namespace objects

}  // namespace ks::game
