// Occupancy kinds for the route searches and the per-thread window slot.
#include "ks/game/grid/occupancy.hpp"

namespace ks::game {

namespace {
thread_local std::vector<std::uint8_t> t_window_slot;
}

std::optional<std::uint8_t> FigureOccupancy::route_kind(std::uint16_t x, std::uint16_t y) const {
    if (in_window(x, y)) {
        auto b = window_byte(x, y);
        if (!b) return std::nullopt;
        if (*b == 1) return 0;
        if (*b == 2) return 1;
        return std::nullopt;
    }
    auto it = outside.find(Cell{x, y});
    if (it == outside.end()) return std::nullopt;
    return it->second;
}

std::vector<std::uint8_t> FigureOccupancy::take_window(std::size_t cell_count) {
    std::vector<std::uint8_t> w = std::move(t_window_slot);
    t_window_slot = {};
    if (cell_count > std::size_t{kMaxMapSide} * kMaxMapSide) cell_count = 0;  // no accepted grid is larger
    if (w.size() != cell_count) w.assign(cell_count, 0);
    return w;
}

void FigureOccupancy::return_window(std::vector<std::uint8_t>&& window) {
    t_window_slot = std::move(window);
    window = {};
}

}  // namespace ks::game
