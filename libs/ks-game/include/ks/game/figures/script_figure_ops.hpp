// World operations that the script side's state-machine actions and conditions ask of the world
// beyond the figure step's own: the player's hero, a mana setting that neither wraps nor
// overflows, the walk target of a scripted walk, and the unit, owner, equipment, hold and
// teleport changes of scripted figures. None of them fails: a missing, removed or dead figure
// is left alone. Used on the world's thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "ks/game/world/world.hpp"

namespace ks::game::script_ops {

// The player's hero: the first figure in ascending id of party 1 with kind 10, else the first
// of party 1 with unit 0 and race 0 whose kind is not 9; none when neither exists.
std::optional<std::uint16_t> player_hero(const World& world);

// Relative: the figure loses `value` mana, down to 0; absolute: its mana becomes `value`, at
// most its maximum. Nothing for a missing or removed figure.
void set_figure_mana(World& world, std::uint16_t id, std::uint16_t value, bool relative);

// Where a scripted walk to (x, y) within `radius` goes: with radius 0 the cell itself; else the
// nearest free cell of the figure's own sector within the radius. None without one.
std::optional<Cell> walk_target_near(const World& world, std::uint16_t figure, std::uint16_t x, std::uint16_t y,
                                     std::uint16_t radius);

// A usable figure: present, not removed, not dying.
bool usable(const World& world, std::uint16_t id);

// The figure becomes a figure of `unit` (built from the world's figure tables) keeping its
// party, NPC id, cell, master, clan and flags; its remaining life and mana stay, capped at the
// new maxima. With `use_unit_level` false it keeps its level. Nothing for an unknown unit or a
// world without figure tables.
void change_unit(World& world, std::uint16_t id, std::uint16_t unit, bool use_unit_level);
// Party := `party`, clan := 28 for a party other than 0, else 0.
void change_owner(World& world, std::uint16_t id, std::uint16_t party);
// Only for a figure with an NPC id: the item goes into the slot (recomputing its stats when the
// world has figure tables).
void change_equipment(World& world, std::uint16_t id, std::uint8_t slot, std::uint16_t item);
// Sets or clears both hold bits (0x80, 0x08), clears the hold cell and stops the figure.
void hold_position(World& world, std::uint16_t id, bool hold);
// Moves the figure to a free cell around (x, y) (cell and hold cell) and stops it; nothing
// when there is none.
void teleport(World& world, std::uint16_t id, std::uint16_t x, std::uint16_t y);

// How many of an item the player holds: mode 0 whether the hero wears it (1/0), mode 1 whether
// the party's stored hero equipment holds it (1/0), any other mode the hero's worn copies plus
// the party's stock plus the stored copies (saturating). 0 for item 0 or without a hero.
std::uint32_t item_count(const World& world, std::uint16_t item, std::uint8_t mode);

}  // namespace ks::game::script_ops
