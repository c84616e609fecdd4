// The spell line of the running spells on a figure, as the orders' filters and sight ask it:
// through the figure's list of running-spell keys, each key's spell and that spell's record.
// Keys that name no running spell, and spells without a record, are passed over.
#pragma once

#include <cstdint>

#include "ks/game/world/world.hpp"

namespace ks::game::orders_detail {

inline bool runs_line(const World& w, std::uint16_t figure, std::uint16_t line) {
    auto list = w.spell_table.lists.find(figure);
    if (list == w.spell_table.lists.end()) return false;
    for (std::uint16_t key : list->second) {
        auto slot = w.spell_table.slots.find(key);
        if (slot == w.spell_table.slots.end()) continue;
        const SpellRecord* rec = w.spell_tables.spell(slot->second.spell);
        if (rec != nullptr && rec->line == line) return true;
    }
    return false;
}

}  // namespace ks::game::orders_detail
