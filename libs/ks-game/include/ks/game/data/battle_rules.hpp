// BattleRules: how races fight and whom they attack, from game-data tables 2022 and 2023.
//
// One `RaceBattle` row per race and an aggression value for every pair of factions (negative
// means hostile). Built once when the playable world is made; the world keeps it as its optional
// `battle_rules` member. A world without rules treats every pair of different parties as enemies.
//
// A plain value; read from any thread once built.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "ks/game/world/text_form.hpp"

namespace ks::game {

class GameData;
class World;
struct FigureRecord;

struct RaceBattle {
    std::uint16_t faction = 0;
    std::uint8_t vis_day = 0;
    std::uint8_t vis_night = 0;
    std::uint8_t hear_range = 0;
    std::uint8_t aggro_range = 0;
    std::uint8_t aggression_adaptation = 0;
    std::uint8_t group_size_max = 0;
    std::uint8_t group_chance = 0;
    std::uint16_t flee = 0;
    std::uint16_t ai_flags = 0;
    std::uint16_t retreat_on_damage = 0;
    std::uint16_t retreat_follow = 0;
    std::uint8_t fight_speed = 0;
    std::uint8_t blunt = 100;
    std::uint8_t slash = 100;

    static constexpr std::string_view kTextName = "RaceBattle";
    template <class V>
    void fields(V& v) const {
        v("faction", faction);
        v("vis_day", vis_day);
        v("vis_night", vis_night);
        v("hear_range", hear_range);
        v("aggro_range", aggro_range);
        v("aggression_adaptation", aggression_adaptation);
        v("group_size_max", group_size_max);
        v("group_chance", group_chance);
        v("flee", flee);
        v("ai_flags", ai_flags);
        v("retreat_on_damage", retreat_on_damage);
        v("retreat_follow", retreat_follow);
        v("fight_speed", fight_speed);
        v("blunt", blunt);
        v("slash", slash);
    }
    friend bool operator==(const RaceBattle&, const RaceBattle&) = default;
};

struct BattleRules {
    std::map<std::uint8_t, RaceBattle> races;
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::int8_t> relations;

    // Table 2022 rows keyed by "CreoID" (rows without it are skipped, a later row replaces an
    // earlier one); table 2023 rows with "FactionSource", "FactionTarget" and "AggressionValue"
    // (the value as a signed byte). A missing table adds nothing.
    static BattleRules from_game_data(const GameData& data);

    std::optional<RaceBattle> race(std::uint8_t race) const;
    // The relation from a's faction toward b's; 0 when a row or the pair is missing.
    std::int8_t aggression(std::uint8_t a, std::uint8_t b) const;
    // The race's sight range in cells at the tick: its night and day ranges blended by the
    // daylight weight of the tick (world::daylight); 0 without a row.
    std::uint8_t sight_range_at(std::uint8_t race, std::uint64_t tick) const;
    // (blunt, slash); (100, 100) without a row.
    std::pair<std::uint8_t, std::uint8_t> sensitivities(std::uint8_t race) const;
    // ((256 - w) * slash + w * blunt) >> 8 with w the weight capped at 256; 0 without a row.
    std::uint32_t sensitivity(std::uint8_t race, std::uint16_t weight) const;
    // The economy's enemy test: true when both parties are non-zero and differ; otherwise when
    // the relation between the factions of the figures' effective races (`World::figure_race`)
    // is negative (false when either race has no row). Defined with the world's queries.
    bool hostile(const FigureRecord& a, const FigureRecord& b, const World& world) const;

    KS_RECORD(BattleRules, races, relations)
    friend bool operator==(const BattleRules&, const BattleRules&) = default;
};

}  // namespace ks::game
