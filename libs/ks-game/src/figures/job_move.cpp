// Walking one cell toward the job target: the route step, the decision about a taken cell
// (step, wait, swap with a friend, give up) and dropping a blocked route.
//
// The rest of a planned route travels in `move_progress` as a packed list: bits 28-31 hold the
// number of directions left (at most 9), bits 0-26 the directions, three bits each, the next
// one lowest. 0 means no route is left and the next step plans again.
#include <algorithm>

#include "ks/game/figures/figure_jobs.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

namespace {

constexpr std::uint32_t kSwapMark = 0x04;  // second state byte: swapped this step
constexpr std::size_t kPackedMax = 9;
// A figure that follows a moving target from near keeps only a short rest and plans again soon.
constexpr std::size_t kFollowMax = 3;

std::uint32_t pack_rest(const DecodedSteps& steps, std::size_t keep) {
    const std::size_t n = std::min(steps.count > 0 ? steps.count - 1 : 0, keep);
    if (n == 0) return 0;
    std::uint32_t v = static_cast<std::uint32_t>(n) << 28;
    for (std::size_t i = 0; i < n; ++i) v |= std::uint32_t{steps.dirs[i + 1] & 7u} << (3 * i);
    return v;
}

std::pair<std::uint8_t, std::uint32_t> unpack_next(std::uint32_t packed) {
    const std::uint32_t n = packed >> 28;
    const auto dir = static_cast<std::uint8_t>(packed & 7);
    if (n <= 1) return {dir, 0};
    return {dir, ((n - 1) << 28) | ((packed & 0x0FFFFFFF) >> 3)};
}

bool live_target(const FigureRecord* t) {
    return t != nullptr && !t->removed() && (t->state_flags & (figure_flags::kInactive | figure_flags::kDead)) == 0;
}

bool inside_alive(std::uint32_t state) {
    return (state & (figure_flags::kInBuilding | figure_flags::kDead)) == figure_flags::kInBuilding;
}

// The figure is held where it stands by a spell effect. Which running spell kinds hold a figure
// is the spell engine's; until it lands none does.
bool held_by_effect(const World&, const FigureRecord&) {
    return false;
}

}  // namespace

void World::set_pending_route(std::uint16_t id, std::vector<std::uint32_t> route) {
    if (route.empty()) {
        figure_lists.erase(id);
        return;
    }
    figure_lists.insert_or_assign(id, std::move(route));
}

std::tuple<std::uint8_t, std::uint8_t, std::uint32_t> World::route_step(std::uint16_t id, RoutePlanner& planner) {
    const FigureRecord* f = figure(id);
    if (f == nullptr || f->removed()) return {2, 0, 0};
    const std::uint8_t retry = static_cast<std::uint8_t>(f->step_word >> 8);
    if ((retry & 0x08) != 0) return {0, static_cast<std::uint8_t>(retry & 7), f->move_progress};
    Cell goal = f->walk_to;
    bool following = false;
    if (f->pathing_mode >= 2 && f->job_target.kind == 1) {
        const FigureRecord* t = figure(f->job_target.index);
        if (live_target(t)) {
            goal = t->cell;
            following = true;
        }
    }
    const bool arrived = f->pathing_mode >= 2
                             ? figure::in_band(figure::distance_sq(f->cell, goal), f->ranged_band[0], f->ranged_band[1])
                             : f->cell == goal;
    if (arrived) return {1, 0, 0};
    if (f->move_progress != 0) {
        const auto [dir, rest] = unpack_next(f->move_progress);
        return {0, dir, rest};
    }
    if (!path_search_gate(id)) return {3, 0, 0};
    const RouteStep s = planner.plan_route(*this, id, goal);
    if (s.kind == RouteKind::AtGoal) return {1, 0, 0};
    if (s.kind == RouteKind::NoRoute) return {2, 0, 0};
    const DecodedSteps steps = PathCode::decode(s.first, s.code);
    if (steps.count == 0) return {2, 0, 0};
    // A far target moves little against the distance: the whole rest is kept.
    const bool near = following && figure::distance_sq(f->cell, goal) <= 400;
    return {0, static_cast<std::uint8_t>(steps.dirs[0] & 7), pack_rest(steps, near ? kFollowMax : kPackedMax)};
}

void World::drop_route(std::uint16_t id, bool forget) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return;
    f->move_progress = 0;
    f->step_word = 0;
    f->step_mark = 0;
    if (forget) {
        figure_lists.erase(id);
        f->job_flags = static_cast<std::uint16_t>(f->job_flags & ~figure::kRouteMark);
    } else {
        set_pending_route(id, {});
    }
}

std::tuple<std::uint8_t, std::uint8_t, std::uint16_t> World::resolve_blocked_step(std::uint16_t id, std::uint8_t d,
                                                                                  std::uint32_t v, bool fresh) {
    constexpr std::uint8_t kStep = 0, kWait = 1, kSwap = 2, kGiveUp = 3;
    FigureRecord* a = figure(id);
    if (a == nullptr) return {kGiveUp, d, 0};
    a->move_progress = v;
    a->step_word = static_cast<std::uint16_t>((a->step_word & 0xFF00) | d);
    const std::optional<Cell> n = grid::neighbour(a->cell.x, a->cell.y, d);
    if (!n) return {kGiveUp, d, 0};
    const std::optional<std::uint16_t> other = figure_at(n->x, n->y, id);
    if (!other) {
        if ((grid.exit_mask(a->cell.x, a->cell.y) >> d) & 1) {
            a->step_word &= 0x00FF;
            if (fresh && v == 0) {
                a->step_word = 0;
                a->step_mark = 0;
            }
            return {kStep, d, 0};
        }
        drop_route(id, true);
        return {kWait, 0, 0};
    }
    FigureRecord* b = figure(*other);
    const bool hostile = ai_mode == 1 ? figures_hostile(*a, *b)
                                      : (a->owner != 0 && b->owner != 0 && a->owner != b->owner);
    if (hostile || b->kind == 10) {
        if (a->step_mark < 10) {
            a->move_progress = 0;
            a->step_word = 0;
            ++a->step_mark;
            return {kWait, 0, 0};
        }
        drop_route(id, false);
        a = figure(id);
        a->step_mark = 0;
        return {(a->job_flags & figure::kPersist) != 0 ? kWait : kGiveUp, 0, 0};
    }
    const bool b_free = (b->state_flags & (figure_flags::kHeld | figure_flags::kBlind)) == 0 &&
                        !inside_alive(b->state_flags) && (b->order.job_flags & 1) == 0;
    if (b_free) {
        const std::uint8_t b_retry = static_cast<std::uint8_t>(b->step_word >> 8);
        const std::uint8_t s = b_retry & 7;
        const bool head_on = figure::listed(figure::kWalkingJobs, b->job) && (b_retry & 0x08) != 0 &&
                             ((s ^ d) == 4 || d == (s + 5) % 8 || d == (s + 3) % 8);
        if (head_on || figure::listed(figure::kRestingJobs, b->job)) {
            a->step_word = d;
            b->move_progress = 0;
            b->step_word = 0;
            return {kSwap, d, *other};
        }
    }
    if (inside_alive(b->state_flags) || figure::listed(figure::kFixedJobs, b->job)) {
        drop_route(id, true);
        return {kWait, d, 0};
    }
    if (a->step_mark < 5) {
        a->step_word = static_cast<std::uint16_t>(((d + 8) << 8) | (a->step_word & 0xFF));
        ++a->step_mark;
        return {kWait, d, 0};
    }
    drop_route(id, true);
    return {kWait, d, 0};
}

std::uint8_t World::step_to_job_target(std::uint16_t id, RoutePlanner& planner) {
    const auto [code, dir, value] = route_step(id, planner);
    if (code == 1 || code == 2) return code;
    if (code != 0) return 0;
    FigureRecord* a = figure(id);
    if (a == nullptr) return 2;
    const bool fresh = a->move_progress != 0 && ((a->step_word >> 8) & 0x08) == 0;
    a->state_flags &= ~(figure_flags::kWaiting | figure_flags::kSwapping);
    const auto [decision, e, partner] = resolve_blocked_step(id, dir, value, fresh);
    a = figure(id);
    if (a == nullptr) return 2;
    switch (decision) {
        case 0: {
            if (held_by_effect(*this, *a) || inside_alive(a->state_flags)) return 0;
            const std::optional<Cell> n = grid::neighbour(a->cell.x, a->cell.y, dir);
            if (!n) return 0;
            a->job_flags = static_cast<std::uint16_t>(a->job_flags & ~0x0010u);
            a->previous_facing = a->facing;
            a->facing = dir;
            a->step_word = static_cast<std::uint16_t>((a->step_word & 0xFF00) | (value != 0 ? dir : 0));
            a->move_progress = value;
            a->cell = *n;
            return 0;
        }
        case 1:
            a->facing = e;
            a->job_timer = tuning.collision_wait_ticks;
            a->job_length = tuning.collision_wait_ticks;
            a->job_carry = 0;
            a->job_rate = 0;
            a->state_flags |= figure_flags::kWaiting;
            return 0;
        case 2: {
            FigureRecord* b = figure(partner);
            if (b == nullptr || held_by_effect(*this, *a) || inside_alive(a->state_flags) ||
                inside_alive(b->state_flags)) {
                return 0;
            }
            const Cell here = a->cell;
            a->job_flags = static_cast<std::uint16_t>(a->job_flags & ~0x0010u);
            a->cell = b->cell;
            a->facing = dir;
            b->cell = here;
            b->facing = static_cast<std::uint8_t>((dir & 7) ^ 4);
            b->state_flags &= ~figure_flags::kWaiting;
            if (figure::listed(figure::kIdleJobs, b->job)) {
                figure_lists.erase(partner);
                b->job = 2;
                b->walk_to = here;
                b->pathing_mode = 1;
                b->move_mode = 0;
                b->state_flags &= ~figure_flags::kNoWay;
                b->job_flags = static_cast<std::uint16_t>((b->job_flags & 0xC72F) | 0x0010);
                b->move_progress = 0;
                b->step_word = 0;
                b->step_mark = 0;
                b->job_carry = 0;
                b->job_rate = 0;
            }
            a->byte_after_hold |= kSwapMark;
            b->byte_after_hold |= kSwapMark;
            if (id < partner) {
                b->state_flags |= figure_flags::kRestart;
                b->job_flags |= figure::kNoDispatch;
            }
            return 0;
        }
        default:
            return 2;
    }
}

}  // namespace ks::game
