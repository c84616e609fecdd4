// The stat rules of a figure: maximum life and mana from the level factors, the attack values
// of the weapons held, and equipping with the bonuses, the set effect and the spent amounts
// kept in step.
//
// All stat arithmetic is integer arithmetic with truncating division. Sums of item modifiers
// saturate at the signed 16-bit limits. Maximum life and mana are computed in 64-bit and
// clamped to the 16-bit base field, so no combination of level, factor and stat wraps around
// into a figure without life. When equipment changes, the damage taken and the mana spent
// keep their share of the new maximum, rounded half up and never above it.
#include <algorithm>
#include <limits>

#include "ks/game/data/figure_tables.hpp"

namespace ks::game {
namespace {

constexpr std::size_t kSlots = 16;
constexpr std::uint8_t kMainSlot = 1;
constexpr std::uint8_t kSecondSlot = 3;

std::int16_t clamp16(std::int64_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int16_t>::min(),
                                                              std::numeric_limits<std::int16_t>::max()));
}

// The modifiers added to (sign +1) or taken off (sign -1) the bonuses. Negation saturates
// too, so -32768 is taken off as +32767.
void apply_modifiers(FigureRecord& figure, const ItemStats& item, int sign) {
    for (std::size_t k = 0; k < kStatCount; ++k) {
        const std::int16_t m = sign > 0 ? item.modifiers[k] : clamp16(-std::int64_t{item.modifiers[k]});
        figure.stats[k].bonus = clamp16(std::int64_t{figure.stats[k].bonus} + m);
    }
}

// Item 0 marks an empty slot, whatever the tables hold under id 0.
const ItemStats* worn_stats(const FigureTables& tables, std::uint16_t item) {
    return item == 0 ? nullptr : tables.item_stats(item);
}

std::uint16_t scaled(std::uint16_t damage, std::uint32_t factor) {
    return static_cast<std::uint16_t>(std::uint32_t{damage} * factor / 100);
}

// The spent amount of Life or Mana after its maximum changed from `old_max`.
void rescale_spent(FigureStat& stat, std::uint16_t old_max) {
    if (old_max == 0) return;
    if (std::int32_t{stat.base} + stat.bonus < 1) {
        stat.spent = 0;
        return;
    }
    const std::uint64_t new_max = stat.effective();
    const std::uint64_t q = new_max * 100 * stat.spent / old_max;
    const std::uint64_t r = q > 6553549 ? 65535 : (q + 50) / 100;
    stat.spent = static_cast<std::uint16_t>(std::min(r, new_max));
}

}  // namespace

WeaponValues main_weapon(const FigureRecord& f) {
    return {f.melee_damage.min, f.melee_damage.max, f.melee_reach.min, f.melee_reach.max,
            f.melee_speed,      f.melee_weapon,     f.melee_material};
}

WeaponValues second_weapon(const FigureRecord& f) {
    return {f.ranged_damage.min, f.ranged_damage.max,  f.ranged_reach.min, f.ranged_reach.max,
            f.weapon_speed,      f.ranged_weapon_item, f.ranged_material};
}

void set_main_weapon(FigureRecord& f, const WeaponValues& v) {
    f.melee_damage = {v.damage_min, v.damage_max};
    f.melee_reach = {v.range_min, v.range_max};
    f.melee_speed = v.speed;
    f.melee_weapon = v.weapon_type;
    f.melee_material = v.material;
}

void set_second_weapon(FigureRecord& f, const WeaponValues& v) {
    f.ranged_damage = {v.damage_min, v.damage_max};
    f.ranged_reach = {v.range_min, v.range_max};
    f.weapon_speed = v.speed;
    f.ranged_weapon_item = v.weapon_type;
    f.ranged_material = v.material;
}

std::int16_t long_rule_life(std::uint8_t level, std::uint16_t health_factor, std::uint16_t stamina) {
    const std::int64_t l = level;
    const std::int64_t o = (14 * l - 420) / 20 + 50;  // at least 50 for a level above 30
    const std::int64_t x = (std::int64_t{health_factor} - 1390) * o / 100;
    const std::int64_t y = x - (30 * l - 900);
    const std::int64_t z = y * 100 / o + 1390;
    return clamp16(z * stamina / 100 + 30 * l - 900);
}

void FigureTables::update_max_health_mana(FigureRecord& figure, bool long_rule) const {
    const LevelFactors f = factors(figure.level);
    const std::int64_t stamina = figure.stat(StatKind::Stamina).effective();
    const std::int64_t wisdom = figure.stat(StatKind::Wisdom).effective();
    figure.stat(StatKind::Mana).base = clamp16(wisdom * f.mana_factor / 100);
    figure.stat(StatKind::Life).base =
        long_rule && figure.level > 30
            ? long_rule_life(figure.level, f.health_factor, static_cast<std::uint16_t>(stamina))
            : clamp16(stamina * f.health_factor / 100);
}

void FigureTables::recompute_stats(FigureRecord& figure, bool level_scaling) const {
    set_main_weapon(figure, {});
    set_second_weapon(figure, {});
    figure.ranged_weapon = 0;
    figure.thrown_weapon = 0;
    const std::uint32_t factor = level_scaling ? factors(figure.level).weapon_factor : 100;

    const ItemStats* main = worn_stats(*this, figure.equipment[kMainSlot]);
    const bool unarmed_kind = figure.kind == 9 || figure.kind == 10;
    if (main && main->weapon != 0 &&
        (scaled(main->damage_min, factor) != 0 || scaled(main->damage_max, factor) != 0)) {
        set_main_weapon(figure,
                        {scaled(main->damage_min, factor), scaled(main->damage_max, factor), main->range_min,
                         main->range_max, main->speed, main->weapon_type, main->material});
    } else if (unarmed_kind) {
        set_main_weapon(figure, kUnarmedWeapon);
    }

    const ItemStats* second = worn_stats(*this, figure.equipment[kSecondSlot]);
    if (!second) return;
    const bool usable = second->weapon != 0 && (second->damage_min != 0 || second->damage_max != 0);
    figure.ranged_weapon = usable && second->type12 ? 1 : 0;
    figure.thrown_weapon = usable && second->type7 ? 1 : 0;
    if (figure.ranged_weapon || figure.thrown_weapon)
        set_second_weapon(figure, {scaled(second->damage_min, factor), scaled(second->damage_max, factor),
                                   second->range_min, second->range_max, second->speed, second->weapon_type,
                                   second->material});
}

std::uint8_t FigureTables::set_effect(const FigureRecord& figure) const {
    return take_amounts(items, figure.equipment);
}

void FigureTables::fill_equipment(FigureRecord& figure, std::span<const EquipEntry> equipment) const {
    for (const auto& [slot, item] : equipment) {
        if (slot >= kSlots) continue;
        figure.equipment[slot] = item;
        if (const ItemStats* s = worn_stats(*this, item)) apply_modifiers(figure, *s, +1);
    }
}

std::uint16_t FigureTables::equip_item(FigureRecord& figure, std::uint8_t slot, std::uint16_t item) const {
    const std::uint16_t old_life = figure.stat(StatKind::Life).effective();
    const std::uint16_t old_mana = figure.stat(StatKind::Mana).effective();
    std::uint16_t previous = 0;
    if (slot < kSlots) {
        previous = figure.equipment[slot];
        figure.equipment[slot] = 0;
        if (const ItemStats* s = worn_stats(*this, previous)) apply_modifiers(figure, *s, -1);
        figure.equipment[slot] = item;
        if (const ItemStats* s = worn_stats(*this, item)) apply_modifiers(figure, *s, +1);
    }
    figure.combat_trait = set_effect(figure);
    update_max_health_mana(figure, true);
    rescale_spent(figure.stat(StatKind::Life), old_life);
    rescale_spent(figure.stat(StatKind::Mana), old_mana);
    recompute_stats(figure, false);
    return previous;
}

std::uint16_t FigureTables::unequip_item(FigureRecord& figure, std::uint8_t slot) const {
    return equip_item(figure, slot, 0);
}

}  // namespace ks::game
