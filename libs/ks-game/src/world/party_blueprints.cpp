// The blueprint edits of a party's item list: laying down a set of blueprints, granting the plans
// of the races that borrow from base races, and using a rune to learn its plan.
//
// Each edit works on a copy of the party's list and stores the finished list at the end, so an
// edit that gives up leaves the list as it was.
#include <algorithm>
#include <array>

#include "ks/game/data/engine_ids.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

constexpr std::array<std::uint8_t, 6> kRaceOffsets = {0, 2, 1, 3, 4, 5};

// The plan a rune or blueprint item stands for: a unit blueprint's unit plan, a building
// blueprint's building plan; the id itself for plans and items without one.
std::uint16_t plan_of(const EngineIdMap& ids, std::uint16_t item) {
    auto bp = ids.plan_items.find(item);
    if (bp == ids.plan_items.end() || bp->second.item_type1 == 8 || bp->second.item_type1 == 9) return item;
    if (bp->second.kind == 1) {
        auto p = ids.unit_plans.find(bp->second.unit);
        return p == ids.unit_plans.end() ? item : p->second;
    }
    auto p = ids.building_plans.find(bp->second.building);
    return p == ids.building_plans.end() ? item : p->second;
}

std::uint8_t clamped_race(const EngineIdMap& ids, std::uint8_t race) {
    return std::clamp<std::uint8_t>(ids.race_flag(race), 1, 6);
}

// The smallest slot from 0 that no entry of the category uses; 0 when all up to 65534 are.
std::uint16_t free_slot(const World& w, const Inventory& list, std::uint8_t category) {
    std::vector<std::uint16_t> used;
    for (const InventoryEntry& e : list) {
        if (w.item_category(e) == category) used.push_back(e.number);
    }
    std::sort(used.begin(), used.end());
    std::uint32_t slot = 0;
    for (std::uint16_t u : used) {
        if (u == slot) ++slot;
        else if (u > slot) break;
    }
    return slot > 65534 ? std::uint16_t{0} : static_cast<std::uint16_t>(slot);
}

bool holds_item(const World& w, const Inventory& list, std::uint8_t category, std::uint16_t item) {
    return std::any_of(list.begin(), list.end(),
                       [&](const InventoryEntry& e) { return e.item == item && w.item_category(e) == category; });
}

}  // namespace

std::uint8_t World::item_category(const InventoryEntry& entry) const {
    if (entry.kind != 0 || !loot_tables) return entry.kind;
    auto t = loot_tables->types.find(entry.item);
    return t == loot_tables->types.end() ? std::uint8_t{0} : skill_for_weapon(t->second.type, t->second.sub_type);
}

void World::set_party_blueprints(std::uint16_t party, const BlueprintSet& set) {
    auto held = inventories.find(party);
    Inventory list = held == inventories.end() ? Inventory{} : held->second;
    auto translate = [this](std::uint16_t item) { return engine_ids ? plan_of(*engine_ids, item) : item; };
    auto lay = [&](const std::vector<RaceBlueprints>& records, std::uint8_t base) {
        for (const RaceBlueprints& r : records) {
            if (r.race_index >= 6) continue;
            const auto c = static_cast<std::uint8_t>(base + kRaceOffsets[r.race_index]);
            std::uint32_t counter = 0;
            for (std::uint16_t id : r.items) {
                const std::uint16_t u = translate(id);
                const auto s = static_cast<std::uint16_t>(std::min<std::uint32_t>(counter, 65535));
                ++counter;
                auto match = std::find_if(list.begin(), list.end(), [&](const InventoryEntry& e) {
                    const std::uint16_t w = translate(e.item);
                    const std::uint8_t cat = item_category(e);
                    if (cat == 0) return w == u;
                    return cat == c && (w == u || e.number == s);
                });
                if (match == list.end()) {
                    list.push_back(InventoryEntry{s, u, 1, c});
                    continue;
                }
                const std::uint16_t old = match->number;
                match->number = s;
                match->item = u;
                match->kind = c;
                if (old == s) continue;
                const auto at = static_cast<std::size_t>(match - list.begin());
                for (std::size_t i = 0; i < list.size(); ++i) {
                    if (i != at && item_category(list[i]) == c && list[i].number == s) {
                        list[i].number = old;
                        break;
                    }
                }
            }
        }
    };
    lay(set.buildings, 26);
    lay(set.units, 32);
    order_entries(party, std::move(list));
}

void World::grant_alias_blueprints(std::uint16_t party) {
    if (!engine_ids) return;
    const EngineIdMap& ids = *engine_ids;
    std::vector<std::uint8_t> borrowed;
    for (const auto& [race, entry] : ids.races) {
        if (ids.has_distinct_engine_race(race)) borrowed.push_back(entry.rune_race);
    }
    if (borrowed.empty()) return;
    auto held = inventories.find(party);
    Inventory list = held == inventories.end() ? Inventory{} : held->second;
    for (const auto& [item, bp] : ids.plan_items) {
        if (std::find(borrowed.begin(), borrowed.end(), bp.item_type2) == borrowed.end()) continue;
        if (ids.race_flag(bp.item_type2) == bp.item_type2) continue;
        std::uint8_t base = 0;
        if (bp.item_type1 == 9) base = 25;
        else if (bp.item_type1 == 8) base = 31;
        else continue;
        const auto category = static_cast<std::uint8_t>(base + clamped_race(ids, bp.item_type2));
        if (holds_item(*this, list, category, item)) continue;
        list.push_back(InventoryEntry{free_slot(*this, list, category), item, 1, category});
    }
    order_entries(party, std::move(list));
}

bool World::use_blueprint_item(std::uint16_t party, std::uint16_t item) {
    if (!engine_ids) return false;
    const EngineIdMap& ids = *engine_ids;
    auto bp = ids.plan_items.find(item);
    if (bp == ids.plan_items.end()) return false;
    std::uint8_t base = 0;
    if (bp->second.item_type1 == 7) base = 25;
    else if (bp->second.item_type1 == 6) base = 31;
    else return false;
    const std::uint16_t plan = plan_of(ids, item);
    if (plan == item) return false;
    const auto category = static_cast<std::uint8_t>(base + clamped_race(ids, bp->second.item_type2));
    auto held = inventories.find(party);
    if (held == inventories.end()) return false;
    Inventory list = held->second;
    auto rune = std::find_if(list.begin(), list.end(), [&](const InventoryEntry& e) {
        return e.item == item && (e.kind == 0 || e.kind == 25);
    });
    if (rune == list.end()) return false;
    if (rune->amount > 0) --rune->amount;
    std::erase_if(list, [&](const InventoryEntry& e) { return e.item == item && e.amount == 0; });
    if (!holds_item(*this, list, category, plan))
        list.push_back(InventoryEntry{free_slot(*this, list, category), plan, 1, category});
    order_entries(party, std::move(list));
    return true;
}

}  // namespace ks::game
