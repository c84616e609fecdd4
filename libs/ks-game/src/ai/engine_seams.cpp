// The world step's entries into the clan goal engine and the fight decisions: the base engine
// object runs them, so a world stepped without other engines has its clans and fights.
#include <vector>

#include "ks/game/ai/goals.hpp"
#include "ks/game/figures/figure_jobs.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

void WorldEngines::step_clan_goals(World& world) { world.step_clan_goals(); }

std::pair<std::uint16_t, std::uint8_t> WorldEngines::choose_target(World& world, std::uint16_t figure) {
    bool threat = false;
    std::vector<std::uint16_t> seen;
    return world.choose_target(figure, false, 0, threat, seen);
}

std::vector<std::uint16_t> WorldEngines::target_candidates(World& world, std::uint16_t figure) {
    bool threat = false;
    std::vector<std::uint16_t> seen;
    (void)world.choose_target(figure, false, 0, threat, seen);
    return seen;
}

bool WorldEngines::ai_cast_at(World& world, std::uint16_t caster, std::uint16_t target) {
    return world.ai_cast_at(caster, target);
}

std::uint8_t WorldEngines::combat_reaction(World& world, std::uint16_t figure) {
    return static_cast<std::uint8_t>(world.fight_step(figure).first);
}

bool WorldEngines::try_flee(World& world, std::uint16_t figure) { return world.try_retreat(figure); }

void WorldEngines::approach_target(World& world, std::uint16_t figure) {
    FigureRecord* f = world.figure(figure);
    if (f == nullptr || f->job_target.kind != 1) return;
    const FigureRecord* t = world.figure(f->job_target.index);
    if (t == nullptr) return;
    const Cell at = t->cell;
    world.send_figure_to(figure, f->job_target.index, at.x, at.y);
    if (FigureRecord* g = world.figure(figure); g != nullptr && figure::can_shoot(*g)) {
        g->ranged_band = figure::band_bytes(g->ranged_reach);
        g->stance = figure::kStanceBand;
    }
}

void WorldEngines::drop_target(World& world, std::uint16_t figure) {
    FigureRecord* f = world.figure(figure);
    if (f == nullptr || f->job_target.kind != 1) return;
    for (AggroEntry& e : f->aggro)
        if (e.figure == f->job_target.index) e = AggroEntry{};
}

void WorldEngines::choose_new_target(World& world, std::uint16_t figure) { world.caster_fight_step(figure); }

}  // namespace ks::game
