// Footprints: the cells an object or a building covers around its anchor at a given angle.
//
// Outline polygons (16.16 cells relative to the anchor) are turned with the integer sine table,
// their edges scanned into per-row crossing lists (an edge crosses row y when ylo < y <= yhi, the
// crossing taken at the row's line in 8.8 steps) and the rows filled by the even-odd rule over
// all outlines together. The result is a 61 x 61 window of cell bits around the anchor (dx is
// the major axis). Buildings also mark the ring of uncovered cells next to their sides, from
// which the spaced stand-by spots are taken. All arithmetic wraps at 32 bits (unsigned helpers).
//
// Pure functions on caller-owned values; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace ks::game {

struct OutlinePoint {
    std::int32_t x = 0;  // 16.16 cells
    std::int32_t y = 0;
};
using Outline = std::vector<OutlinePoint>;

struct ObjectOutline {
    std::array<std::optional<Outline>, 5> outlines;
    std::uint16_t height = 0;
    bool casts_shadow = false;
    bool has_outline = false;
    std::uint8_t flags = 0;
    std::uint8_t outline_count = 0;
};

struct BuildingOutline {
    std::array<Outline, 5> outlines;
    std::int32_t centre_x = 0;
    std::int32_t centre_y = 0;
    std::array<bool, 5> shadow{};
    bool usable = false;
};

// Built once from the game data and shared read-only.
struct OutlineTables {
    std::map<std::uint16_t, ObjectOutline> objects;
    std::map<std::uint8_t, BuildingOutline> buildings;
};

inline constexpr int kFootprintRadius = 30;
inline constexpr int kFootprintSide = 61;
inline constexpr std::uint8_t kFootCovered = 0x01;
inline constexpr std::uint8_t kFootRing = 0x02;
inline constexpr std::uint8_t kFootShadow = 0x10;

struct Footprint {
    std::array<std::uint8_t, kFootprintSide * kFootprintSide> cells{};
};

struct FootprintCell {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::uint8_t bits = 0;
    friend bool operator==(const FootprintCell&, const FootprintCell&) = default;
};

struct RingSpot {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    friend bool operator==(const RingSpot&, const RingSpot&) = default;
};

struct FacingSpot {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::uint8_t facing = 0;
    friend bool operator==(const FacingSpot&, const FacingSpot&) = default;
};

namespace footprint {

// An object's footprint: covered and shadow bits.
Footprint cells_of_outlines(const ObjectOutline& record, std::uint16_t angle);
// A building's footprint about its centre of rotation: covered, ring and shadow bits.
Footprint cells_of_outlines_at(const BuildingOutline& record, std::uint16_t angle);
// The bits of a window cell; 0 outside -30..30.
std::uint8_t cell_at(const Footprint& window, std::int32_t dx, std::int32_t dy);
// The non-zero cells, dx from -30 up, and within it dy from -30 up.
std::vector<FootprintCell> cells(const Footprint& window);
// Spaced ring cells (uncovered cells next to covered ones), dx from 30 down, dy from -30 up.
std::vector<RingSpot> ring_spots(const Footprint& window);
// As ring_spots without the anchor cell, each with the direction code towards the footprint.
std::vector<FacingSpot> ring_spots_facing(const Footprint& window);
// Every ring cell (uncovered, beside a covered one), in the order of ring_spots_facing, each
// with the direction code towards the footprint.
std::vector<FacingSpot> ring_cells_facing(const Footprint& window);
// The building's centre of rotation turned by the angle and negated, in cells.
std::pair<float, float> centre_offset(const BuildingOutline& record, std::uint16_t angle);

// The internal steps, exposed for tests: turning a point about a centre, and scanning a
// polygon's edges into 61 row lists (rows -30..30).
OutlinePoint rotate(OutlinePoint p, std::uint16_t angle, OutlinePoint centre);
void scan_edges(std::array<std::vector<std::int32_t>, kFootprintSide>& rows, const Outline& polygon);

}  // namespace footprint

}  // namespace ks::game
