// The per-thread slot of the occupancy window.
#include "ks/game/grid/occupancy.hpp"

namespace ks::game {

namespace {
thread_local std::vector<std::uint8_t> t_window_slot;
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
