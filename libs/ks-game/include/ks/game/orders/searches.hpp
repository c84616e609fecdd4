// Cell searches and figure filters that orders, spells and the clan goals share.
//
// - `world::footprint_cell_blocked`: the blocked-cell test of the bindstone footprint search.
// - `nearest_free_cell` / `any_free_cell`: the nearest candidate cell of a region that no other
//   figure has claimed (the claim test is the economy's `WorldEngines::cell_claimed`).
// - The figure filters: friends that can be fought for, the next figure of a relation, the first
//   wounded figure near a caster, the figures a spell would still reach, and the pruning of spell
//   key lists to the running spells.
// The World's own searches (`nearest_cell_in_sector`, `free_cell_near_figure`) walk the grid's
// one spiral of offsets or square rings (world.hpp, "orders").
//
// Pure reads of the world (the filters take their list by value and answer a new one); call on
// the world's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ks/game/grid/grid.hpp"

namespace ks::game {

class World;
struct FigureRecord;

namespace world {

// Whether the cell (cx + dx, cy + dy) blocks a footprint: false at a negative coordinate or at
// `limit` and beyond; true beyond the grid; otherwise whether its flags hold any of 0x136.
bool footprint_cell_blocked(std::uint16_t cx, std::uint16_t cy, std::int32_t limit, const World& world,
                            std::int32_t dx, std::int32_t dy);

}  // namespace world

namespace orders {

// The jobs during which a figure makes its cell unusable for the spiral search.
bool job_blocks_cell(std::uint16_t job);

// The free cell nearest to `centre` for the figure (the answer of `World::reserve_cell`): the
// spiral's entries 0 (1 with `skip_centre`) to 4r(r + 1) are tried; a cell must be inside the
// map, standable and of the figure's sector. A strict search takes neither the figure's own cell
// nor any cell another figure stands on; otherwise a cell counts as taken only under a figure
// that stays there (a fixed job, or inside a building; the highest id on a cell decides). None
// when the figure is absent or nothing qualifies.
std::optional<Cell> reserve_free_cell(const World& world, std::uint16_t figure, Cell centre, bool skip_centre,
                                      std::uint16_t radius, bool strict);
// Whether a live figure other than `exclude` works the cell for the object (a task of kind 3 on
// the object, current or next, while standing there or aimed at the cell).
bool cell_worked(const World& world, Cell cell, std::uint16_t object, std::uint16_t exclude);

// The best candidate and its octagonal distance to the reference cell, packed: x in bits 0..15,
// y in 16..31, distance in 32..47.
struct BestCell {
    Cell cell;
    std::uint16_t distance = 0;
    std::uint64_t packed() const {
        return std::uint64_t{cell.x} | (std::uint64_t{cell.y} << 16) | (std::uint64_t{distance} << 32);
    }
};

// Goes on from `best` through the remaining candidates: one of the wanted region (its grid
// cell's; 0 off the grid) that is not claimed and strictly nearer to `reference` becomes the
// best. `skip_origin` passes over the candidate (0, 0).
BestCell nearest_free_cell(const World& world, std::span<const Cell> candidates, BestCell best,
                           std::uint16_t region, Cell reference, std::uint16_t target, std::uint16_t exclude,
                           bool skip_origin = false);
// Whether some candidate lies in the region and is not claimed (tested in list order).
bool any_free_cell(const World& world, std::span<const Cell> candidates, std::uint16_t region,
                   std::uint16_t target, std::uint16_t exclude);

// Ids (other than `excluded`) of live fighting targets allied with the reference figure.
std::vector<std::uint16_t> allied_targets(const World& world, std::span<const std::uint16_t> ids,
                                          std::uint16_t excluded, const FigureRecord& reference);
// The first live figure not in `exclusion` that passes the mode: 1 not hostile to the reference,
// 2 hostile and a fighting target, 3 any; other modes pass nobody.
std::optional<std::uint16_t> next_figure_by_relation(const World& world, std::span<const std::uint16_t> ids,
                                                     std::span<const std::uint16_t> exclusion,
                                                     const FigureRecord& reference, std::uint32_t mode);
// The first existing figure whose current life (maximum - wounds, possibly negative) is at most
// `threshold` and which stands at octagonal distance below 10 from the caster's cell.
std::optional<std::uint16_t> first_wounded_near(const World& world, std::span<const std::uint16_t> ids,
                                                const FigureRecord& caster, std::uint32_t threshold);
// The number of existing figures within octagonal `range` of the caster that carry no running
// spell of the spell's line.
std::size_t count_unaffected_in_range(const World& world, std::span<const std::uint16_t> ids,
                                      const FigureRecord& caster, std::uint32_t range, std::uint16_t spell);
// Each entry's key list keeps only keys of running spells; entries left empty are dropped.
std::vector<std::pair<std::uint16_t, std::vector<std::uint16_t>>> prune_spell_keys(
    const World& world, std::vector<std::pair<std::uint16_t, std::vector<std::uint16_t>>> entries);

}  // namespace orders

}  // namespace ks::game
