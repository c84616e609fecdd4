// Building destruction: the building's fire ends, the figures inside die with it and its other
// workers go idle, the unfinished share of its cost comes back, the statistics count the loss,
// and the building is listed for removal with a removal event.
#include <algorithm>

#include "ks/game/data/engine_ids.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

namespace {

constexpr std::uint16_t kFireEffect = 32;
constexpr std::uint64_t kRemovalDelay = 60;
constexpr std::uint8_t kFinished = 0x01;
constexpr std::uint8_t kWorking = 0x04;

void count_up(std::uint32_t& counter) {
    if (counter != 0xFFFFFFFFu) ++counter;
}

}  // namespace

void World::destroy_building(std::uint16_t building) {
    auto it = rts.building_records.find(building);
    if (it == rts.building_records.end()) return;
    it->second.health = 0;
    const Cell at = it->second.cell;
    visual_effects.end_at_cell(kFireEffect, at.x, at.y, tick);

    std::vector<std::uint16_t> inside;
    for (const auto& [id, f] : figures)
        if (!f.removed() && f.building == building) inside.push_back(id);
    for (std::uint16_t id : inside) {
        engines->release_worker(*this, id);
        FigureRecord* f = figure(id);
        if (f == nullptr) continue;
        f->building = 0;
        f->good = 0;
        if ((f->state_flags & figure_flags::kInBuilding) != 0) {
            f->state_flags &= ~figure_flags::kInBuilding;
            kill_figure(id);
            figure(id)->order = FigureOrder{};
        } else {
            idle_in_place(id);
        }
    }

    it = rts.building_records.find(building);
    if (it == rts.building_records.end()) return;
    BuildingRecord& b = it->second;
    if ((b.flags & kFinished) == 0 && engine_ids) {
        if (auto entry = engine_ids->buildings.find(b.kind); entry != engine_ids->buildings.end()) {
            const std::uint32_t total = b.build_max;
            const std::uint32_t left = total > b.build_up ? total - b.build_up : 0;
            const std::uint32_t share = total == 0 ? 0 : 100 - left * 100 / total;
            for (const GoodAmount& cost : entry->second.costs) {
                std::uint32_t refund = std::uint32_t{cost.amount} * 90 / 100 * share / 100;
                refund -= refund % 10;
                if (refund != 0 && cost.good < OwnerStock::kGoods)
                    change_owner_stock(b.owner, OwnerStock::block_of(b.race), cost.good, refund, true);
            }
        }
    }

    if (b.owner != 0) count_up(player_stats.entry(b.owner).buildings_lost);
    const std::uint16_t attacker = player_stats.building_attacker;
    if (attacker != 0 && attacker != b.owner) count_up(player_stats.entry(attacker).buildings_destroyed);

    b.flags = static_cast<std::uint8_t>(b.flags & ~kWorking);
    rts.removal_ticks.insert_or_assign(building, tick + kRemovalDelay);
    count_up(rts.economy_counter);
    if (auto up = rts.upgrades.find(building); up != rts.upgrades.end()) {
        const std::uint16_t upgrade = up->second.upgrade;
        rts.upgrades.erase(up);
        if (auto held = rts.party_upgrades.find(b.owner); held != rts.party_upgrades.end()) held->second.erase(upgrade);
    }
    rts.economy_out.push_back(economy::Fallen{b.owner, building, b.kind, at});
}

bool World::destroy_building_command(std::uint16_t party, std::uint16_t building) {
    auto it = rts.building_records.find(building);
    if (it == rts.building_records.end() || it->second.owner != party || it->second.health == 0 ||
        rts.removal_ticks.contains(building))
        return false;
    destroy_building(building);
    return true;
}

}  // namespace ks::game
