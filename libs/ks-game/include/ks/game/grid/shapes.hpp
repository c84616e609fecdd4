// Formation shapes: the slots of a formation's members around its leader.
//
// A shape takes members from an ordered member set (order key, then figure id; keys below 51
// are near-range members) from either end and answers one slot per placed member: the member's
// offset from the leader in 16.16 cells, already turned to the formation's facing with the
// integer rotation. Rows stand behind the leader, crescents are half rings of radius 2k, circles
// put near-range members inside and far-range members on an outer ring. `mean_heading` averages
// a formation's recent step directions, the latest weighing most.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <utility>
#include <vector>

namespace ks::game::formation {

inline constexpr std::int32_t kCell = 65536;
inline constexpr std::uint8_t kFarRangeKey = 51;

// (order key, figure id), ordered by key then id.
using MemberKey = std::pair<std::uint8_t, std::uint16_t>;
using MemberSet = std::set<MemberKey>;

struct Slot {
    std::uint16_t figure = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Slot&, const Slot&) = default;
};
using SlotList = std::vector<Slot>;

namespace shapes {

// Places up to n members on an arc through `base`: the first at base, then alternately
// -s, +s, -2s, +2s ... degrees around it.
void arc(MemberSet& members, bool largest_first, std::int32_t base_x, std::int32_t base_y, std::uint32_t n,
         std::int32_t step, SlotList& out);
// Rows of `per_row` places at y = 0, -2, -4 ... cells, places at x = 0, +2, -2, +4 ... cells,
// largest keys first.
SlotList rows(MemberSet& members, std::uint32_t per_row, std::uint32_t row_count, std::uint16_t facing);
SlotList crescent(MemberSet& members, std::uint16_t facing);
SlotList circle(MemberSet& members, std::uint16_t facing);
// Weighted mean of the list's directions (from the last back to the second) against the
// reference direction, in degrees 0..359.
std::int32_t mean_heading(std::span<const std::uint8_t> directions, std::uint8_t reference);

// The (per row, rows) parameters of the row kinds 3 and 5 for N members.
std::pair<std::uint32_t, std::uint32_t> row_parameters(std::uint8_t kind, std::uint32_t members);

}  // namespace shapes

}  // namespace ks::game::formation
