// World operations of the script side's state machines (see script_figure_ops.hpp).
#include "ks/game/figures/script_figure_ops.hpp"

#include <algorithm>

#include "ks/game/data/figure_tables.hpp"

namespace ks::game::script_ops {

std::optional<std::uint16_t> player_hero(const World& world) {
    std::optional<std::uint16_t> fallback;
    for (const auto& [id, f] : world.figures) {
        if (f.owner != 1) continue;
        if (f.kind == 10) return id;
        if (!fallback && f.unit == 0 && f.race == 0 && f.kind != 9) fallback = id;
    }
    return fallback;
}

void set_figure_mana(World& world, std::uint16_t id, std::uint16_t value, bool relative) {
    FigureRecord* f = world.figure(id);
    if (f == nullptr || f->removed()) return;
    FigureStat& mana = f->stat(StatKind::Mana);
    if (relative) {
        mana.spent = static_cast<std::uint16_t>(std::min<std::uint32_t>(std::uint32_t{mana.spent} + value, 0xFFFF));
        return;
    }
    const std::uint16_t max = mana.effective();
    mana.spent = value >= max ? std::uint16_t{0} : static_cast<std::uint16_t>(max - value);
}

std::optional<Cell> walk_target_near(const World& world, std::uint16_t figure, std::uint16_t x, std::uint16_t y,
                                     std::uint16_t radius) {
    const FigureRecord* f = world.figure(figure);
    if (f == nullptr) return std::nullopt;
    if (radius == 0) return Cell{x, y};
    const std::uint16_t sector = world.grid.sector(f->cell.x, f->cell.y);
    if (sector == 0) return std::nullopt;
    return world.free_cell_in_sector(x, y, 0, radius, sector);
}

bool usable(const World& world, std::uint16_t id) {
    const FigureRecord* f = world.figure(id);
    return f != nullptr && !f->removed() && !f->dead();
}

void change_unit(World& world, std::uint16_t id, std::uint16_t unit, bool use_unit_level) {
    if (!usable(world, id) || !world.figure_tables) return;
    FigureRecord& f = *world.figure(id);
    std::optional<FigureRecord> fresh = world.figure_tables->figure_from_unit(unit, f.cell.x, f.cell.y, f.owner, f.npc);
    if (!fresh) return;
    if (!use_unit_level) {
        fresh->level = f.level;
        world.figure_tables->update_max_health_mana(*fresh, false);
    }
    world.figure_tables->recompute_stats(*fresh, true);
    const std::uint16_t life_left = f.stat(StatKind::Life).current();
    const std::uint16_t mana_left = f.stat(StatKind::Mana).current();
    f.unit = fresh->unit;
    f.level = fresh->level;
    f.kind = fresh->kind;
    f.race = fresh->race;
    f.stats = fresh->stats;
    f.equipment = fresh->equipment;
    f.melee_damage = fresh->melee_damage;
    f.melee_reach = fresh->melee_reach;
    f.melee_speed = fresh->melee_speed;
    f.melee_weapon = fresh->melee_weapon;
    f.melee_material = fresh->melee_material;
    f.ranged_damage = fresh->ranged_damage;
    f.ranged_reach = fresh->ranged_reach;
    f.weapon_speed = fresh->weapon_speed;
    f.ranged_weapon_item = fresh->ranged_weapon_item;
    f.ranged_material = fresh->ranged_material;
    f.ranged_weapon = fresh->ranged_weapon;
    f.thrown_weapon = fresh->thrown_weapon;
    f.head = fresh->head;
    f.scaling = fresh->scaling;
    f.set_effect = fresh->set_effect;
    f.combat_trait = fresh->combat_trait;
    for (auto [kind, left] : {std::pair{StatKind::Life, life_left}, std::pair{StatKind::Mana, mana_left}}) {
        FigureStat& s = f.stat(kind);
        const std::uint16_t max = s.effective();
        s.spent = left >= max ? std::uint16_t{0} : static_cast<std::uint16_t>(max - left);
    }
    world.stop_figure(id);
}

void change_owner(World& world, std::uint16_t id, std::uint16_t party) {
    if (!usable(world, id)) return;
    FigureRecord& f = *world.figure(id);
    f.owner = party;
    f.clan = party != 0 ? std::uint8_t{28} : std::uint8_t{0};
}

void change_equipment(World& world, std::uint16_t id, std::uint8_t slot, std::uint16_t item) {
    if (!usable(world, id)) return;
    FigureRecord& f = *world.figure(id);
    if (f.npc == 0) return;
    if (world.figure_tables) {
        world.figure_tables->equip_item(f, slot, item);
    } else if (slot <= 15) {
        f.equipment[slot] = item;
    }
}

void hold_position(World& world, std::uint16_t id, bool hold) {
    if (!usable(world, id)) return;
    FigureRecord& f = *world.figure(id);
    f.second_cell = Cell{0, 0};
    constexpr std::uint8_t kHoldBits = 0x80 | 0x08;
    f.hold_position = hold ? static_cast<std::uint8_t>(f.hold_position | kHoldBits)
                           : static_cast<std::uint8_t>(f.hold_position & ~kHoldBits);
    world.stop_figure(id);
}

void teleport(World& world, std::uint16_t id, std::uint16_t x, std::uint16_t y) {
    if (!usable(world, id)) return;
    const std::optional<Cell> cell = world.find_free_cell_near(x, y, {});
    if (!cell) return;
    FigureRecord& f = *world.figure(id);
    f.cell = *cell;
    f.second_cell = *cell;
    world.stop_figure(id);
}

std::uint32_t item_count(const World& world, std::uint16_t item, std::uint8_t mode) {
    if (item == 0) return 0;
    const auto hero = player_hero(world);
    if (!hero) return 0;
    const FigureRecord& f = *world.figure(*hero);
    const auto equipped = static_cast<std::uint64_t>(std::count(f.equipment.begin(), f.equipment.end(), item));
    std::uint64_t stored = 0;
    for (const auto& [key, slots] : world.hero_equipment)
        if (key.first == f.owner && key.second != 0)
            stored += static_cast<std::uint64_t>(std::count(slots.begin(), slots.end(), item));
    if (mode == 0) return equipped != 0 ? 1 : 0;
    if (mode == 1) return stored != 0 ? 1 : 0;
    std::uint64_t stock = 0;
    if (auto it = world.inventories.find(f.owner); it != world.inventories.end())
        for (const InventoryEntry& e : it->second)
            if (e.item == item) stock += e.amount;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(equipped + stock + stored, 0xFFFFFFFFu));
}

}  // namespace ks::game::script_ops
