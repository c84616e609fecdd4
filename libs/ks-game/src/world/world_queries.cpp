// Purses, corpse loot, inventory slot numbers, the randomised loot item and the combat dice.
//
// Slot numbers are searched over one page at a time: a page has at most 2000 numbers, so the
// taken numbers are marked in a small table first and the lowest free one is found in one pass.
// The loot roll builds its pool from the receiver's qualifying skills (or from any skill, about
// a third of the time or when none qualifies) and draws one pooled item from `loot_rng`.
#include <algorithm>
#include <array>
#include <vector>

#include "ks/game/world/world.hpp"

namespace ks::game {

std::optional<std::uint16_t> inventory_page_limit(std::uint8_t page) {
    if (page == 1 || page == 38) return std::uint16_t{2000};
    if (page == 8 || page == 9) return std::uint16_t{1000};
    if (page == 16 || (page >= 25 && page <= 37)) return std::uint16_t{400};
    return std::nullopt;
}

// ---- dice

std::pair<std::uint16_t, bool> Dice::roll_in_range(GameRng& rng, std::uint16_t chance, std::uint16_t min,
                                                   std::uint16_t max) {
    const std::uint16_t value = Dice::roll_value(rng, min, max);
    const std::uint16_t p = rng.roll(100);
    state_ = p;
    return {value, p <= chance};
}

std::uint16_t Dice::roll_value(GameRng& rng, std::uint16_t min, std::uint16_t max) {
    const std::uint16_t span = max < min ? std::uint16_t{0} : static_cast<std::uint16_t>(max - min);
    const std::uint32_t sum = std::uint32_t{min} + rng.roll(span);
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(sum, 0xFFFF));
}

bool Dice::roll_chance(GameRng& rng, std::uint16_t chance) {
    return rng.roll(100) <= chance;
}

bool Dice::ratio_chance(GameRng& rng, std::uint16_t part, std::uint16_t whole) {
    const std::uint16_t p = rng.roll(100);
    if (whole == 0) return false;
    const std::uint64_t r = std::uint64_t{part} * 6553600u / whole;  // percent, 16 fraction bits
    std::uint64_t chance = 0;
    if (r < 131072) return false;
    if (r > 655359) {
        chance = 100;
    } else if (r < 393216) {
        chance = (25 * r - 3276800) >> 18;
    } else {
        chance = ((75 * r - 29491200) >> 18) + 25;
    }
    return chance >= p;
}

// ---- purses and corpses

std::uint32_t World::purse(std::uint16_t party) const {
    auto it = purses.find(party);
    return it == purses.end() ? 0u : it->second;
}

void World::set_purse(std::uint16_t party, std::uint32_t copper) {
    if (copper == 0) {
        purses.erase(party);
    } else {
        purses.insert_or_assign(party, copper);
    }
}

std::vector<std::uint16_t> World::corpse_loot(std::uint16_t figure) const {
    auto it = corpse_items.find(figure);
    return it == corpse_items.end() ? std::vector<std::uint16_t>{} : it->second;
}

// ---- inventories

std::optional<std::uint16_t> World::free_number_for_kind(Inventory& inventory, std::uint16_t item,
                                                         std::uint16_t count, std::uint8_t page) const {
    const auto limit = inventory_page_limit(page);
    if (!limit) return std::nullopt;
    auto effective_page = [&](const InventoryEntry& e) -> std::uint8_t {
        if (e.kind != 0 || !loot_tables) return e.kind;
        auto t = loot_tables->types.find(e.item);
        return t == loot_tables->types.end() ? std::uint8_t{0}
                                             : skill_for_weapon(t->second.type, t->second.sub_type);
    };
    std::vector<bool> taken(*limit, false);
    for (const InventoryEntry& e : inventory) {
        if (e.number < *limit && effective_page(e) == page) taken[e.number] = true;
    }
    auto free = std::find(taken.begin(), taken.end(), false);
    if (free == taken.end()) return std::nullopt;
    const auto number = static_cast<std::uint16_t>(free - taken.begin());
    inventory.push_back(InventoryEntry{number, item, count, page});
    return number;
}

// ---- loot

namespace {

constexpr std::uint16_t kAnySkillAbove = 45421;  // raw draws from here on (about 31 %) ignore skills

bool loot_skill(std::uint8_t major) {
    return major >= 4 && major <= 7;
}

}  // namespace

std::optional<std::uint16_t> World::roll_loot_item(std::uint16_t item,
                                                   const std::vector<std::array<std::uint8_t, 3>>& skills) {
    if (!loot_tables) return std::nullopt;
    const LootTables& t = *loot_tables;
    auto lv = t.levels.find(item);
    if (lv == t.levels.end()) return std::nullopt;
    const std::uint8_t level = lv->second;

    // The raw draw decides between skill candidates and the any-skill candidate; the generator
    // moves on as for a percent roll.
    const std::uint16_t x = loot_rng.step();
    loot_rng.a = static_cast<std::uint16_t>((std::uint32_t{x} * 101u) >> 16);

    std::vector<SkillTriple> candidates;  // (0, 0, L) is the any-skill candidate
    if (x < kAnySkillAbove) {
        for (const auto& s : skills) {
            if (!loot_skill(s[0]) || s[1] == 0 || s[2] < level) continue;
            const bool seen = std::any_of(candidates.begin(), candidates.end(), [&](const SkillTriple& c) {
                return c.ability == s[0] && c.sub_ability == s[1];
            });
            if (!seen) candidates.push_back(SkillTriple{s[0], s[1], level});
        }
    }
    if (candidates.empty()) candidates.push_back(SkillTriple{0, 0, level});

    std::vector<std::uint16_t> pool;
    for (const auto& [id, requirements] : t.requirements) {
        if (auto ex = t.exclusions.find(id); ex != t.exclusions.end() && (ex->second == 1 || ex->second == 2))
            continue;
        for (const SkillTriple& c : candidates) {
            const bool any = c.ability == 0 && c.sub_ability == 0;
            for (const SkillTriple& r : requirements) {
                if (r.level != c.level) continue;
                if (any || (r.ability == c.ability && r.sub_ability == c.sub_ability)) pool.push_back(id);
            }
        }
    }
    if (pool.empty()) return std::nullopt;
    // A roll covers at most 65536 values; a larger pool draws from its first 65536 entries.
    const std::size_t n = std::min<std::size_t>(pool.size(), 65536);
    const std::uint16_t index = loot_rng.roll(static_cast<std::uint16_t>(n - 1));
    auto sub = t.substitutions.find(pool[index]);
    if (sub == t.substitutions.end()) return std::nullopt;
    return sub->second;
}

}  // namespace ks::game
