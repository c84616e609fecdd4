// The figure table's own queries: free ids, the search by script id, an owner's leader and
// race, the figures fingerprint, the colour team and the owner stock accessors.
//
// Every query walks the table in ascending id (or probes ids from 1 upward) and skips removed
// records, so peers answer alike.
#include <algorithm>

#include "ks/game/world/world.hpp"

namespace ks::game {

std::pair<bool, std::uint16_t> World::free_figure_id() const {
    for (std::uint16_t id = 1; id <= kMaxFigureId; ++id) {
        const FigureRecord* f = figures.get(id);
        if (f == nullptr || f->removed()) return {true, id};
    }
    return {false, std::uint16_t{kMaxFigureId + 1}};
}

std::optional<std::uint16_t> World::find_figure_by_npc_id(std::uint32_t npc) const {
    if (npc == 0) return std::nullopt;
    for (const auto& [id, f] : figures) {
        if (!f.removed() && f.npc == npc) return id;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> World::owner_leader(std::uint16_t owner) const {
    if (owner != kRemovedOwner) {
        for (const auto& [id, f] : figures) {
            if (f.owner == owner && f.kind == 10) return id;
        }
    }
    if (owner == 0 || owner == kRemovedOwner) return std::nullopt;
    for (const auto& [id, f] : figures) {
        if (f.owner == owner && f.unit == 0 && f.race == 0 && f.kind != 9) return id;
    }
    return std::nullopt;
}

std::optional<std::uint8_t> World::owner_race(std::uint16_t owner) const {
    if (auto leader = owner_leader(owner)) {
        const FigureRecord* f = figure(*leader);
        if (f->owner == owner && f->race != 0) return f->race;
    }
    for (const auto& [id, f] : figures) {
        if (f.owner == owner && !f.removed() && f.race != 0) return f.race;
    }
    return std::nullopt;
}

namespace {

struct Fnv1a {
    std::uint64_t h = 0xcbf29ce484222325ull;
    void put(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 0x100000001b3ull;
        }
    }
};

}  // namespace

std::uint64_t World::figures_fingerprint() const {
    Fnv1a fnv;
    fnv.put(tick);
    for (const auto& [id, f] : figures) {
        if (f.removed()) continue;
        fnv.put(id);
        fnv.put(f.cell.x);
        fnv.put(f.cell.y);
        fnv.put(f.owner);
        fnv.put(f.job);
        fnv.put(f.state_flags);
    }
    return fnv.h;
}

std::uint8_t World::party_team(std::uint16_t owner) const {
    if (owner == 0 || owner > 199) return 0;
    auto it = party_teams.find(owner);
    if (it == party_teams.end() || it->second >= 4) return 0;
    return it->second;
}

OwnerStock World::stock_of(std::uint16_t owner) const {
    auto it = rts.owner_stocks.find(owner);
    return it == rts.owner_stocks.end() ? OwnerStock{} : it->second;
}

void World::forget_figure(std::uint16_t id) {
    figure_lists.erase(id);
    figure_spells.erase(id);
    recast_stamps.erase(id);
    corpse_items.erase(id);
    loot_links.erase(id);
    rts.workers.erase(id);
    std::erase(path_queue, id);
    attack_memory.erase(id);
    chase_set.erase(id);
    attack_map.erase(id);
}

}  // namespace ks::game
