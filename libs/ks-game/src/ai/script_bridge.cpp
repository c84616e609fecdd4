// The script side of the clan goal engine: installing a map's AI configuration, "CGdsAiChangeGoal"
// and "CGdsClanAttack", and the clan number of a spawned figure. They run between world steps.
#include <cstdint>
#include <utility>
#include <vector>

#include "ks/game/ai/goals.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace goals {

namespace {

// Takes the configuration fields of a freshly built goal state into the kept one of the same
// kind; the progress of the kept state stays.
void refresh_goal_state(GoalState& kept, GoalState fresh) {
    if (auto* k = std::get_if<ai_goal::Nomadic>(&kept)) {
        if (auto* f = std::get_if<ai_goal::Nomadic>(&fresh)) k->range = f->range;
    } else if (auto* a = std::get_if<Agressive>(&kept)) {
        if (auto* f = std::get_if<Agressive>(&fresh)) {
            a->no_scout = std::move(f->no_scout);
            a->area = f->area;
            a->min_crew = f->min_crew;
            a->max_crew = f->max_crew;
            a->standby_crew = f->standby_crew;
            a->scout_size = f->scout_size;
            a->max_scouts = f->max_scouts;
            a->alarmed_wait = f->alarmed_wait;
            a->attack_wait = f->attack_wait;
            a->attack_frequency = f->attack_frequency;
            a->attack_size = f->attack_size;
            a->random = f->random;
            a->seed = f->seed;
            a->configured = f->configured;
        }
    } else if (auto* d = std::get_if<Defensive>(&kept)) {
        if (auto* f = std::get_if<Defensive>(&fresh)) {
            d->posts = std::move(f->posts);
            d->range = f->range;
            d->min_crew = f->min_crew;
            d->alarmed_wait = f->alarmed_wait;
            d->update_wait = f->update_wait;
            d->first_attack_wait = f->first_attack_wait;
            d->attack_size = f->attack_size;
            d->attack_frequency = f->attack_frequency;
            d->configured = f->configured;
        }
    }
}

}  // namespace

void install_script(World& world, AiScript script) {
    world.ai.script = std::move(script);
    std::vector<std::uint8_t> numbers;
    for (const auto& [n, clan] : world.ai.clans) numbers.push_back(n);
    for (std::uint8_t n : numbers) {
        auto node = world.ai.clans.extract(n);
        if (node.empty()) continue;
        ClanAi record = std::move(node.mapped());
        ClanHead head = world.build_clan_goal(n, record, record.goal);
        refresh_goal_state(record.goal_state, std::move(head.goal_state));
        const Agressive* a = std::get_if<Agressive>(&record.goal_state);
        const bool world_rng = a != nullptr && a->random != 0;
        for (auto& [key, group] : record.groups)
            if (auto* scout = std::get_if<ai_activity::Scout>(&group.activity)) scout->state.world_rng = world_rng;
        world.ai.clans.insert_or_assign(n, std::move(record));
    }
}

void set_clan_goal(World& world, std::uint8_t clan, std::uint32_t number) {
    const std::optional<ClanGoal> goal = clan_goal_from_script(number);
    if (clan >= 28 || !goal || !world.ai.clans.contains(clan)) return;
    auto node = world.ai.clans.extract(clan);
    ClanAi record = std::move(node.mapped());
    for (std::uint16_t id : record.members)
        if (FigureRecord* f = world.figure(id)) f->activity = 0;
    record.home = Cell{};
    record.range = 10;
    record.enemy = 0;
    ClanHead head = world.build_clan_goal(clan, record, *goal);
    std::move(head).apply_to(record);
    for (std::uint16_t id : std::set<std::uint16_t>(record.members))
        if (active(world.figure(id))) world.join_group(record, record.main_group, id);
    world.ai.clans.insert_or_assign(clan, std::move(record));
}

bool queue_script_order(World& world, std::uint16_t number, std::uint8_t clan, std::uint16_t x, std::uint16_t y,
                        std::uint8_t run) {
    const std::uint16_t size = world.grid.width();
    if (x > size || y > size || clan > 27) return false;
    auto it = world.ai.clans.find(clan);
    if (it == world.ai.clans.end()) return false;
    ScriptGoal* script = std::get_if<ScriptGoal>(&it->second.goal_state);
    if (script == nullptr) return false;
    script->queue.push_back(ClanAttackRequest{number, Cell{x, y}, run != 0});
    script->pending = true;
    return true;
}

}  // namespace goals

std::pair<bool, std::uint8_t> World::assign_ai_clan(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return {false, 0};
    if (f->owner != 0) {
        f->clan = 28;
        return {true, 28};
    }
    std::uint8_t k = 0;
    for (const auto& [n, clan] : ai.clans) {
        if (n >= 1 && n <= 27 && clan.race == f->race) {
            k = n;
            break;
        }
    }
    for (std::uint8_t n = 1; k == 0 && n <= 26; ++n)
        if (!ai.clans.contains(n)) k = n;
    if (k == 0) k = ai.clans.contains(27) ? 1 : 27;
    f->clan = k;
    return {true, k};
}

}  // namespace ks::game
