// Battle rules read from the game data by column name: race rows (table 2022) and faction
// relations (table 2023). Missing columns take their defaults; rows without a key are skipped.
#include "ks/game/data/battle_rules.hpp"

#include "ks/game/data/game_data.hpp"

namespace ks::game {

BattleRules BattleRules::from_game_data(const GameData& data) {
    BattleRules rules;
    if (const GameTable* races = data.table(2022)) {
        for (const GameRow& row : races->rows) {
            const auto id = row.get_u8("CreoID");
            if (!id) continue;
            RaceBattle r;
            r.faction = row.get_u16("Faction").value_or(0);
            r.vis_day = row.get_u8("DayVisRange").value_or(0);
            r.vis_night = row.get_u8("NightVisRange").value_or(0);
            r.hear_range = row.get_u8("HearRange").value_or(0);
            r.aggro_range = row.get_u8("AggressionRange").value_or(0);
            r.aggression_adaptation = row.get_u8("AggressionAdaptation").value_or(0);
            r.group_size_max = row.get_u8("GroupSizeMax").value_or(0);
            r.group_chance = row.get_u8("GroupChance").value_or(0);
            r.flee = row.get_u16("Flee").value_or(0);
            r.ai_flags = row.get_u16("AIFlags").value_or(0);
            r.retreat_on_damage = row.get_u16("RetreatOnDamage").value_or(0);
            r.retreat_follow = row.get_u16("RetreatFollow").value_or(0);
            r.fight_speed = row.get_u8("FightSpeed").value_or(0);
            r.blunt = row.get_u8("SensitivityVSBlunt").value_or(100);
            r.slash = row.get_u8("SensitivityVSSlash").value_or(100);
            rules.races.insert_or_assign(*id, r);
        }
    }
    if (const GameTable* relations = data.table(2023)) {
        for (const GameRow& row : relations->rows) {
            const auto source = row.get_u8("FactionSource");
            const auto target = row.get_u8("FactionTarget");
            const auto value = row.get_u8("AggressionValue");
            if (!source || !target || !value) continue;
            rules.relations.insert_or_assign(std::pair<std::uint16_t, std::uint16_t>{*source, *target},
                                             static_cast<std::int8_t>(*value));
        }
    }
    return rules;
}

std::optional<RaceBattle> BattleRules::race(std::uint8_t race) const {
    auto it = races.find(race);
    if (it == races.end()) return std::nullopt;
    return it->second;
}

std::int8_t BattleRules::aggression(std::uint8_t a, std::uint8_t b) const {
    auto ra = races.find(a);
    auto rb = races.find(b);
    if (ra == races.end() || rb == races.end()) return 0;
    auto it = relations.find({ra->second.faction, rb->second.faction});
    return it == relations.end() ? std::int8_t{0} : it->second;
}

std::pair<std::uint8_t, std::uint8_t> BattleRules::sensitivities(std::uint8_t race) const {
    auto it = races.find(race);
    if (it == races.end()) return {100, 100};
    return {it->second.blunt, it->second.slash};
}

std::uint32_t BattleRules::sensitivity(std::uint8_t race, std::uint16_t weight) const {
    auto it = races.find(race);
    if (it == races.end()) return 0;
    const std::uint32_t w = weight > 256 ? 256u : weight;
    return ((256 - w) * it->second.slash + w * it->second.blunt) >> 8;
}

}  // namespace ks::game
