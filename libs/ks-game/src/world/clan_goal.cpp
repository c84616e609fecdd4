// The clan goal builder: turns the AI script's parameters for a clan into the head of its record.
//
// The map's scripts are mod input and are read defensively: a key holds a number only when it
// is a finite number (truncated toward zero, saturated to i32); every area is clamped into the
// map before it is used, so nothing built here lies outside 0..W on either axis.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "ks/game/world/ai_state.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

constexpr std::int32_t kScriptGoalNomadic = 3;
constexpr std::int32_t kScriptGoalAgressive = 4;
constexpr std::uint8_t kClanGroupLimit = 5;
constexpr std::uint8_t kScriptGroupLimit = 255;
constexpr std::uint8_t kClanEnemyDefault = 28;
constexpr std::int32_t kWorkRadiusDefault = 96;
constexpr std::size_t kMaxNoScoutAreas = 10;

std::uint16_t clan_clamp16(std::int64_t v) { return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 65535)); }

// An area with both axes of non-zero extent and not all zero.
bool clan_area_usable(const Area& a) {
    const bool all_zero = a.min.x == 0 && a.min.y == 0 && a.max.x == 0 && a.max.y == 0;
    return !all_zero && a.min.x != a.max.x && a.min.y != a.max.y;
}

// The four quarters of an area, split at its midpoint (halves rounded down).
std::array<Area, 4> clan_quadrants(const Area& a) {
    const auto mid_x = static_cast<std::uint16_t>(a.min.x + static_cast<std::uint16_t>(a.max.x - a.min.x) / 2);
    const auto mid_y = static_cast<std::uint16_t>(a.min.y + static_cast<std::uint16_t>(a.max.y - a.min.y) / 2);
    auto span = [](std::uint16_t x1, std::uint16_t y1, std::uint16_t x2, std::uint16_t y2) {
        return Area{{std::min(x1, x2), std::min(y1, y2)}, {std::max(x1, x2), std::max(y1, y2)}};
    };
    return {span(a.min.x, a.min.y, mid_x, mid_y), span(mid_x, a.min.y, a.max.x, mid_y),
            span(a.min.x, mid_y, mid_x, a.max.y), span(mid_x, mid_y, a.max.x, a.max.y)};
}

Agressive read_agressive(const AiTable* table, bool needs_goal, const AiScript& script, ClanAi& state,
                         std::uint16_t w) {
    Agressive a;
    a.max_crew = 1;
    a.max_scouts = 4;
    a.alarmed_wait = 300;
    a.attack_wait = 12000;
    a.attack_frequency = 3000;
    a.saved_byte = 5;
    a.saved_word = 4;
    state.home = {0, 0};
    state.range = 10;
    if (table == nullptr) return a;
    if (needs_goal && table->int_value("Goal") != kScriptGoalAgressive) return a;
    a.configured = true;

    auto count = [&](std::string_view key, std::uint32_t& field) {
        if (auto v = table->int_value(key); v && *v != 0) field = static_cast<std::uint32_t>(std::max(*v, 0));
    };
    auto ticks = [&](std::string_view key, std::uint32_t& field) {
        auto v = table->int_value(key);
        if (!v) return;
        const std::int64_t t = std::clamp<std::int64_t>(std::int64_t{*v} * 10, std::numeric_limits<std::int32_t>::min(),
                                                        std::numeric_limits<std::int32_t>::max());
        if (t != 0) field = static_cast<std::uint32_t>(std::max<std::int64_t>(t, 0));
    };
    count("MinimalHomePointCrew", a.min_crew);
    count("MaximalHomePointCrew", a.max_crew);
    count("StandbyCrew", a.standby_crew);
    count("ScoutGroupSize", a.scout_size);
    if (auto v = table->int_value("MaximalNumberScoutGroups"); v && *v > 3) a.max_scouts = static_cast<std::uint32_t>(*v);
    ticks("AlarmedWaitTime", a.alarmed_wait);
    ticks("AttackWaitTime", a.attack_wait);
    ticks("AttackFrequency", a.attack_frequency);
    count("AttackGroupSize", a.attack_size);

    // The working radius: a positive number capped at the map; zero, a negative number or a
    // value that is no number gives 1; no key at all gives the default.
    std::int32_t radius = kWorkRadiusDefault;
    if (table->find("Range") != nullptr) {
        const std::int32_t r = table->int_value("Range").value_or(0);
        radius = r > 0 ? std::min<std::int32_t>(r, w) : 1;
    }

    if (auto v = table->int_value("HomePointRange"); v && *v != 0)
        state.range = static_cast<std::uint8_t>(std::clamp(*v, 0, 255));

    Cell home{static_cast<std::uint16_t>(w / 2), static_cast<std::uint16_t>(w / 2)};
    if (const AiTable* h = table->sub_table("HomePoint")) {
        const Cell at{clan_clamp16(h->int_value("x").value_or(0)), clan_clamp16(h->int_value("y").value_or(0))};
        if (at.x != 0 || at.y != 0) home = at;
    }
    home = {std::min(home.x, w), std::min(home.y, w)};
    state.home = home;

    const AiTable* area_table = table->sub_table("AreaRange");
    const std::optional<Area> given = area_table != nullptr ? std::optional<Area>(area_table->area()) : std::nullopt;
    if (given && clan_area_usable(*given) && given->min.x <= w && given->min.y <= w) {
        a.area = {given->min, {std::min(given->max.x, w), std::min(given->max.y, w)}};
    } else {
        auto edge = [&](std::int64_t v) { return std::min(clan_clamp16(v), w); };
        a.area = {{edge(std::int64_t{home.x} - radius), edge(std::int64_t{home.y} - radius)},
                  {edge(std::int64_t{home.x} + radius), edge(std::int64_t{home.y} + radius)}};
    }
    a.quadrants = clan_quadrants(a.area);

    if (const AiTable* list = table->sub_table("NoScoutAreas")) {
        for (const auto& [key, value] : list->entries()) {
            if (a.no_scout.size() == kMaxNoScoutAreas) break;
            const AiTable* entry = value.as_table();
            if (entry == nullptr) continue;
            const Area n = entry->area();
            if (n.min.x == n.max.x || n.min.y == n.max.y) continue;
            const bool holds_home = n.min.x <= home.x && home.x <= n.max.x && n.min.y <= home.y && home.y <= n.max.y;
            if (holds_home || n.max.x > w || n.max.y > w) continue;
            a.no_scout.push_back(n);
        }
    }

    state.enemy = kClanEnemyDefault;
    if (const AiTable* e = table->sub_table("Enemy"))
        if (auto c = e->int_value("Clan"); c && *c >= 1 && *c <= 32) state.enemy = static_cast<std::uint8_t>(*c);

    a.random = script.random;
    a.seed = static_cast<std::uint16_t>(std::clamp(script.random_seed, 0, 65535));
    return a;
}

Area read_nomadic_range(const AiTable* table, std::uint16_t w) {
    Area range{{0, 0}, {w, w}};
    if (table == nullptr || table->int_value("Goal") != kScriptGoalNomadic) return range;
    if (const AiTable* r = table->sub_table("NomadicRange")) {
        const Area given = r->area();
        if (clan_area_usable(given)) range = given;
    }
    return range;
}

}  // namespace

void ClanHead::apply_to(ClanAi& clan) && {
    clan.goal_state = std::move(goal_state);
    clan.groups = std::move(groups);
    clan.configured = configured;
    clan.goal = goal;
    clan.main_group = main_group;
    clan.group_size = group_size;
    clan.join_count = join_count;
}

ClanHead World::build_clan_goal(std::uint8_t clan, ClanAi& state, ClanGoal kind) const {
    ClanHead head;
    head.goal = kind;
    head.groups[0] = ClanGroup{};
    ClanGroup& first = head.groups[0];
    const std::uint16_t w = grid.width();

    // A copy, so that nothing read here can reach back into the world's script.
    std::optional<AiTable> table;
    if (kind == ClanGoal::AgressiveMp) {
        table = ai.script.free_agressive;
    } else if (kind == ClanGoal::DefensiveMp) {
        table = ai.script.free_defensive;
    } else if (auto it = ai.script.clans.find(clan); it != ai.script.clans.end()) {
        table = it->second;
    }
    const AiTable* t = table ? &*table : nullptr;

    switch (kind) {
        case ClanGoal::Idle:
            first.limit = kClanGroupLimit;
            break;
        case ClanGoal::Nomadic:
            head.goal_state = ai_goal::Nomadic{read_nomadic_range(t, w)};
            break;
        case ClanGoal::Agressive:
        case ClanGoal::AgressiveMp:
            head.goal_state = read_agressive(t, kind == ClanGoal::Agressive, ai.script, state, w);
            first.limit = kClanGroupLimit;
            break;
        case ClanGoal::Defensive:
        case ClanGoal::DefensiveMp: {
            ClanAiRecord record{state.home, state.range, state.enemy};
            head.goal_state = Defensive::parse(t, static_cast<std::uint8_t>(kind), record, w);
            state.home = record.home;
            state.range = record.home_range;
            state.enemy = record.enemy_clan;
            first.limit = kClanGroupLimit;
            break;
        }
        case ClanGoal::Script:
            head.goal_state = ScriptGoal{};
            first.limit = kScriptGroupLimit;
            break;
        default:
            break;
    }
    return head;
}

}  // namespace ks::game
