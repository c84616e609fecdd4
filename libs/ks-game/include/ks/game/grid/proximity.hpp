// Grid proximity queries: small spatial services that find things near a cell without a
// general spatial structure.
//
// - `ResourceBlockIndex` buckets the cells of the resource objects of kinds 0x200..0x2FF into
//   15 x 15 blocks and counts those within 15 cells (in both axes) of a cell. Built per pass.
// - `spiral::free_cells_near` hands out n distinct free cells around a cell, nearest first,
//   along one fixed spiral of offsets (built once per process, read-only afterwards).
// - `special_object_near` finds the monument closest to a cell within octagonal distance 6.
// - `FigurePositions::cell_of` turns a figure's 16.16 fixed-point position into a cell.
//
// None of them changes the world. The spiral may be used from any thread; the others read
// the values they are given and follow those values' threading rules.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ks/game/grid/grid.hpp"

namespace ks::game {

struct MapObjects;
struct RtsState;
class World;

class ResourceBlockIndex {
  public:
    static constexpr std::uint16_t kBlock = 15;
    static constexpr std::uint16_t kReach = 15;

    static ResourceBlockIndex build(const MapObjects& objects);
    static ResourceBlockIndex build(const World& world);

    // The number of indexed cells in the 31 x 31 square centred on (x, y).
    std::uint32_t count_near(std::uint16_t x, std::uint16_t y) const;

    const std::map<std::pair<std::uint16_t, std::uint16_t>, std::vector<Cell>>& blocks() const {
        return blocks_;
    }

  private:
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::vector<Cell>> blocks_;
};

namespace spiral {

struct Offset {
    std::int16_t dx = 0;
    std::int16_t dy = 0;
    friend bool operator==(const Offset&, const Offset&) = default;
};

// The 10001 offsets of the spiral: (0, 0), then rings of four quarter-turns by growing length.
std::span<const Offset> offsets();

// n cells around (x, y): free cells (inside, exit mask not 0, not blocked, not handed out
// before in this call) in spiral order from position 0 on; the start cell where the spiral
// gives none within its first 500 positions.
std::vector<Cell> free_cells_near(const MapGrid& grid, std::uint16_t x, std::uint16_t y, std::size_t n);

}  // namespace spiral

// The object id of the monument nearest to (x, y) with octagonal distance at most 6; on equal
// distance the smaller id. None when no monument is that close.
std::optional<std::uint16_t> special_object_near(const RtsState& rts, std::uint16_t x, std::uint16_t y);

// A figure's position in 16.16 fixed-point cells.
struct FigurePosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// A table of figure positions relative to a cell origin.
struct FigurePositions {
    std::map<std::uint16_t, FigurePosition> positions;
    std::int16_t origin_x = 0;
    std::int16_t origin_y = 0;

    // The nearest whole cell (halves away from zero) plus the origin, wrapping in 16 bits;
    // none for an id not in the table.
    std::optional<Cell> cell_of(std::uint16_t id) const;
};

}  // namespace ks::game
