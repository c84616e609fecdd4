// Clan group operations of the goal engine: making groups, moving figures between them,
// drawing attack groups from the home group, and the avatar's chase test.
//
// Figures are looked up afresh by id at each use; every walk goes in ascending id or in the
// fixed sort order below, so lockstep peers make the same groups.
#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include "ks/game/ai/goals.hpp"
#include "ks/game/world/ai_state.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

constexpr std::uint8_t kAttackGroupKind = 8;
constexpr std::uint8_t kAvatarKind = 10;
constexpr std::uint8_t kJobTargetFigure = 1;

// A figure that takes part in the world: present, not removed, not hidden and not dead.
bool group_figure_active(const FigureRecord* f) { return f != nullptr && !f->removed() && !f->hidden() && !f->dead(); }

}  // namespace

std::uint8_t ClanAi::new_group(GroupActivity activity, std::uint8_t kind, std::uint8_t limit) {
    std::uint8_t key = 255;
    for (std::uint16_t k = 0; k < 255; ++k) {
        if (k != main_group && !groups.contains(static_cast<std::uint8_t>(k))) {
            key = static_cast<std::uint8_t>(k);
            break;
        }
    }
    ClanGroup group;
    group.activity = std::move(activity);
    group.kind = kind;
    group.limit = limit;
    groups.insert_or_assign(key, std::move(group));
    return key;
}

bool World::join_group(ClanAi& clan, std::uint8_t key, std::uint16_t figure) {
    clan.join_count = static_cast<std::uint8_t>(clan.join_count + 1);
    auto it = clan.groups.find(key);
    if (it == clan.groups.end()) return false;
    ClanGroup& group = it->second;
    // The home pool (kind 0) and unlimited groups take anyone; a limited group still takes one
    // more at exactly its limit.
    if (group.kind != 0 && group.limit != 0 && group.members.size() > group.limit) return false;
    group.members.insert(figure);

    FigureRecord* f = figures.get(figure);
    if (f == nullptr) return true;
    if (f->unit != 0 && group.leader == 0) {
        group.leader = figure;
        group.leader_cell = f->cell;
        group.leader_speed = f->stat(StatKind::WalkSpeed).effective();
    }
    f->activity = activity_code(group.activity);
    if (group.leader != 0 && group_figure_active(figures.get(group.leader))) {
        // Looked up again: the leader may be this figure.
        figures.get(figure)->leader_link = group.leader;
    }
    return true;
}

bool World::move_to_group(ClanAi& clan, std::uint16_t figure, std::uint8_t from, std::uint8_t to) {
    if (!group_figure_active(figures.get(figure))) return false;
    if (!join_group(clan, to, figure)) return false;
    if (auto it = clan.groups.find(from); it != clan.groups.end() && from != to) it->second.members.erase(figure);
    FigureRecord* f = figures.get(figure);
    f->master = 0;
    f->state_flags &= ~figure_flags::kServed;
    return true;
}

void World::draw_from_home(ClanAi& clan, std::uint8_t group, std::uint8_t count) {
    auto home = clan.groups.find(clan.main_group);
    if (home == clan.groups.end()) return;
    // (current Stamina, id, x, y): the most tired figures go first.
    std::vector<std::tuple<std::int32_t, std::uint16_t, std::uint16_t, std::uint16_t>> candidates;
    for (std::uint16_t id : home->second.members) {
        const FigureRecord* f = figures.get(id);
        if (f == nullptr) continue;
        const FigureStat& stamina = f->stat(StatKind::Stamina);
        candidates.emplace_back(std::int32_t{stamina.effective()} - stamina.spent, id, f->cell.x, f->cell.y);
    }
    if (candidates.size() > 1) {
        std::sort(candidates.begin(), candidates.end());
        const auto& first = candidates.front();
        const std::uint16_t sector = grid.sector(std::get<2>(first), std::get<3>(first));
        std::erase_if(candidates, [&](const auto& c) { return grid.sector(std::get<2>(c), std::get<3>(c)) != sector; });
    }
    std::uint32_t moved = 0;
    for (const auto& c : candidates) {
        if (count != 0 && moved == count) break;
        if (move_to_group(clan, std::get<1>(c), clan.main_group, group)) ++moved;
    }
}

void World::launch_defensive_attack(ClanAi& clan, Defensive& goal, std::uint8_t order, std::uint16_t x,
                                    std::uint16_t y) {
    if (x == 0 && y == 0 && goal.last_attack != 0) {
        const std::uint64_t since = tick > goal.last_attack ? tick - goal.last_attack : 0;
        if (since < goal.attack_frequency) return;
    }
    auto home = clan.groups.find(clan.main_group);
    if (home == clan.groups.end()) return;
    const std::size_t n = home->second.members.size();
    std::size_t size = goal.attack_size;
    if (size == 0) {
        if (n == 0) return;
        size = n;
    } else if (n < size) {
        return;
    }
    const auto limit = static_cast<std::uint8_t>(std::min<std::size_t>(size, 255));
    ai_activity::Attack attack;
    attack.enemy = order;
    attack.target = {x, y};
    attack.area = goal.range;
    const std::uint8_t key = clan.new_group(attack, kAttackGroupKind, limit);
    draw_from_home(clan, key, limit);
    clan_ai::form_attack_group(*this, clan, key);
    goal.last_attack = tick;
}

bool World::may_chase(std::uint16_t a, std::uint16_t b) const {
    const FigureRecord* chaser = figures.get(a);
    if (chaser == nullptr || chaser->kind != kAvatarKind || chaser->manual) return false;
    if (auto_attack.avatar == 0 || avatar_chase == 0) return false;
    const FigureRecord* target = figures.get(b);
    if (target == nullptr || !figures_hostile(*chaser, *target)) return false;
    const bool engaged = std::any_of(chaser->aggro.begin(), chaser->aggro.end(), [&](const AggroEntry& e) {
        return e.figure == b && e.aggro > tuning.engaged_aggro;
    });
    const bool targeted = chaser->job_target.kind == kJobTargetFigure && chaser->job_target.index == b;
    if (!engaged && !targeted) return false;
    const Cell from = chase_anchor.value_or(chaser->cell);
    return grid::octile_distance(from, target->cell) < tuning.chase_limit;
}

}  // namespace ks::game
