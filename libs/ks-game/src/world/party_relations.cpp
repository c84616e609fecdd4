// Relations between parties, figures and buildings: the three-valued relation code, the side of
// a building, whether enemies are left, and the race flag the minimap reads. Read-only.
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

constexpr std::uint8_t kFriendly = 0;
constexpr std::uint8_t kNeutral = 1;
constexpr std::uint8_t kHostile = 2;

}  // namespace

std::uint8_t World::party_relation(std::uint16_t viewer, std::uint16_t other, std::uint8_t race) const {
    if (other != 0 && other != viewer && team_of(other) != team_of(viewer)) return kHostile;
    if (!battle_rules) return kNeutral;
    const std::int8_t v = battle_rules->aggression(0, race);
    if (v > 0) return kFriendly;
    return v == 0 ? kNeutral : kHostile;
}

std::uint8_t World::relation_to_figure(std::uint16_t viewer, const FigureRecord& f) const {
    return party_relation(viewer, f.owner, figure_race(f));
}

bool World::figure_allied_to_building(std::uint16_t figure_id, std::uint16_t building) const {
    const FigureRecord* f = figure(figure_id);
    if (f == nullptr || f->owner == 0) return false;
    const auto b = rts.building_records.find(building);
    if (b == rts.building_records.end()) return false;
    if (b->second.owner == f->owner) return true;
    if (b->second.owner == 0) return false;
    return team_of(b->second.owner) == team_of(f->owner);
}

bool World::enemy_figure_exists(std::uint16_t party) const {
    const std::uint8_t own = team_of(party);
    for (const auto& [id, f] : figures) {
        const std::uint16_t g = f.owner;
        if (g == 0 || g == party || g == kRemovedOwner || f.dead()) continue;
        if (team_of(g) != own) return true;
    }
    return false;
}

bool World::hostile_neutral_building_exists() const {
    if (!battle_rules) return false;
    for (const auto& [id, b] : rts.building_records)
        if (b.health > 0 && b.owner == 0 && battle_rules->aggression(0, b.race) < 0) return true;
    return false;
}

bool World::figure_race_flag(const FigureRecord& f) const {
    return (spell_tables.race_flags(figure_race(f)) & 0x08) != 0;
}

std::uint64_t World::builders_at(std::uint16_t building) const {
    std::uint64_t n = 0;
    for (const auto& [id, f] : figures)
        if ((f.job == 17 || f.job == 18) && f.building == building) ++n;
    return n;
}

}  // namespace ks::game
