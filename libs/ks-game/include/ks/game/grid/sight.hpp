// Sight tables: for a sight radius, the angular extent of every cell around a viewer.
//
// An entry holds three pseudo-angles (about 256 per turn, 0 towards +y, 63 +x, 127 -y, 191 -x,
// linear in the coordinate ratio within each eighth): the direction to the cell's centre and to
// its two extreme corners as seen from the viewer's cell centre. The sight-line trace uses them
// to decide which cells shade which. Tables are built once per radius and thread and kept in a
// per-thread cache, so tracing on several threads never shares or locks anything.
//
// Threads: `sightline::table` answers a table of the calling thread's cache; a table itself is
// immutable and may be read anywhere while a handle is held.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ks/assets/error.hpp"

namespace ks::game {

struct SightEntry {
    std::uint8_t centre = 0;
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    friend bool operator==(const SightEntry&, const SightEntry&) = default;
};

struct SightTable {
    std::uint16_t radius = 0;
    std::uint32_t side = 0;           // 2 * radius + 1
    std::vector<SightEntry> entries;  // row by row: row = dy + radius, column = dx + radius

    const SightEntry& at(std::int32_t dx, std::int32_t dy) const {
        return entries[static_cast<std::size_t>(dy + radius) * side + static_cast<std::size_t>(dx + radius)];
    }
};

namespace sightline {

// The largest radius a table is built for (side 2049, 12.6 million bytes).
inline constexpr std::uint16_t kMaxSightRadius = 1024;

// The pseudo-angle of a point (1/256 cells) seen from (h, h).
std::uint8_t angle(std::int32_t x, std::int32_t y, std::int32_t h);

// This thread's table for the radius, built on first use; a limit error above kMaxSightRadius.
Result<std::shared_ptr<const SightTable>> table(std::uint16_t radius);

// Builds a table without caching it.
SightTable build(std::uint16_t radius);

}  // namespace sightline

}  // namespace ks::game
