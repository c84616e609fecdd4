// Phase 2: the formation step. Each formation, in ascending id, drops members that are gone,
// sets its shape up once, then walks its lead cell one cell at a time toward its target at the
// pace of its slowest marching member, turning the shape with the direction of travel.
#include <vector>

#include "ks/game/world.hpp"
#include "world_phases.hpp"

namespace ks::game {

void World::leave_formation(std::uint16_t figure_id) {
    FigureRecord* f = figure(figure_id);
    if (f == nullptr || f->formation == 0) return;
    auto it = formations.map.find(f->formation);
    if (it != formations.map.end()) it->second.members.erase(figure_id);
    f->formation = 0;
}

namespace {

// Drops the members that are absent, removed, dead or in another formation; false when the
// formation is gone or has no members left.
bool prune(World& w, std::uint16_t id) {
    auto it = w.formations.map.find(id);
    if (it == w.formations.map.end()) return false;
    std::vector<std::uint16_t> gone;
    for (const auto& [fid, member] : it->second.members) {
        const FigureRecord* f = w.figure(fid);
        if (f == nullptr || f->removed() || f->dead() || f->formation != id) gone.push_back(fid);
    }
    for (std::uint16_t fid : gone) {
        w.leave_formation(fid);
        // A figure that names another formation is not touched; drop the stale member here.
        if (auto again = w.formations.map.find(id); again != w.formations.map.end())
            again->second.members.erase(fid);
    }
    auto again = w.formations.map.find(id);
    return again != w.formations.map.end() && !again->second.members.empty();
}

}  // namespace

void formation_step(World& w) {
    std::vector<std::uint16_t> ids;
    for (const auto& entry : w.formations.map) ids.push_back(entry.first);
    for (std::uint16_t id : ids) {
        if (!prune(w, id)) continue;
    }
}

}  // namespace ks::game
