// The quad block test and its cache, and the 32-cell step counts of a rectangle.
//
// A square block can be one quad-tree region when its cells lie in one sector (cells without a
// sector allowed) and it has fewer bad (unwalkable) cells than its side, none in a corner and
// each bad edge cell surrounded by walkable cells. The cache keeps the answers for aligned
// power-of-two blocks of side 8 and more, one level per side, and forgets the answers a change
// of cells can affect.
//
// Owned by the world; used on the simulation thread only.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ks/game/grid/grid.hpp"

namespace ks::game {

struct QuadBlock {
    std::uint16_t size = 0;
    std::uint16_t cx = 0;
    std::uint16_t cy = 0;
};

// (sector, covered): (s, true) uniform in sector s; (0, true) mixed; (0, false) no sector.
struct BlockAnswer {
    std::uint16_t sector = 0;
    bool covered = false;
    friend bool operator==(const BlockAnswer&, const BlockAnswer&) = default;
};

namespace quad {
BlockAnswer test_block(const MapGrid& grid, const QuadBlock& block);
}

class QuadBlockCache {
  public:
    struct Entry {
        std::uint16_t sector = 0;
        std::uint8_t state = 2;  // 0/1 the cached covered flag, 2 not computed
    };
    struct Level {
        std::uint16_t size = 0;
        std::uint64_t side = 0;
        std::vector<Entry> entries;
    };

    BlockAnswer test(const MapGrid& grid, const QuadBlock& block);
    void reset(std::uint16_t width);
    void invalidate(std::uint16_t width, const Area& rect);

    std::uint16_t width() const { return width_; }
    const std::vector<Level>& levels() const { return levels_; }
    std::uint64_t filled() const { return filled_; }

  private:
    std::uint16_t width_ = 0;
    std::vector<Level> levels_;
    std::uint64_t filled_ = 0;
};

namespace area {
// Number of 32-cell steps covering the rectangle along x and y (0..16 each).
std::pair<std::uint32_t, std::uint32_t> step_counts(const Area& rect);
}  // namespace area

}  // namespace ks::game
