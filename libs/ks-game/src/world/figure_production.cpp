// Production orders at buildings, the worker count and the owner percentages, and the plan
// items a party holds (which buildings and units its blueprints give).
#include <algorithm>
#include <array>

#include "ks/game/data/engine_ids.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

// The worker unit of races 1 to 6.
constexpr std::array<std::uint16_t, 6> kWorkerUnits = {2223, 2221, 2222, 2225, 2224, 2220};
// The percent of army levels 0 to 9.
constexpr std::array<std::uint16_t, 10> kArmyPercent = {10, 15, 20, 25, 30, 40, 50, 60, 70, 80};

}  // namespace

std::uint8_t World::queue_unit(std::uint16_t owner, std::uint16_t building, std::uint16_t unit) {
    const UnitProduction* row = nullptr;
    if (engine_ids) {
        auto it = engine_ids->unit_production.find(unit);
        if (it != engine_ids->unit_production.end()) row = &it->second;
    }
    if (row == nullptr) return 0;
    auto rec = rts.building_records.find(building);
    if (rec == rts.building_records.end() || rec->second.owner != owner) return 3;
    BuildingRecord& b = rec->second;
    if (b.kind != row->building) return 4;
    if (b.health == 0) return 5;
    if (unit_in_production(owner, unit)) return 2;
    auto stock = rts.owner_stocks.find(owner);
    if (stock == rts.owner_stocks.end()) return 6;
    auto& goods = stock->second.blocks[OwnerStock::block_of(b.race)];
    for (const GoodAmount& c : row->costs) {
        const std::uint32_t held = c.good < OwnerStock::kGoods ? goods[c.good] : 0;
        if (held < c.amount) return 6;
    }
    for (const GoodAmount& c : row->costs) {
        if (c.good < OwnerStock::kGoods) goods[c.good] -= std::min<std::uint32_t>(goods[c.good], c.amount);
    }
    in_production[owner].insert(unit);
    const std::uint8_t workers = count_race_workers(owner, b.race);
    const auto time = static_cast<std::uint16_t>(std::min<std::uint32_t>(row->time / 100, 65535));
    rts.building_queues[building].push_back(QueuedUnit{unit, time, static_cast<std::uint8_t>(10 - workers)});
    const std::uint16_t engine_unit = engine_ids->engine_id_u16(unit);
    if (engine_unit >= 49 && engine_unit <= 54) b.flags |= 0x04;
    return 255;
}

bool World::unit_in_production(std::uint16_t owner, std::uint16_t unit) const {
    auto it = in_production.find(owner);
    return it != in_production.end() && it->second.count(unit) != 0;
}

std::uint8_t World::count_race_workers(std::uint16_t owner, std::uint8_t race) const {
    std::uint8_t r = race;
    if (engine_ids) {
        if (const std::uint8_t e = engine_ids->race_byte(race); e != 0) r = e;
    }
    if (r < 1 || r > 6) return 0;
    const std::uint16_t worker = kWorkerUnits[r - 1u];
    std::uint32_t n = 0;
    for (const auto& [id, f] : figures) {
        if (f.owner != owner || f.dead()) continue;
        if ((engine_ids ? engine_ids->engine_id_u16(f.unit) : f.unit) == worker) ++n;
    }
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(n, 255));
}

std::uint16_t World::owner_percent(std::uint16_t owner, std::uint8_t kind) const {
    const auto race = owner_race(owner);
    if (!race) return 0;
    if (kind == 1) {
        std::optional<RaceEntry> entry;
        if (engine_ids) {
            if (auto it = engine_ids->races.find(*race); it != engine_ids->races.end()) entry = it->second;
        }
        if (!entry && *race >= 1 && *race <= 6) entry = EngineIdMap::builtin_races()[*race - 1u];
        if (!entry) return 20;
        std::uint16_t best = 20;
        for (const auto& [id, b] : rts.building_records) {
            if (b.owner != owner || (b.flags & 1u) == 0) continue;
            if (b.kind == entry->head_large) best = std::max<std::uint16_t>(best, 50);
            else if (b.kind == entry->head_medium) best = std::max<std::uint16_t>(best, 40);
            else if (b.kind == entry->head_small) best = std::max<std::uint16_t>(best, 30);
        }
        return best;
    }
    if (kind == 0) {
        const std::uint8_t group = *race <= 3 ? 0 : 1;
        auto it = army_levels.find({owner, group});
        if (it == army_levels.end() || it->second > 9) return 10;
        return kArmyPercent[it->second];
    }
    return 0;
}

namespace {

// The rune race of a race's plans and its inventory category offset: (e, f).
std::pair<std::uint8_t, std::uint8_t> plan_race(const EngineIdMap& ids, std::uint8_t race) {
    std::uint8_t e = 1;
    auto entry = ids.races.find(race);
    if (ids.has_distinct_engine_race(race) && entry != ids.races.end() && entry->second.rune_race != 0) {
        e = entry->second.rune_race;
    } else if (auto it = ids.race_plan_kinds.find(race); it != ids.race_plan_kinds.end()) {
        e = it->second;
    }
    return {e, ids.race_flag(e)};
}

// The plan items of the party that pass the race test, by kind (0 buildings, 1 units).
template <class Take>
void walk_party_plans(const EngineIdMap& ids, const World& world, std::uint16_t party, std::uint8_t race,
                      std::uint8_t base, bool units, Take take) {
    const auto [e, f] = plan_race(ids, race);
    const std::uint8_t category = f == 0 ? static_cast<std::uint8_t>(base + 1) : static_cast<std::uint8_t>(base + f);
    for (const auto& [slot, item] : world.party_items(party, category)) {
        auto bp = ids.plan_items.find(item);
        if (bp == ids.plan_items.end() || (bp->second.kind == 1) != units) continue;
        const bool passes = f != e ? bp->second.item_type2 == e
                                   : ids.race_flag(bp->second.item_type2) == bp->second.item_type2;
        if (passes) take(bp->second);
    }
}

}  // namespace

std::vector<std::uint8_t> EngineIdMap::party_buildings(const World& world, std::uint16_t party,
                                                       std::uint8_t race) const {
    std::vector<std::uint8_t> out;
    walk_party_plans(*this, world, party, race, 25, false, [&](const PlanItem& p) {
        if (std::find(out.begin(), out.end(), p.building) == out.end()) out.push_back(p.building);
    });
    return out;
}

std::vector<std::uint16_t> EngineIdMap::party_units(const World& world, std::uint16_t party,
                                                    std::uint8_t race) const {
    std::vector<std::uint16_t> out;
    walk_party_plans(*this, world, party, race, 31, true, [&](const PlanItem& p) {
        if (std::find(out.begin(), out.end(), p.unit) == out.end()) out.push_back(p.unit);
    });
    return out;
}

}  // namespace ks::game
