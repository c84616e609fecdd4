// Figure id filters: narrow a list of figure ids in place, keeping the order, for the spell
// code and the command applier. One pass, no allocation: kept ids are written from the front
// of the same storage and the list is shortened. An id without a figure fails every test but
// `without_kind_12`'s.
//
// Read the world only; call on the world's thread.
#pragma once

#include <cstdint>
#include <vector>

namespace ks::game {

class World;
struct FigureRecord;

// False when either party is 0 or both are equal; otherwise whether their teams differ (a party
// without a `party_teams` entry is its own team, its id capped at 255).
bool clans_hostile(const World& world, const FigureRecord& a, const FigureRecord& b);

namespace figure_ids {

// Live, not hidden, dying or bit 17, and of clan c.
std::vector<std::uint16_t> of_clan(std::vector<std::uint16_t> ids, const World& world, std::uint16_t clan);
// Not `self_id`, live, not hidden or dying, and hostile to `self` by `clans_hostile`.
std::vector<std::uint16_t> hostile_to(std::vector<std::uint16_t> ids, const World& world,
                                      const FigureRecord& self, std::uint16_t self_id);
// Live, bit 29 set with bits 1 and 3 clear, and serving master m.
std::vector<std::uint16_t> with_master(std::vector<std::uint16_t> ids, const World& world,
                                       std::uint16_t master);
// Absent, or neither of kind 12 nor with bit 17 set and bit 3 clear.
std::vector<std::uint16_t> without_kind_12(std::vector<std::uint16_t> ids, const World& world);

}  // namespace figure_ids
}  // namespace ks::game
