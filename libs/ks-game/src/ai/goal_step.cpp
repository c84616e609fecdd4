// The clan goal step (phase 0 of the world step): the two requests a loaded save leaves behind,
// and every `ai_period` ticks the periodic pass: figures join and leave their clans, then every
// clan carries out its goal group by group.
#include <algorithm>
#include <cstdint>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "ks/game/ai/goals.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

constexpr std::uint32_t kNotAdoptable = figure_flags::kInactive | figure_flags::kDead | figure_flags::kInBuilding;
constexpr std::uint32_t kAdoptWide = 0x10000;     // creature of faction 18 counts as well
constexpr std::uint32_t kAdoptBarred = 0x1000000; // never adopted into clan 0
constexpr std::uint8_t kIdleGroupKind = 7;
constexpr std::uint8_t kScriptGroupKind = 2;

std::uint8_t group_fill_state(const ClanGroup& g) {
    if (g.limit < g.members.size()) return 2;
    if (g.members.size() < g.limit) return 3;
    return 0;
}

std::size_t main_count(const ClanAi& clan) {
    auto it = clan.groups.find(clan.main_group);
    return it == clan.groups.end() ? 0 : it->second.members.size();
}

bool adoptable(const World& w, const FigureRecord& f) {
    if (f.owner != 0 || (f.state_flags & kNotAdoptable) != 0 || f.npc != 0) return false;
    if (f.clan >= 1 && f.clan <= 27) return true;
    if (f.clan != 0 || (f.state_flags & kAdoptBarred) != 0 || !w.battle_rules) return false;
    const auto row = w.battle_rules->race(f.race);
    if (!row) return false;
    if (row->faction == 4) return true;
    return (f.state_flags & kAdoptWide) != 0 && row->faction == 18;
}

void rebuild_membership(World& w) {
    w.ai.rebuild = false;
    std::vector<std::tuple<std::uint16_t, std::uint8_t, std::uint16_t, std::uint8_t>> found;
    for (const auto& [id, f] : w.figures) {
        if (f.removed() || (f.state_flags & kNotAdoptable) != 0 || f.clan < 1 || f.clan > 27) continue;
        found.emplace_back(id, f.clan, f.leader_link, f.race);
    }
    for (const auto& [id, clan, leader, race] : found) {
        if (w.ai.pending_clans.contains(clan)) {
            goals::adopt_figure(w, id, clan, race);
            continue;
        }
        auto it = w.ai.clans.find(clan);
        if (it == w.ai.clans.end()) continue;
        ClanAi& record = it->second;
        record.members.insert(id);
        w.ai.figure_clans.insert_or_assign(id, clan);
        for (auto& [key, group] : record.groups) {
            if (group.leader == leader) {
                w.join_group(record, key, id);
                break;
            }
        }
    }
    w.ai.settled.clear();
    for (const auto& [id, f] : w.figures)
        if (!f.removed()) w.ai.settled.insert(id);
}

void membership_pass(World& w) {
    std::vector<std::pair<std::uint16_t, std::uint8_t>> leaving;
    std::vector<std::tuple<std::uint16_t, std::uint8_t, std::uint8_t>> adopting;
    for (const auto& [id, f] : w.figures) {
        if (f.removed()) continue;
        const bool settled = w.ai.settled.contains(id);
        auto indexed = w.ai.figure_clans.find(id);
        bool can = adoptable(w, f);
        if (settled && indexed == w.ai.figure_clans.end()) can = false;
        if (indexed != w.ai.figure_clans.end()) {
            const std::uint8_t c = indexed->second;
            if ((can && c == f.clan) || f.hidden() || f.dead()) continue;
            leaving.emplace_back(id, c);
            if (can && !settled) adopting.emplace_back(id, f.clan, f.race);
        } else if (can) {
            adopting.emplace_back(id, f.clan, f.race);
        }
    }
    for (const auto& [id, c] : leaving) {
        w.ai.figure_clans.erase(id);
        auto it = w.ai.clans.find(c);
        if (it == w.ai.clans.end()) continue;
        it->second.members.erase(id);
        for (auto& [key, group] : it->second.groups) group.members.erase(id);
    }
    for (const auto& [id, clan, race] : adopting) goals::adopt_figure(w, id, clan, race);
}

void goal_setup(World& w, ClanAi& clan) {
    switch (clan.goal) {
        case ClanGoal::Idle:
        case ClanGoal::Nomadic: {
            auto main = clan.groups.find(clan.main_group);
            if (main == clan.groups.end()) return;
            for (std::uint16_t id : main->second.members) {
                const FigureRecord* f = w.figure(id);
                if (!goals::active(f)) continue;
                std::uint8_t size = 0;
                if (w.battle_rules)
                    if (auto row = w.battle_rules->race(f->race)) size = row->group_size_max;
                clan.group_size = size;
                main->second.limit = size;
                return;
            }
            return;
        }
        case ClanGoal::Agressive:
        case ClanGoal::AgressiveMp:
            goals::set_group_activity(w, clan, clan.main_group, ai_activity::Idle{});
            return;
        case ClanGoal::Defensive:
        case ClanGoal::DefensiveMp:
            goals::set_group_activity(w, clan, clan.main_group, ai_activity::Idle{});
            goals::staff_posts_first(w, clan);
            return;
        default:
            return;
    }
}

void idle_goal(World& w, ClanAi& clan) {
    const std::uint8_t s = std::max<std::uint8_t>(clan.group_size, 1);
    while (main_count(clan) > 0) {
        const std::uint8_t key = clan.new_group(ai_activity::Idle{}, kIdleGroupKind, s);
        const std::size_t before = main_count(clan);
        goals::fill_group(w, clan, key, s);
        if (main_count(clan) >= before) break;
    }
    const std::size_t groups = clan.groups.size();
    for (std::size_t k = 0; k < groups && k < 256; ++k) {
        const auto key = static_cast<std::uint8_t>(k);
        if (key == clan.main_group) continue;
        auto it = clan.groups.find(key);
        if (it != clan.groups.end() && it->second.members.empty()) goals::dissolve_group(w, clan, key);
    }
}

void nomadic_goal(World& w, ClanAi& clan) {
    const std::uint8_t s = std::max<std::uint8_t>(clan.group_size, 1);
    if (clan.groups.size() == 1 && clan.groups.contains(clan.main_group)) {
        if (main_count(clan) == 0) return;
        const std::uint8_t key = clan.new_group(ai_activity::Stroll{}, kIdleGroupKind, s);
        clan_ai::fill_stroll_group(w, clan, key, s);
        return;
    }
    std::vector<std::uint8_t> keys;
    for (const auto& [key, group] : clan.groups)
        if (key != clan.main_group) keys.push_back(key);
    for (std::uint8_t key : keys) {
        auto it = clan.groups.find(key);
        if (it == clan.groups.end() || it->second.status != 2) continue;
        while (true) {
            auto g = clan.groups.find(key);
            if (g == clan.groups.end() || g->second.members.size() <= s) break;
            const std::uint16_t m = *g->second.members.begin();
            if (!w.move_to_group(clan, m, key, clan.main_group)) {
                if (auto again = clan.groups.find(key); again != clan.groups.end()) again->second.members.erase(m);
            }
        }
    }
    for (std::uint8_t key : keys) {
        auto it = clan.groups.find(key);
        if (it == clan.groups.end() || it->second.status != 3) continue;
        auto main = clan.groups.find(clan.main_group);
        if (main == clan.groups.end()) break;
        const std::set<std::uint16_t> pool = main->second.members;
        for (std::uint16_t m : pool) {
            auto g = clan.groups.find(key);
            if (g == clan.groups.end() || g->second.members.size() > s) break;
            const FigureRecord* f = w.figure(m);
            if (f == nullptr) continue;
            const std::int64_t dx = std::int64_t{f->cell.x} - g->second.leader_cell.x;
            const std::int64_t dy = std::int64_t{f->cell.y} - g->second.leader_cell.y;
            const std::int32_t speed = f->stat(StatKind::WalkSpeed).effective();
            const bool near = dx * dx + dy * dy <= 9;
            if (near || std::abs(speed - std::int32_t{g->second.leader_speed}) <= 9)
                w.move_to_group(clan, m, clan.main_group, key);
        }
    }
    while (main_count(clan) >= 2) {
        const std::size_t before = main_count(clan);
        const std::uint8_t key = clan.new_group(ai_activity::Stroll{}, kIdleGroupKind, s);
        clan_ai::fill_stroll_group(w, clan, key, s);
        if (main_count(clan) >= before) break;
    }
}

void step_all_groups(World& w, const goals::StepParams& params, ClanAi& clan) {
    std::vector<std::uint8_t> keys;
    for (const auto& [key, group] : clan.groups) keys.push_back(key);
    for (std::uint8_t key : keys) {
        if (!clan.groups.contains(key)) continue;
        const std::uint8_t code = goals::step_group(w, params, clan, key);
        if (auto it = clan.groups.find(key); it != clan.groups.end()) it->second.status = code;
    }
}

void status_sweep(World& w, ClanAi& clan) {
    for (std::size_t k = 0; k <= clan.groups.size() && k < 256; ++k) {
        const auto key = static_cast<std::uint8_t>(k);
        if (key == clan.main_group) continue;
        auto it = clan.groups.find(key);
        if (it == clan.groups.end()) continue;
        if (it->second.status == goals::kDone) {
            goals::dissolve_group(w, clan, key);
        } else {
            it->second.status = group_fill_state(it->second);
        }
    }
}

void script_step(World& w, const goals::StepParams& params, ClanAi& clan) {
    ScriptGoal* script = std::get_if<ScriptGoal>(&clan.goal_state);
    if (script == nullptr) {
        clan.goal_state = ai_goal::Plain{};
        return;
    }
    if (script->pending) {
        if (script->queue.empty()) return;
        const ClanAttackRequest request = script->queue.front();
        script->queue.erase(script->queue.begin());
        script->pending = false;
        const auto size = static_cast<std::uint8_t>(std::min<std::uint16_t>(request.number, 255));
        const std::uint8_t key = clan.new_group(ai_activity::Goto{request.target}, kScriptGroupKind, size);
        goals::fill_group(w, clan, key, size);
        goals::set_group_activity(w, clan, key, ai_activity::Goto{request.target});
        step_all_groups(w, params, clan);
        return;
    }
    std::vector<std::uint8_t> keys;
    for (const auto& [key, group] : clan.groups) keys.push_back(key);
    for (std::uint8_t key : keys) {
        if (!clan.groups.contains(key)) continue;
        goals::set_group_activity(w, clan, key, ai_activity::NoActivity{});
        const std::uint8_t code = goals::step_group(w, params, clan, key);
        if (auto it = clan.groups.find(key); it != clan.groups.end()) it->second.status = code;
    }
}

void step_clan(World& w, std::uint8_t number, ClanAi& clan) {
    if (clan.race != 0) {
        for (auto it = clan.members.begin(); it != clan.members.end();) {
            if (!goals::active(w.figure(*it))) {
                w.ai.figure_clans.erase(*it);
                it = clan.members.erase(it);
            } else {
                ++it;
            }
        }
    }
    goals::StepParams params;
    if (const Agressive* a = std::get_if<Agressive>(&clan.goal_state)) params.no_scout = a->no_scout;
    params.home = clan.home;
    params.range = clan.range;
    params.spare = clan.spare;
    params.clan = number;
    params.enemy = clan.enemy;

    switch (clan.goal) {
        case ClanGoal::None:
            return;
        case ClanGoal::Script:
            script_step(w, params, clan);
            return;
        default:
            break;
    }
    if (!clan.configured) {
        goal_setup(w, clan);
        clan.configured = true;
    }
    switch (clan.goal) {
        case ClanGoal::Idle:
            idle_goal(w, clan);
            break;
        case ClanGoal::Nomadic:
            nomadic_goal(w, clan);
            break;
        case ClanGoal::Agressive:
        case ClanGoal::AgressiveMp:
            goals::agressive_step(w, number, clan);
            break;
        case ClanGoal::Defensive:
        case ClanGoal::DefensiveMp:
            goals::defensive_step(w, number, clan);
            break;
        default:
            break;
    }
    step_all_groups(w, params, clan);
    status_sweep(w, clan);
}

}  // namespace

void World::step_clan_goals() {
    if (ai.enabled != 1 || !battle_rules) return;
    if (ai.rebuild) rebuild_membership(*this);
    if (ai.drop_clan_zero) {
        std::erase_if(ai.pending_clans, [](const auto& entry) { return entry.second == 0; });
        ai.drop_clan_zero = false;
    }
    const std::uint64_t period = std::max<std::uint64_t>(tuning.ai_period, 1);
    if (tick < 2 || tick % period != 1) return;

    membership_pass(*this);

    std::vector<std::uint8_t> numbers;
    for (const auto& [number, clan] : ai.clans) numbers.push_back(number);
    for (std::uint8_t number : numbers) {
        auto node = ai.clans.extract(number);
        if (node.empty()) continue;
        ClanAi clan = std::move(node.mapped());
        step_clan(*this, number, clan);
        ai.clans.insert_or_assign(number, std::move(clan));
    }
    ai.pending_request.reset();
}

}  // namespace ks::game
