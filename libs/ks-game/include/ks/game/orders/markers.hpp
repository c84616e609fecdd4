// Small operations of the spell step, the computer spell choice and the figure AI, and the order
// markers that scene sync draws for a selected figure.
//
// Pure reads of the world (`least_entry` consumes its list); the world's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ks/game/grid/grid.hpp"

namespace ks::game {

class World;
struct FigureRecord;

namespace orders {

// The healing the listed running spells will still restore: Params[0] of each running spell of
// a healing line (2 Healing, 144 HealingTower, 166 HealingAura); others and unknown add nothing.
std::uint32_t healing_sum(const World& world, std::span<const std::uint16_t> keys);

// (race monument, code) of a monument object, after the engine id block maps a borrowing race's
// monument to its engine race's.
std::pair<bool, std::uint8_t> monument_code(const World& world, std::uint16_t object);

// A marker of a selected figure's order: its cell and kind (255 = no marker).
struct OrderMarker {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint8_t kind = 255;
    std::uint8_t spare = 0;
    friend bool operator==(const OrderMarker&, const OrderMarker&) = default;
};

// What a marker is derived from: the order's target (id, cell, tag: 1 figure, 2 map object, 3 or
// 4 cell), its stored position, its kind and its extra word.
struct OrderWord {
    std::uint16_t target = 0;
    Cell target_cell;
    std::uint8_t tag = 0;
    Cell stored;
    std::uint16_t kind = 0;
    std::uint16_t extra = 0;
};

OrderMarker order_marker(const World& world, const OrderWord& order);
// The current order's marker, then those of the queued orders that have one, in queue order,
// then a kind-4 marker at each known object of the figure's visit queue.
std::pair<OrderMarker, std::vector<OrderMarker>> figure_order_markers(const World& world,
                                                                      std::uint16_t figure);

}  // namespace orders

namespace spells::ai {

// A siege candidate of the computer spell choice.
struct SiegeEntry {
    std::uint32_t score = 0;
    std::uint32_t distance = 0;
    std::uint16_t building = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    friend bool operator==(const SiegeEntry&, const SiegeEntry&) = default;
};

// The least entry by score, distance, building id, x, y; the first of equals; none when empty.
std::optional<SiegeEntry> least_entry(std::vector<SiegeEntry> entries);

// Whether a live hostile figure other than the caster stands within octagonal distance 2 with no
// life or below half its life.
bool weak_enemy_near(const World& world, std::uint16_t caster);

}  // namespace spells::ai

namespace ai {

// The AI save chunk's trailer texts (each begins with a line break and "AI chunk: ").
std::string trailer_group_error(std::uint16_t group, std::uint16_t clan);
std::string trailer_clan_error(std::uint16_t clan);

// near^2 - 1 <= dx^2 + dy^2 <= far^2 + 1, in 64-bit arithmetic.
bool inside_range_band(std::uint16_t x1, std::uint16_t y1, std::uint16_t x2, std::uint16_t y2,
                       std::uint16_t near, std::uint16_t far);
bool outside_range_band(std::uint16_t x1, std::uint16_t y1, std::uint16_t x2, std::uint16_t y2,
                        std::uint16_t near, std::uint16_t far);

}  // namespace ai

}  // namespace ks::game
