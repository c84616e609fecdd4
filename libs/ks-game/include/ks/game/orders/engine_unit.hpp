// A figure record built from the engine's unit entries, for units the game data does not know.
//
// The unit entries (a level and 17 stat bases per unit id) and the per-level life and mana
// factors come from extension tables of the game data whose layout this build does not know:
// `EngineUnitEntries` is the seam they will be read into, empty until then (tests supply rows).
// Either source may be absent.
//
// Plain values and a pure function; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "ks/game/world/figure_record.hpp"

namespace ks::game {

struct EngineUnitEntries {
    std::map<std::uint16_t, std::uint8_t> levels;                          // unit -> level
    std::map<std::uint16_t, std::array<std::uint16_t, kStatCount>> stats;  // unit -> bases by StatKind
    // level -> life factor (low 16 bits) and mana factor (high 16 bits)
    std::map<std::uint8_t, std::uint32_t> level_factors;
};

namespace figure {

// A fresh record of the unit for the party at (x, y): level (at least 1) and stat bases from the
// entries; with level factors, life and mana bases scale the stamina and wisdom bases by the
// level's factors (0 for a level without a row); without, the entries' own life and mana.
FigureRecord from_engine_unit(const EngineUnitEntries* units,
                              const std::map<std::uint8_t, std::uint32_t>* factors, std::uint16_t unit,
                              std::uint16_t party, std::uint8_t race, std::uint16_t x, std::uint16_t y);

}  // namespace figure

}  // namespace ks::game
