// The grid area of the simulation: the map grid and every service that answers questions about
// cells — path search and mover routes, formation shapes, rotation of offsets, footprints and
// their outline tables, the quad tree of walkable regions, sight tables, weapon range bands,
// proximity queries, figure occupancy and the simulation worker pool. Nothing here steps the
// world; the world and the engines call these services.
//
// The map grid: the square cell grid of a map and the small cell types every grid service shares.
//
// A `MapGrid` holds W x W cells in row order (index y * W + x), each three 16-bit words: the
// flag word, the sector (the connected walkable area, 0 = none) and a word whose low byte is
// the exit mask (bit d set: a step in direction d may leave the cell) and whose high byte is
// the tile index. Beside the cells it keeps the tile table (14-byte entries), a terrain height
// per cell and the point obstacles (anchor cell -> height). A cell asked for outside the grid
// reads as zero: sector 0, exit mask 0, no flags.
//
// Sides read from outside input go through `MapGrid::from_side`, which refuses sides above
// `kMaxMapSide`, so no file can make the grid (or the per-cell search scratch sized from it)
// allocate gigabytes.
//
// Ownership: a plain value owned by the world (or a test); not locked. Readers on several
// threads are fine while nobody writes.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ks/assets/error.hpp"

namespace ks::game {

// A grid position. Ordered by x, then y.
struct Cell {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    friend auto operator<=>(const Cell&, const Cell&) = default;
};

// An inclusive rectangle of cells.
struct Area {
    Cell min;
    Cell max;
    friend bool operator==(const Area&, const Area&) = default;
};

// Direction codes: 0 +x, 1 +x -y, 2 -y, 3 -x -y, 4 -x, 5 -x +y, 6 +y, 7 +x +y. Odd codes are
// diagonal; the opposite of d is d ^ 4.
inline constexpr std::array<int, 8> kDirDx = {1, 1, 0, -1, -1, -1, 0, 1};
inline constexpr std::array<int, 8> kDirDy = {0, -1, -1, -1, 0, 1, 1, 1};

// Flag bits of the first cell word that the grid services read.
inline constexpr std::uint16_t kCellBlocked = 0x0004;
inline constexpr std::uint16_t kCellBlockedRing = 0x0100;

// The largest map side accepted from outside input (16.7 million cells).
inline constexpr std::uint32_t kMaxMapSide = 4096;

inline constexpr std::size_t kTileEntrySize = 14;
using TileEntry = std::array<std::uint8_t, kTileEntrySize>;

struct GridCell {
    std::uint16_t flags = 0;
    std::uint16_t sector = 0;
    std::uint16_t link_tile = 0;  // low byte exit mask, high byte tile index
    std::uint8_t exit_mask() const { return static_cast<std::uint8_t>(link_tile & 0xFF); }
    std::uint8_t tile() const { return static_cast<std::uint8_t>(link_tile >> 8); }
};

namespace grid {

// The cell one step away in direction `dir`; none when a coordinate would leave 0..65535. A code
// above 7 answers the cell itself.
inline std::optional<Cell> neighbour(std::uint16_t x, std::uint16_t y, std::uint8_t dir) {
    if (dir > 7) return Cell{x, y};
    const std::int32_t nx = std::int32_t{x} + kDirDx[dir];
    const std::int32_t ny = std::int32_t{y} + kDirDy[dir];
    if (nx < 0 || ny < 0 || nx > 0xFFFF || ny > 0xFFFF) return std::nullopt;
    return Cell{static_cast<std::uint16_t>(nx), static_cast<std::uint16_t>(ny)};
}

// The direction code a figure faces for a cell offset: a pseudo-angle 0..256 of the offset (0
// along +y, 64 along +x, 128 along -y, 192 along -x, linear in the ratio of the two axes within
// each eighth) mapped to the eight codes in 32-wide sectors centred on each code's axis. An
// offset on one axis answers that axis; (0, 0) answers 6.
std::uint8_t direction_between(std::int32_t dx, std::int32_t dy);
// The code of a step by the signs of dx and dy alone (the unit step nearest the offset's
// quadrant); none for (0, 0).
std::optional<std::uint8_t> step_direction(std::int32_t dx, std::int32_t dy);
// The preferred step from `from` toward `to` and the two next best: on an axis the axis code
// and its two neighbours (one below, one above); otherwise the diagonal first when the smaller
// axis is at least half the larger, else the major axis, the diagonal and the minor axis.
// None for equal cells.
std::optional<std::array<std::uint8_t, 3>> direction_fan(Cell from, Cell to);
// (true, `direction_between`) from cell 1 toward cell 2; (false, 0) when they are the same cell.
std::pair<bool, std::uint8_t> direction_to(std::uint16_t x1, std::uint16_t y1, std::uint16_t x2,
                                           std::uint16_t y2);

// max(|dx|, |dy|) + floor(13 * min(|dx|, |dy|) / 32): the octagonal distance of two cells.
inline std::uint32_t octile_distance(Cell a, Cell b) {
    const std::uint32_t dx = a.x > b.x ? a.x - b.x : b.x - a.x;
    const std::uint32_t dy = a.y > b.y ? a.y - b.y : b.y - a.y;
    return (dx > dy ? dx : dy) + 13 * (dx < dy ? dx : dy) / 32;
}

}  // namespace grid

class MapGrid {
  public:
    MapGrid() = default;

    // A zeroed grid of side x side cells, for sides the program chooses itself.
    static MapGrid new_square(std::uint16_t side);
    // A zeroed grid for a side read from a file: a limit error above kMaxMapSide.
    static Result<MapGrid> from_side(std::uint32_t side);

    std::uint16_t width() const { return width_; }
    std::size_t cell_count() const { return cells_.size(); }

    // The cell record, or none outside the grid.
    const GridCell* cell(std::uint16_t x, std::uint16_t y) const {
        if (x >= width_ || y >= width_) return nullptr;
        std::size_t i = std::size_t{y} * width_ + x;
        return i < cells_.size() ? &cells_[i] : nullptr;
    }
    bool inside(std::uint16_t x, std::uint16_t y) const { return cell(x, y) != nullptr; }
    std::optional<std::uint16_t> cell_flags(std::uint16_t x, std::uint16_t y) const;
    std::uint16_t sector(std::uint16_t x, std::uint16_t y) const {
        const GridCell* c = cell(x, y);
        return c ? c->sector : 0;
    }
    std::uint8_t exit_mask(std::uint16_t x, std::uint16_t y) const {
        const GridCell* c = cell(x, y);
        return c ? c->exit_mask() : 0;
    }
    std::uint8_t tile_index(std::uint16_t x, std::uint16_t y) const {
        const GridCell* c = cell(x, y);
        return c ? c->tile() : 0;
    }

    // Cost of entering a cell of this tile (byte 10 of its entry; 0 beyond the table).
    std::uint8_t step_cost(std::uint8_t tile) const { return tile < tiles_.size() ? tiles_[tile][10] : 0; }
    // The tile entry, or none beyond the table.
    const TileEntry* tile_entry(std::uint8_t tile) const {
        return tile < tiles_.size() ? &tiles_[tile] : nullptr;
    }
    // A cell that figures can walk: inside, flag 0x0004 clear, tile index not 0, and the tile
    // beyond the table or its unwalkable bit (byte 12 bit 0) clear.
    bool passable(std::uint16_t x, std::uint16_t y) const;

    // Stores flags, sector and tile of a cell (its exit mask is kept); false outside.
    bool set_cell(std::uint16_t x, std::uint16_t y, std::uint16_t flags, std::uint16_t sector,
                  std::uint8_t tile);
    bool set_flags(std::uint16_t x, std::uint16_t y, std::uint16_t flags);
    bool set_sector(std::uint16_t x, std::uint16_t y, std::uint16_t sector);
    bool set_exit_mask(std::uint16_t x, std::uint16_t y, std::uint8_t mask);
    // Overwrites every cell from a save's cell array: width² records of flags u16, sector u16,
    // passage u8, row by row; the tile byte is kept. A chunk of the wrong length changes nothing.
    Result<void> read_cells(std::span<const std::uint8_t> chunk);

    std::vector<TileEntry>& tiles() { return tiles_; }
    const std::vector<TileEntry>& tiles() const { return tiles_; }
    std::vector<std::uint16_t>& heights() { return heights_; }
    const std::vector<std::uint16_t>& heights() const { return heights_; }
    std::map<Cell, std::uint16_t>& point_obstacles() { return obstacles_; }
    const std::map<Cell, std::uint16_t>& point_obstacles() const { return obstacles_; }
    std::span<const GridCell> cells() const { return cells_; }

    // Recomputes the exit masks over the rectangle widened by one cell (clamped to the grid)
    // and, when any changed, floods the connected areas touching it and gives each a sector id.
    // Answers the widened rectangle joined with the bounding box of the cells whose sector
    // changed; none when no exit mask changed or the rectangle is empty.
    std::optional<Area> relink_rect(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1, std::uint16_t y1);

  private:
    std::uint16_t width_ = 0;
    std::vector<GridCell> cells_;
    std::vector<TileEntry> tiles_;
    std::vector<std::uint16_t> heights_;
    std::map<Cell, std::uint16_t> obstacles_;
};

}  // namespace ks::game

template <>
struct fmt::formatter<ks::game::Cell> : fmt::formatter<std::string_view> {
    template <typename Ctx>
    auto format(const ks::game::Cell& c, Ctx& ctx) const {
        return fmt::format_to(ctx.out(), "Cell {{ x: {}, y: {} }}", c.x, c.y);
    }
};
template <>
struct fmt::formatter<ks::game::Area> : fmt::formatter<std::string_view> {
    template <typename Ctx>
    auto format(const ks::game::Area& a, Ctx& ctx) const {
        return fmt::format_to(ctx.out(), "Area {{ min: {}, max: {} }}", a.min, a.max);
    }
};
