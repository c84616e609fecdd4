// The clan goal engine's small operations: adoption into a clan, the group operations that the
// clan world operations (`World::join_group`, `World::move_to_group`) do not cover, and the walks
// the engine gives figures. None computes a path: a walk is handed to the figure as its pending
// order and the per-figure step carries it out.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "ks/game/ai/goals.hpp"
#include "ks/game/figures/figure_jobs.hpp"
#include "ks/game/grid/proximity.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game::goals {

namespace {

constexpr std::uint16_t kWalkJob = 38;
constexpr std::uint16_t kStopJob = 42;
constexpr std::uint8_t kWalkMarks = 0x77;  // clears marks 0x08 and 0x80
constexpr std::uint32_t kUnfitFollower = figure_flags::kInactive | figure_flags::kDead | figure_flags::kInBuilding;

constexpr std::array<std::uint16_t, 4> kIdleActivities{1, 42, 106, 140};
constexpr std::array<std::uint16_t, 29> kFixedActivities{4,  5,  7,  14, 18, 25, 26,  34,  35,  37,
                                                         40, 41, 43, 46, 48, 54, 60,  63,  81,  85,
                                                         87, 90, 98, 103, 105, 113, 115, 120, 138};

std::uint64_t goal_dist_sq(Cell a, Cell b) { return figure::distance_sq(a, b); }

// The goal of a clan from its "Goal" parameter or, failing that, from the figure's race.
ClanGoal adoption_goal(const World& world, std::uint8_t clan, std::uint8_t race) {
    std::optional<std::int32_t> n;
    if (auto it = world.ai.script.clans.find(clan); it != world.ai.script.clans.end())
        n = it->second.int_value("Goal");
    if (clan == 0) {
        if (n && *n >= 3 && *n <= 9) return *clan_goal_from_script(static_cast<std::uint32_t>(*n));
        return ClanGoal::Idle;
    }
    if (n && (*n == 1 || (*n >= 3 && *n <= 9))) return *clan_goal_from_script(static_cast<std::uint32_t>(*n));
    if (race == 255) return ClanGoal::Idle;
    if (!world.battle_rules) return ClanGoal::Default;
    const std::optional<RaceBattle> row = world.battle_rules->race(race);
    if (!row || row->ai_flags == 0 || (row->ai_flags & (row->ai_flags - 1)) != 0) return ClanGoal::Default;
    switch (std::countr_zero(row->ai_flags)) {
        case 1:
            return ClanGoal::Idle;
        case 2:
        case 3:
            return ClanGoal::Nomadic;
        case 4:
            return ClanGoal::Agressive;
        case 6:
            return ClanGoal::Script;
        default:
            return ClanGoal::Default;
    }
}

}  // namespace

bool active(const FigureRecord* f) { return f != nullptr && !f->removed() && !f->hidden() && !f->dead(); }

bool idle_activity(std::uint16_t job) {
    return std::find(kIdleActivities.begin(), kIdleActivities.end(), job) != kIdleActivities.end();
}

bool fixed_activity(std::uint16_t job) {
    return std::find(kFixedActivities.begin(), kFixedActivities.end(), job) != kFixedActivities.end();
}

void adopt_figure(World& world, std::uint16_t figure, std::uint8_t clan, std::uint8_t race) {
    if (!world.ai.clans.contains(clan)) {
        world.ai.pending_clans.erase(clan);
        const ClanGoal goal = adoption_goal(world, clan, race);
        ClanAi draft;
        draft.groups[0] = ClanGroup{};
        draft.group_size = 5;
        draft.race = clan == 0 ? 255 : race;
        ClanHead head = world.build_clan_goal(clan, draft, goal);
        std::move(head).apply_to(draft);
        world.ai.clans.insert_or_assign(clan, std::move(draft));
    }
    auto node = world.ai.clans.extract(clan);
    ClanAi& record = node.mapped();
    if (record.members.insert(figure).second) {
        world.ai.figure_clans.insert_or_assign(figure, clan);
        world.join_group(record, record.main_group, figure);
    }
    world.ai.clans.insert_or_assign(clan, std::move(record));
}

void fill_group(World& world, ClanAi& clan, std::uint8_t key, std::uint8_t size) {
    for (;;) {
        auto main = clan.groups.find(clan.main_group);
        auto group = clan.groups.find(key);
        if (main == clan.groups.end() || main->second.members.empty()) return;
        if (group == clan.groups.end() || group->second.members.size() >= size) return;
        const std::uint16_t m = *main->second.members.begin();
        if (!world.move_to_group(clan, m, clan.main_group, key)) {
            if (auto again = clan.groups.find(clan.main_group); again != clan.groups.end())
                again->second.members.erase(m);
        }
    }
}

void dissolve_group(World& world, ClanAi& clan, std::uint8_t key) {
    if (key == clan.main_group) return;
    auto it = clan.groups.find(key);
    if (it == clan.groups.end()) return;
    const std::set<std::uint16_t> members = it->second.members;
    for (std::uint16_t id : members) {
        if (!active(world.figure(id))) continue;
        if (world.move_to_group(clan, id, key, clan.main_group)) world.figure(id)->sight_marks &= ~std::uint8_t{0x40};
    }
    clan.groups.erase(key);
}

void set_group_activity(World& world, ClanAi& clan, std::uint8_t key, GroupActivity activity) {
    auto it = clan.groups.find(key);
    if (it == clan.groups.end()) return;
    it->second.activity = std::move(activity);
    const std::uint8_t code = activity_code(it->second.activity);
    for (std::uint16_t id : it->second.members)
        if (FigureRecord* f = world.figure(id)) f->activity = code;
}

void elect_leader(World& world, ClanAi& clan, std::uint8_t key) {
    auto it = clan.groups.find(key);
    if (it == clan.groups.end()) return;
    ClanGroup& group = it->second;
    for (std::uint16_t id : group.members) {
        FigureRecord* f = world.figure(id);
        if (!active(f)) continue;
        group.leader = id;
        group.leader_cell = f->cell;
        group.leader_speed = f->stat(StatKind::WalkSpeed).effective();
        f->master = 0;
        f->state_flags &= ~figure_flags::kServed;
        return;
    }
}

void drop_walk(World& world, std::uint16_t figure) {
    FigureRecord* f = world.figure(figure);
    if (f == nullptr) return;
    f->sight_marks &= kWalkMarks;
    if ((f->state_flags & figure_flags::kServed) != 0) {
        f->master = 0;
        f->state_flags &= ~figure_flags::kServed;
    }
    f->second_cell = Cell{};
}

void follow_figure(World& world, std::uint16_t follower, std::uint16_t followed) {
    if (follower == followed || !active(world.figure(followed))) return;
    const FigureRecord* c = world.figure(follower);
    if (c == nullptr || c->removed() || (c->state_flags & kUnfitFollower) != 0) return;
    drop_walk(world, follower);
    FigureRecord* f = world.figure(follower);
    f->master = followed;
    f->state_flags |= figure_flags::kServed;
}

bool walk_figure_to(World& world, std::uint16_t figure, std::uint16_t x, std::uint16_t y, std::uint8_t mode,
                    bool run) {
    const FigureRecord* f = world.figure(figure);
    if (f == nullptr || f->removed() || (f->state_flags & kUnfitFollower) != 0) return false;
    const std::uint16_t w = world.grid.width();
    if (x >= w || y >= w || (f->cell.x == x && f->cell.y == y)) return false;
    const std::uint16_t own = world.grid.inside(f->cell.x, f->cell.y) ? world.grid.sector(f->cell.x, f->cell.y) : 0;
    if (own != world.grid.sector(x, y)) return false;
    drop_walk(world, figure);
    FigureRecord* g = world.figure(figure);
    FigureOrder order;
    order.walk_to = Cell{x, y};
    order.job = kWalkJob;
    order.job_flags = run ? 33 : 1;
    order.extra = mode;
    g->order = order;
    return true;
}

void stop_figure(World& world, std::uint16_t figure) {
    if (!active(world.figure(figure))) return;
    drop_walk(world, figure);
    FigureOrder order;
    order.job = kStopJob;
    order.job_flags = 1;
    world.figure(figure)->order = order;
}

bool approach(World& world, std::uint16_t x, std::uint16_t y, std::uint16_t figure) {
    FigureRecord* f = world.figure(figure);
    if (f == nullptr) return false;
    f->sight_marks |= 0x40;
    if (goal_dist_sq(f->cell, Cell{x, y}) < 27) {
        stop_figure(world, figure);
        return true;
    }
    if (idle_activity(f->job)) {
        if (auto c = free_cell_near(world, figure, x, y, false, 5, false)) walk_figure_to(world, figure, c->x, c->y, 2, true);
    }
    return false;
}

std::optional<Cell> free_cell_near(const World& world, std::uint16_t figure, std::uint16_t x, std::uint16_t y,
                                   bool skip_centre, std::uint16_t radius, bool strict) {
    const FigureRecord* f = world.figure(figure);
    if (f == nullptr) return std::nullopt;
    const bool fixed_self = fixed_activity(f->job);
    const Cell own = f->cell;
    const std::uint16_t w = world.grid.width();
    const std::uint16_t sector = world.grid.inside(own.x, own.y) ? world.grid.sector(own.x, own.y) : 0;

    const auto spiral = spiral::offsets();
    const std::size_t wanted = (2 * std::size_t{radius} + 1) * (2 * std::size_t{radius} + 1);
    const std::span<const spiral::Offset> walk = spiral.first(std::min(wanted, spiral.size()));
    std::int32_t reach = 0;
    for (const spiral::Offset& o : walk) reach = std::max({reach, std::abs(std::int32_t{o.dx}), std::abs(std::int32_t{o.dy})});

    // Who stands where within reach: 1 movable, 2 fixed; the highest id on a cell decides.
    std::map<Cell, std::uint8_t> occupied;
    for (const auto& [other, g] : world.figures) {
        if (other == figure || g.removed() || g.dead()) continue;
        if (std::abs(std::int32_t{g.cell.x} - x) > reach || std::abs(std::int32_t{g.cell.y} - y) > reach) continue;
        const bool fixed = fixed_activity(g.job) || (g.state_flags & figure_flags::kInBuilding) != 0;
        occupied[g.cell] = fixed ? 2 : 1;
    }

    for (std::size_t i = skip_centre ? 1 : 0; i < walk.size(); ++i) {
        const std::int32_t cx = std::int32_t{x} + walk[i].dx;
        const std::int32_t cy = std::int32_t{y} + walk[i].dy;
        if (cx < 0 || cy < 0 || cx >= w || cy >= w) continue;
        const Cell c{static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
        const GridCell* cell = world.grid.cell(c.x, c.y);
        if (cell == nullptr || cell->exit_mask() == 0 || (cell->flags & 0x100) != 0 || cell->sector != sector) continue;
        if (c == own && (strict || fixed_self)) continue;
        auto occ = occupied.find(c);
        if (occ == occupied.end() || (!strict && occ->second == 1)) return c;
    }
    return std::nullopt;
}

void place_figure(World& world, std::uint16_t figure, std::uint16_t x, std::uint16_t y) {
    const std::uint16_t w = world.grid.width();
    if (x >= w || y >= w) return;
    FigureRecord* f = world.figure(figure);
    if (f != nullptr && (f->state_flags & figure_flags::kInBuilding) != 0 && !f->dead()) return;
    world.figure_lists.erase(figure);
    if (f == nullptr) return;
    f->job_flags &= ~World::kPendingRouteFlag;
    f->cell = Cell{x, y};
    f->step_word = 0;
}

}  // namespace ks::game::goals
