// ItemRuleTables: four small item tables derived once from the game data for the item group
// of the game tables: the skill requirements and spell-line availability of the items of
// ItemType1 5, the item each such item is obtained from by an item change, and the single
// requirement level of the items of ItemType1 11.
//
// `ItemRuleTables::build` never fails: missing tables leave their results empty and rows
// lacking a required column are skipped.
//
// Threads: built once, never changed afterwards; share it as
// `std::shared_ptr<const ItemRuleTables>` and read it from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "ks/game/data/game_data.hpp"
#include "ks/game/data/items.hpp"

namespace ks::game {

struct ItemRuleTables {
    std::map<std::uint16_t, std::uint8_t> requirement_levels;                   // ItemType1 11
    std::map<std::uint16_t, std::vector<SkillTriple>> spell_item_requirements;  // ItemType1 5
    std::map<std::uint16_t, std::uint16_t> spell_item_sources;                  // changed into -> from
    std::map<std::uint16_t, std::uint8_t> spell_item_availability;              // ItemType1 5

    static ItemRuleTables build(const GameData& data);
};

}  // namespace ks::game
