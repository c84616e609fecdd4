// Small read-only lookups on the world's grid and chests.
#include "ks/game/world/world.hpp"

namespace ks::game {

std::uint16_t World::cell_flags(std::uint16_t x, std::uint16_t y) const {
    const GridCell* c = grid.cell(x, y);
    return c != nullptr ? c->flags : 0;
}

std::uint8_t World::cell_tile(std::uint16_t x, std::uint16_t y) const {
    const GridCell* c = grid.cell(x, y);
    return c != nullptr ? c->tile() : 0;
}

std::uint16_t World::height_at(std::uint16_t x, std::uint16_t y) const {
    const std::uint16_t w = grid.width();
    if (x >= w || y >= w) return 0;
    // The height array has a length of its own.
    const std::size_t i = std::size_t{y} * w + x;
    return i < grid.heights().size() ? grid.heights()[i] : 0;
}

bool World::cell_in_map(std::uint16_t x, std::uint16_t y) const { return grid.cell(x, y) != nullptr; }

const std::vector<std::uint16_t>* World::chest_items(std::uint16_t chest) const {
    auto it = stored_items.find(chest);
    return it == stored_items.end() ? nullptr : &it->second;
}

}  // namespace ks::game
