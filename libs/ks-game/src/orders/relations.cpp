// How figures stand to each other (friends, the scripts' hostility test) and which figures stand
// around a cell. The enemy test itself is `World::figures_hostile` (world_hostile.cpp); the team
// of an owner is `World::team_of`.
#include <algorithm>
#include <tuple>

#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

bool across_teams(const World& w, const FigureRecord& a, const FigureRecord& b) {
    return a.owner != 0 && b.owner != 0 && a.owner != b.owner && w.team_of(a.owner) != w.team_of(b.owner);
}

}  // namespace

bool World::figures_allied(const FigureRecord& a, const FigureRecord& b) const {
    if (across_teams(*this, a, b)) return false;
    if (!battle_rules) return a.owner == b.owner && a.owner != 0;
    return battle_rules->aggression(figure_race(a), figure_race(b)) > 0;
}

bool World::check_hostile(std::uint16_t a, std::uint16_t b) const {
    const FigureRecord* fa = figure(a);
    const FigureRecord* fb = figure(b);
    if (fa == nullptr || fb == nullptr || fa->owner == fb->owner) return false;
    return !figures_allied(*fa, *fb);
}

std::vector<std::uint16_t> World::figures_around(std::uint16_t x, std::uint16_t y,
                                                 std::uint16_t radius) const {
    struct Kept {
        std::uint16_t row, column, id;
    };
    std::vector<Kept> kept;
    const Cell centre{x, y};
    for (const auto& [id, f] : figures) {
        if (f.removed()) continue;
        if (grid::octile_distance(centre, f.cell) > radius) continue;
        kept.push_back(
            {static_cast<std::uint16_t>(f.cell.y / 8), static_cast<std::uint16_t>(f.cell.x / 8), id});
    }
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        return std::tie(a.row, a.column, a.id) < std::tie(b.row, b.column, b.id);
    });
    std::vector<std::uint16_t> out;
    out.reserve(kept.size());
    for (const Kept& k : kept) out.push_back(k.id);
    return out;
}

}  // namespace ks::game
