// The rune-board row of a player, read from the world's heroes section.
//
// Readers (the interface, the scene sync, the saves) take the whole board by value, so an
// absent player reads as an all-zero board rather than as a missing row.
#include "ks/game/data/game_data.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

RuneBoard GameData::row_by_id(const World& world, std::uint16_t player) {
    const auto it = world.rune_boards.find(player);
    return it == world.rune_boards.end() ? RuneBoard{} : it->second;
}

}  // namespace ks::game
