// Figure occupancy as the route searches read it, and the per-thread slot of its byte window.
//
// The world builds one `FigureOccupancy` for a routing figure: a square byte window of side
// equal to the grid's width (index y * side + x; 0 = no figure, otherwise kind + 1) and an
// ordered map for cells outside the window. The window's bytes are taken from this thread's
// slot (`take_window`) and handed back after use (`return_window`) with the bytes that were set
// reset to 0, so a figure route costs no width^2 allocation or clearing.
//
// Threads: the slot is per thread; an occupancy itself is a plain value.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "ks/game/grid/grid.hpp"

namespace ks::game {

struct FigureOccupancy {
    std::uint16_t side = 0;
    std::vector<std::uint8_t> window;
    std::map<Cell, std::uint8_t> outside;

    bool in_window(std::uint16_t x, std::uint16_t y) const { return x < side && y < side; }
    // The raw window byte; none beyond the window's data (or outside the window).
    std::optional<std::uint8_t> window_byte(std::uint16_t x, std::uint16_t y) const {
        std::size_t i = std::size_t{y} * side + x;
        if (!in_window(x, y) || i >= window.size()) return std::nullopt;
        return window[i];
    }
    // The occupant kind (0, 1 or 2) a route search sees on a cell: window byte 1 -> 0, 2 -> 1,
    // anything else none; outside the window the ordered map's entry.
    // Inline: figure route searches ask it for every cell they try.
    std::optional<std::uint8_t> route_kind(std::uint16_t x, std::uint16_t y) const {
        if (in_window(x, y)) {
            const std::size_t i = std::size_t{y} * side + x;
            if (i >= window.size()) return std::nullopt;
            if (window[i] == 1) return 0;
            if (window[i] == 2) return 1;
            return std::nullopt;
        }
        auto it = outside.find(Cell{x, y});
        if (it == outside.end()) return std::nullopt;
        return it->second;
    }

    // This thread's window, reused when it holds exactly `cell_count` bytes, else a new zeroed
    // one. The slot is left empty.
    static std::vector<std::uint8_t> take_window(std::size_t cell_count);
    // Puts a window (its set bytes already reset) into this thread's slot, replacing any there.
    static void return_window(std::vector<std::uint8_t>&& window);
};

}  // namespace ks::game
