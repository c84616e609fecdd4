// Numbers the interface and the economy read off a figure: the attack lines of the character
// window (strike ticks and damage range per attack mode) and the tools a worker carries.
//
// Pure functions of the records and tables given (the tool setter changes only the figure
// passed); the world's thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "ks/game/world/figure_record.hpp"

namespace ks::game {

class World;
struct FigureTables;

// One attack mode of a figure as the figures code collects it.
struct AttackSource {
    std::uint16_t damage_min = 0;
    std::uint16_t damage_max = 0;
    float value = 0.0F;  // passed through
    std::uint16_t strike_speed = 0;
    std::uint8_t flags = 0;      // bit 0: the strike also takes the time of job 74
    std::uint64_t hand_key = 0;  // 0 for the first mode
};

// What the window shows for one mode.
struct AttackLine {
    std::uint32_t ticks = 1;  // at least 1
    std::uint16_t damage_min = 0;
    std::uint16_t damage_max = 0;
    float value = 0.0F;
    std::uint8_t hand = 0;  // 0 with one source; with two, 1 for hand key 0 and 2 for the other
    friend bool operator==(const AttackLine&, const AttackLine&) = default;
};

// The strike length of each source (as a strike of job 40 takes it, with the ranged speed-up
// only for a figure with two sources) and its damage range scaled by strength and level.
std::vector<AttackLine> attack_lines(const World& world, const FigureRecord& figure,
                                     std::span<const AttackSource> sources);

// The tool items of workers by race (0..6) and work kind (0..21); 0 = no tool.
using WorkToolTable = std::array<std::array<std::uint16_t, 22>, 7>;
const WorkToolTable& builtin_work_tools();

namespace figure {

// Refills a worker's tool slots 1 and 3 for its race and two work kinds. With item data the old
// tools' stat bonuses are taken off and the new ones' added (16-bit saturating) and the stats
// recomputed; without, only the slots change.
void set_work_tools(const FigureTables* data, FigureRecord& worker, std::uint8_t race, std::uint64_t first,
                    std::uint64_t second, const WorkToolTable& tools = builtin_work_tools());

}  // namespace figure

}  // namespace ks::game
