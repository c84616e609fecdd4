// The world's spell hook and the spell tables that an applied RTS state image replaces.
//
// Installing a hook first releases the one held before (its destructor is its clean-up).
#include "ks/game/world/world.hpp"

namespace ks::game {

void World::set_spell_hook(std::unique_ptr<SpellHook> hook) {
    spell_hook.reset();
    spell_hook = std::move(hook);
}

void World::restore_rts_tables(std::map<std::uint16_t, std::uint16_t> links, std::set<std::uint16_t> marks) {
    spell_links = std::move(links);
    spell_marks = std::move(marks);
}

}  // namespace ks::game
