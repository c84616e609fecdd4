// Who is whose enemy: the economy's test on the battle rules, and the figure test of spells and
// figures that adds teams. Both take each figure's effective race (a live master's while the
// figure is not served).
#include "ks/game/world/world.hpp"

namespace ks::game {

bool BattleRules::hostile(const FigureRecord& a, const FigureRecord& b, const World& world) const {
    if (a.owner != 0 && b.owner != 0 && a.owner != b.owner) return true;
    return aggression(world.figure_race(a), world.figure_race(b)) < 0;
}

bool World::figures_hostile(const FigureRecord& a, const FigureRecord& b) const {
    if (!battle_rules) return a.owner != b.owner;
    if (a.owner != 0 && b.owner != 0 && a.owner != b.owner && team_of(a.owner) != team_of(b.owner))
        return true;
    return battle_rules->aggression(figure_race(a), figure_race(b)) < 0;
}

}  // namespace ks::game
