// The per-owner records: start places and teams, bind points, goods stocks, building queries
// and changes, party items, visual effects and player statistics.
#include <algorithm>

#include "ks/game/data/engine_ids.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

// ---- start places and teams

void World::open_start_setup(bool open) {
    if (open) {
        if (platform == 0 || platform == 6666) start_setup_open = true;
        return;
    }
    start_setup_open = false;
    start_places.clear();
}

bool World::set_start_place(std::uint16_t owner, std::uint8_t race, std::uint16_t x, std::uint16_t y,
                            std::uint8_t slot) {
    if (owner == 0 || !start_setup_open || race == 0 || slot > 3) return false;
    if (race > 6 && (engine_ids == nullptr || engine_ids->races.count(race) == 0)) return false;
    start_places.insert_or_assign(owner, StartPlace{x, y, race, slot});
    if (owner != kRemovedOwner) player_stats.entry(owner).lobby_team = std::uint32_t{owner} * 100;
    return true;
}

std::uint8_t World::owner_team(std::uint16_t owner) const {
    if (owner == 0) return 255;
    auto it = party_teams.find(owner);
    if (it != party_teams.end()) return it->second;
    return owner > 255 ? std::uint8_t{255} : static_cast<std::uint8_t>(owner);
}

std::uint8_t World::listed_team(std::uint16_t owner) const {
    if (owner == 0) return 255;
    auto it = party_teams.find(owner);
    return it != party_teams.end() ? it->second : std::uint8_t{0};
}

// ---- bind points and stocks

namespace {

bool append_unique(std::vector<BindPoint>& list, BindPoint point) {
    if (std::find(list.begin(), list.end(), point) != list.end()) return false;
    list.push_back(point);
    return true;
}

}  // namespace

bool World::add_own_bind_point(BindPoint point) {
    return append_unique(bind_points, point);
}

bool World::add_bind_point(std::uint16_t owner, BindPoint point) {
    if (owner == 1) return add_own_bind_point(point);
    return append_unique(markers[owner], point);
}

std::vector<BindPoint> World::owner_bind_points(std::uint16_t owner) const {
    if (owner == 1) return bind_points;
    auto it = markers.find(owner);
    return it == markers.end() ? std::vector<BindPoint>{} : it->second;
}

std::pair<std::uint32_t, bool> World::owner_stock(std::uint16_t owner, std::uint64_t block, std::uint8_t good) const {
    if (block >= 2 || good >= OwnerStock::kGoods) return {0, true};
    auto it = rts.owner_stocks.find(owner);
    if (it == rts.owner_stocks.end()) return {0, false};
    return {it->second.blocks[block][good], false};
}

std::uint32_t World::change_owner_stock(std::uint16_t owner, std::uint64_t block, std::uint8_t good,
                                        std::uint32_t amount, bool add) {
    OwnerStock& stock = stock_entry(owner);
    const bool in_range = block < 2 && good < OwnerStock::kGoods;
    // Nothing is added out of range, so nothing is answered as added.
    if (!in_range) return 0;
    std::uint32_t& counter = stock.blocks[block][good];
    if (add) {
        counter = amount > 0xFFFFFFFFu - counter ? 0xFFFFFFFFu : counter + amount;
        return amount;
    }
    const std::uint32_t taken = std::min(counter, amount);
    counter -= taken;
    return taken;
}

// ---- buildings

bool World::owner_has_building(std::uint16_t owner, std::uint8_t type) const {
    for (const auto& [id, b] : buildings.by_index) {
        if (b.owner == kRemovedOwner || b.owner != owner || b.kind != type) continue;
        auto rec = rts.building_records.find(id);
        if (rec == rts.building_records.end() || (rec->second.flags & 1u) != 0) return true;
    }
    for (const auto& [id, r] : rts.building_records) {
        if (r.owner == owner && r.kind == type && (r.flags & 1u) != 0 && buildings.by_index.count(id) == 0)
            return true;
    }
    return false;
}

std::uint32_t World::count_owner_buildings(std::uint16_t owner, std::uint8_t type, bool finished_only) const {
    std::uint32_t n = 0;
    if (owner == kRemovedOwner) return 0;
    for (const auto& [id, b] : buildings.by_index) {
        if (b.owner != owner || b.kind != type) continue;
        auto rec = rts.building_records.find(id);
        if (rec == rts.building_records.end() ||
            (rec->second.health != 0 && (!finished_only || (rec->second.flags & 1u) != 0)))
            ++n;
    }
    for (const auto& [id, r] : rts.building_records) {
        if (r.owner != owner || r.kind != type || r.health == 0 || buildings.by_index.count(id) != 0) continue;
        if (!finished_only || (r.flags & 1u) != 0) ++n;
    }
    return n;
}

std::pair<bool, std::uint16_t> World::change_building_owner(std::uint16_t x, std::uint16_t y, std::uint16_t owner) {
    std::optional<std::uint16_t> found;
    for (const auto& [id, b] : buildings.by_index) {
        if (b.cell.x == x && b.cell.y == y && b.owner != kRemovedOwner) {
            found = id;
            break;
        }
    }
    if (!found) {
        for (const auto& [id, r] : rts.building_records) {
            if (r.cell.x == x && r.cell.y == y) {
                found = id;
                break;
            }
        }
    }
    if (!found) return {false, 0};
    const std::uint16_t id = *found;
    auto rec = rts.building_records.find(id);
    auto listed = buildings.by_index.find(id);
    if (rec != rts.building_records.end()) {
        if (rec->second.owner == kRemovedOwner || rec->second.health == 0) return {false, id};
    } else if (listed != buildings.by_index.end() && listed->second.owner == kRemovedOwner) {
        return {false, id};
    }
    if (listed != buildings.by_index.end()) listed->second.owner = owner;
    if (rec != rts.building_records.end()) rec->second.owner = owner;
    for (auto& [fid, f] : figures) {
        if (f.building == id && (f.state_flags & figure_flags::kInBuilding) != 0) {
            f.owner = owner;
            return {true, fid};
        }
    }
    return {true, id};
}

bool World::set_building_race(std::uint16_t x, std::uint16_t y, std::uint8_t race) {
    for (auto& [id, r] : rts.building_records) {
        if (r.cell.x == x && r.cell.y == y) {
            r.race = race;
            return true;
        }
    }
    return false;
}

// ---- party items

std::vector<std::pair<std::uint16_t, std::uint16_t>> World::party_items(std::uint16_t party,
                                                                        std::uint8_t category) const {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> out;
    auto it = inventories.find(party);
    if (it == inventories.end()) return out;
    for (const InventoryEntry& e : it->second) {
        if (item_category(e) == category) out.emplace_back(e.number, e.item);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// ---- visual effects

bool World::effect_endpoint_gone(const VisualEffect& effect) const {
    if (effect.stopped) return false;
    auto gone = [this](const EffectTarget& t) {
        const auto* at = std::get_if<effect_target::Figure>(&t);
        if (at == nullptr) return false;
        const FigureRecord* f = figure(at->figure);
        if (f == nullptr || f->removed()) return true;
        return f->dead() && f->job == 105 && f->timed_state.variant != 1;
    };
    return gone(effect.source) || gone(effect.target);
}

std::uint32_t VisualEffects::add(VisualEffect e) {
    ++next;  // wraps from 4294967295 to 0
    records.insert_or_assign(next, std::move(e));
    return next;
}

void VisualEffects::stop(std::uint32_t id, std::uint64_t tick) {
    auto it = records.find(id);
    if (it != records.end() && !it->second.stopped) it->second.stopped = tick;
}

void VisualEffects::stop_slot(std::uint16_t slot, std::uint64_t tick) {
    if (slot == 0) return;
    for (auto& [id, e] : records) {
        if (e.slot == slot && !e.stopped) e.stopped = tick;
    }
}

void VisualEffects::end_at_cell(std::uint16_t kind, std::uint16_t x, std::uint16_t y, std::uint64_t tick) {
    const EffectTarget at = effect_target::AtCell{Cell{x, y}};
    for (auto& [id, e] : records) {
        if (e.kind == kind && !e.stopped && (e.source == at || e.target == at)) e.stopped = tick;
    }
}

VisualEffects VisualEffects::from_saved(const std::vector<std::pair<std::uint32_t, VisualEffect>>& saved,
                                        std::uint32_t next) {
    VisualEffects t;
    for (const auto& [id, e] : saved) t.records.insert_or_assign(id, e);
    t.next = t.records.empty() ? next : std::max(next, t.records.rbegin()->first);
    return t;
}

float VisualEffect::fade(std::optional<std::uint64_t> stopped, double now) {
    if (!stopped) return 1.0f;
    const double left = 1.0 - std::max(now - static_cast<double>(*stopped), 0.0) / 30.0;
    return static_cast<float>(std::clamp(left, 0.0, 1.0));
}

// ---- player statistics

const PlayerStats* PlayerStatsTable::get(std::uint16_t player) const {
    auto it = players.find(player);
    return it == players.end() ? nullptr : &it->second;
}

std::uint32_t PlayerStats::battle_percent() const {
    const std::uint64_t won =
        std::min<std::uint64_t>(defeated_credit + 32768, 281474976710655ull) / 65536 + buildings_destroyed;
    const std::uint64_t total = won + lost_units + buildings_lost;
    return total == 0 ? 0 : static_cast<std::uint32_t>(won * 100 / total);
}

std::uint32_t PlayerStats::score() const {
    constexpr std::uint64_t kMax = 0xFFFFFFFFu;
    // Every product and sum is taken in 64 bits and kept to 32 bits by saturation, the
    // resources' sum too (summing it in 32 bits would wrap a large total to a small one).
    const std::uint64_t defeats =
        defeated_credit > 0xFFFFFFFFFFFFFFFFull - 32768 ? kMax : (defeated_credit + 32768) / 65536;
    std::uint64_t s = std::min(defeats, kMax / 10 + 1) * 10;
    s = std::min(s, kMax);
    s = std::min(s + std::uint64_t{buildings_destroyed} * 50, kMax);
    s = std::min(s + std::uint64_t{created_units} * 5, kMax);
    s = std::min(s + std::uint64_t{buildings_produced} * 20, kMax);
    std::uint64_t resources_sum = 0;
    for (std::uint32_t r : this->resources) resources_sum += r;
    s = std::min(s + std::min(resources_sum, kMax) / 10, kMax);
    return static_cast<std::uint32_t>(s);
}

}  // namespace ks::game
