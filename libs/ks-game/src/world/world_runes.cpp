// The world's rune lookups: a player's board from the heroes section, read through the hero
// rune tables the world holds. The board's hero slots are passed on as a whole fixed-size
// array, so the lookups can never read past the sixth slot.
#include "ks/game/data/rune_tables.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {
namespace {

const RuneHeroSlots* hero_slots(const World& w, std::uint16_t player) {
    const auto it = w.rune_boards.find(player);
    return it == w.rune_boards.end() ? nullptr : &it->second.heroes;
}

}  // namespace

std::optional<std::uint16_t> World::rune_of_kind(std::uint16_t player, std::uint8_t kind) const {
    return ks::game::rune_of_kind(rune_tables.get(), hero_slots(*this, player), kind);
}

RuneSlot World::rune_slot_for_kind(std::uint16_t player, std::uint8_t kind) const {
    return ks::game::rune_slot_for_kind(rune_tables.get(), hero_slots(*this, player), kind);
}

}  // namespace ks::game
