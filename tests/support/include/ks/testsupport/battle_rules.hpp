// Battle rules for tests and benchmarks of sight, flight and retreat: races 1 and 2, each of its
// own faction, liking their own kind (aggression 10) and hating each other (-10), with the given
// day and night sight ranges, a hearing range of 3 and an aggro range of 50 %.
#pragma once

#include <cstdint>

#include "ks/game/data/battle_rules.hpp"

namespace ks::testsupport {

inline game::BattleRules two_race_rules(std::uint8_t vis_day = 20, std::uint8_t vis_night = 10) {
    game::BattleRules r;
    for (const std::uint8_t race : {std::uint8_t{1}, std::uint8_t{2}}) {
        game::RaceBattle row;
        row.faction = race;
        row.vis_day = vis_day;
        row.vis_night = vis_night;
        row.hear_range = 3;
        row.aggro_range = 50;
        r.races[race] = row;
    }
    r.relations[{1, 1}] = 10;
    r.relations[{2, 2}] = 10;
    r.relations[{1, 2}] = -10;
    r.relations[{2, 1}] = -10;
    return r;
}

}  // namespace ks::testsupport
