// Fog of war: one viewer's knowledge of the map (`FogMap`), the world's table of them by viewer
// (`Visibility`), and the byte image of a map kept in saves.
//
// A fog map holds three square byte grids of width x width cells, index x + y * width:
//   state  0 unexplored, 1 explored (seen before), 2 visible (in sight at the last update);
//   light  the display level: 0 black, 63 dim explored ground, 255 in sight, and the edge rings
//          of the sight area or-ed with 192, 128, 64;
//   fade   per-cell fade timer in fade periods (150, or 30 with fast fade, when last in sight).
// Every operation checks each grid's own length, so a cell outside is skipped (reads answer
// false); nothing here fails.
//
// A sight source is a 64-bit viewer word: x, y, radius and eye height (hundredths of a world
// unit above the ground), 16 bits each from the low end. Line of sight runs over the terrain
// heights of the world's `MapGrid` with a horizon of 256 angular sectors per source.
//
// Image layout (little-endian): width u16 (1..4096); state runs (value 0..2, count u16 1..65535)
// covering width² cells; then, in the full form, "L", light runs, fade runs, the fade clock u16
// (capped) and an optional fast-fade byte 0 or 1. The short form ends after the state runs.
//
// Game thread only; no locks.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "ks/game/grid/grid.hpp"

namespace ks::game {

class DigestHasher;

struct FogMap {
    std::vector<std::uint8_t> state;
    std::vector<std::uint8_t> light;
    std::vector<std::uint8_t> fade;
    std::uint32_t fade_clock = 0;
    std::uint16_t width = 0;
    bool fast_fade = false;

    static constexpr std::uint8_t kUnexplored = 0;
    static constexpr std::uint8_t kExplored = 1;
    static constexpr std::uint8_t kVisible = 2;
    static constexpr std::uint8_t kDim = 63;
    static constexpr std::uint16_t kMaxImageWidth = 4096;

    // All grids zero, width 0 gives empty grids.
    static FogMap create(std::uint16_t width);

    bool visible(std::uint16_t x, std::uint16_t y) const;
    bool explored(std::uint16_t x, std::uint16_t y) const;
    std::uint64_t explored_count() const;
    std::vector<std::uint8_t> light_copy() const { return light; }

    // Marks what one sight source sees with `level` (state at least level, light at least 63).
    void mark_viewer(const MapGrid& grid, std::uint64_t viewer, std::uint8_t level);
    // One update: visible cells become explored, the sources mark what they see, visible cells
    // get full light and a fresh timer, and three edge rings around them are explored.
    void update(const MapGrid& grid, std::span<const std::uint64_t> viewers);
    // Dims explored ground by whole fade periods; the exempt cells and the two outer rows and
    // columns never fade. True when a timer or light value changed.
    bool fade_step(std::uint32_t elapsed, std::uint32_t period, const std::set<Cell>& exempt);

    std::vector<std::uint8_t> write_image() const;
    static std::optional<FogMap> read_image(std::span<const std::uint8_t> bytes);

    friend bool operator==(const FogMap&, const FogMap&) = default;
};

namespace fog {

// The packed viewer word of a sight source.
constexpr std::uint64_t viewer_word(std::uint16_t x, std::uint16_t y, std::uint16_t radius,
                                    std::uint16_t eye) {
    return std::uint64_t{x} | std::uint64_t{y} << 16 | std::uint64_t{radius} << 32 | std::uint64_t{eye} << 48;
}

// Pseudo-angle 0..255 of an offset: 0 along +y, 63 along +x, 127 along -y, 191 along -x.
std::uint8_t pseudo_angle(std::int32_t x, std::int32_t y);

// Decodes (value, count u16) runs from `pos` until exactly `cells` bytes are produced; advances
// `pos` past the runs used. None on a short run, a count of 0 or a count past the cells.
std::optional<std::vector<std::uint8_t>> read_runs(std::span<const std::uint8_t> bytes, std::size_t& pos,
                                                   std::size_t cells);

}  // namespace fog

struct Visibility {
    std::map<std::uint16_t, FogMap> maps;
    std::uint64_t changes = 0;
    bool tracking = false;
    bool fast_fade = false;

    const FogMap* get(std::uint16_t viewer) const;
    // Stores the map (with the table's fast fade), replacing any; tracking on.
    void put(std::uint16_t viewer, FogMap map);
    // A fresh map for each id without one; existing maps are kept; tracking on; one change.
    void add_viewers(std::span<const std::uint16_t> ids, std::uint16_t width);
    // Every cell of the viewer's map explored, light at least 63; an absent viewer: nothing.
    void explore_all(std::uint16_t viewer);
    void set_fast_fade(bool on);
    // Marks the disc seen from 6.75 units above (x, y) as explored (never visible).
    void reveal(std::uint16_t viewer, const MapGrid& grid, std::uint16_t x, std::uint16_t y,
                std::uint16_t radius);
    // The "visibility" section's members (the change counter is not hashed).
    void digest(DigestHasher& h) const;

    friend bool operator==(const Visibility&, const Visibility&) = default;
};

}  // namespace ks::game
