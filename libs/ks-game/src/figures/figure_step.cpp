// The per-figure step: one tick of one figure in passes, and the dispatch of its job.
//
// A pass reads the figure afresh (handlers may change or remove it), runs the order step, the
// blow of a melee swing, the job timer, the formation and path rules, the combat reaction and
// the job's handler. A pass that leaves the restart flag set is followed by another, at most
// 100 in a tick. The combat reaction runs at most once per figure and tick.
#include <algorithm>
#include <cstdlib>

#include "ks/game/figures/figure_jobs.hpp"
#include "ks/game/figures/work_dispatch.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "ks/game/world/world_step.hpp"

namespace ks::game {

void WorldEngines::step_figure(World& world, std::uint16_t figure, RoutePlanner& planner) {
    world.step_figure(figure, planner);
}

namespace {

constexpr int kPassLimit = 100;
constexpr std::uint32_t kGone = figure_flags::kInactive;

bool present(const FigureRecord* f) {
    return f != nullptr && !f->removed() && (f->state_flags & kGone) == 0;
}

bool order_pending(const FigureRecord& f) {
    return (f.order.job_flags & 1) != 0;
}

// 16.16 offset to whole cells, halves away from zero.
std::int32_t round_cells(std::int32_t v) {
    const std::int64_t w = v;
    return static_cast<std::int32_t>(w >= 0 ? (w + 0x8000) >> 16 : -((-w + 0x8000) >> 16));
}

enum class FormationOutcome { GoOn, Dispatch, Gone };

// Whether the walk of a stepping job goes on (0), arrived (1) or gave up (2); after a cell step
// the timer takes the step's time.
std::uint8_t walk_on(World& w, std::uint16_t id, RoutePlanner& planner) {
    const FigureRecord* before = w.figure(id);
    if (before == nullptr) return 2;
    const Cell from = before->cell;
    const std::uint8_t r = w.step_to_job_target(id, planner);
    const FigureRecord* after = w.figure(id);
    if (r == 0 && after != nullptr && after->cell != from &&
        (after->state_flags & figure_flags::kWaiting) == 0) {
        w.step_timing(id);
    }
    return r;
}

// The walk order toward the path's current waypoint: job 38 to that cell; the queued jobs and
// the manual order are dropped.
void walk_path_step(World& w, std::uint16_t id) {
    FigureRecord* f = w.figure(id);
    if (f == nullptr || !f->path || f->path_index >= f->path->size()) return;
    const Cell to = (*f->path)[f->path_index];
    f->queued_jobs.clear();
    f->manual.reset();
    w.figure_lists.erase(id);
    f->job_flags = static_cast<std::uint16_t>(f->job_flags & ~figure::kRouteMark);
    f->job = 38;
    f->walk_to = to;
    f->pathing_mode = 1;
    f->job_target = JobTarget{};
    f->move_progress = 0;
    f->job_flags = static_cast<std::uint16_t>((f->job_flags & 0xC73F) | figure::kReactive);
    f->state_flags = (f->state_flags & ~figure_flags::kNoWay) | figure_flags::kRestart;
}

FormationOutcome formation_rule(World& w, std::uint16_t id) {
    FigureRecord* f = w.figure(id);
    if (order_pending(*f) || f->manual ||
        (f->activity == 3 && (f->state_flags & figure_flags::kEngaged) != 0)) {
        return FormationOutcome::GoOn;
    }
    auto it = w.formations.map.find(f->formation);
    if (it == w.formations.map.end() || it->second.members.count(id) == 0) {
        f->formation = 0;
        return FormationOutcome::GoOn;
    }
    Formation& fm = it->second;
    const Cell anchor{fm.leader.first, fm.leader.second};
    if (anchor == Cell{0, 0}) return FormationOutcome::GoOn;
    FormationMember& m = fm.members[id];
    if (m.refresh) {
        // (cell - anchor) x 65536 in 32-bit two's complement, without signed overflow.
        const auto fixed = [](std::uint16_t c, std::uint16_t a) {
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::int32_t{c} - a) << 16);
        };
        m.offset = {fixed(f->cell.x, anchor.x), fixed(f->cell.y, anchor.y)};
        m.refresh = false;
    }
    Cell slot{static_cast<std::uint16_t>(anchor.x + round_cells(m.offset.first)),
              static_cast<std::uint16_t>(anchor.y + round_cells(m.offset.second))};
    if (f->cell == slot) {
        f->facing = fm.heading & 7;
        if (fm.leader == fm.target && (fm.flags & 0x4) != 0) w.leave_formation(id);
        return FormationOutcome::GoOn;
    }
    const std::uint16_t sector = w.grid.inside(f->cell.x, f->cell.y) ? w.grid.sector(f->cell.x, f->cell.y) : 0;
    const std::optional<Cell> free = w.nearest_cell_in_sector(slot.x, slot.y, sector, id);
    if (!free) return FormationOutcome::GoOn;
    if (*free != slot) {
        m.refresh = true;
        slot = *free;
    }
    if (f->job == 68 || f->job == 69) return FormationOutcome::GoOn;
    const std::uint32_t d = grid::octile_distance(f->cell, slot);
    f->speed_bias = static_cast<std::int8_t>(d <= 1 ? -20 : d == 2 ? -10 : 0);
    if (f->job == 1 || f->job == 40 || f->job == 42 || figure::listed(figure::kFormationJobs, f->job)) {
        const std::uint8_t mode = fm.mode;
        const bool follow = w.formations.table < 8;
        w.formation_slot_move(id, slot.x, slot.y, mode, follow);
        return w.figure(id) == nullptr ? FormationOutcome::Gone : FormationOutcome::Dispatch;
    }
    return FormationOutcome::GoOn;
}

void pursue(World& w, std::uint16_t id) {
    const auto [target, engagement] = w.engines->choose_target(w, id);
    if (engagement > 1 || target == 0) return;
    FigureRecord* f = w.figure(id);
    const FigureRecord* t = w.figure(target);
    if (f == nullptr || t == nullptr) return;
    const Cell at = t->cell;
    const std::uint64_t d2 = figure::distance_sq(f->cell, at);
    if (engagement == 1) {
        const Span16 r = f->ranged_reach;
        const bool armed = f->ranged_weapon != 0 && r.min != 0 && r.max != 0;
        if (armed && figure::in_band(d2, r.min, std::max(r.min, r.max))) {
            w.start_attack(id, target);
        } else {
            w.send_figure_to(id, target, at.x, at.y);
            if (FigureRecord* g = w.figure(id); g != nullptr && figure::can_shoot(*g)) {
                g->ranged_band = {static_cast<std::uint8_t>(std::min<std::uint16_t>(g->ranged_reach.min, 255)),
                                  static_cast<std::uint8_t>(std::min<std::uint16_t>(
                                      std::max(g->ranged_reach.min, g->ranged_reach.max), 255))};
                g->stance = figure::kStanceBand;
                g->stance_arg = 1;
            }
        }
    } else {
        const bool ranged = f->stance == figure::kStanceRanged;
        const Span16 reach = ranged ? f->ranged_reach : f->melee_reach;
        const std::uint16_t r = std::max<std::uint16_t>(reach.min, 1);
        if (figure::in_band(d2, r, std::max(r, reach.max))) {
            figure::aim_swing(*f, target);
            f->job_flags |= figure::kReactive;
            f->state_flags |= figure_flags::kRestart;
        } else {
            w.send_figure_to(id, target, at.x, at.y);
        }
    }
    if (FigureRecord* g = w.figure(id)) {
        g->job_flags |= figure::kPursuing;
        g->state_flags = (g->state_flags | figure_flags::kEngaged) & ~figure_flags::kRestart;
    }
}

void path_rule(World& w, std::uint16_t id) {
    FigureRecord* f = w.figure(id);
    if (f == nullptr || !f->path) return;
    if (f->job == 38 && (f->hold_position & 1) == 0 && !order_pending(*f)) {
        pursue(w, id);
        return;
    }
    if ((f->job != 1 && f->job != 42) || order_pending(*f)) return;
    const std::vector<Cell>& path = *f->path;
    if (f->path_index >= path.size()) {
        f->path.reset();
        return;
    }
    const Cell wp = path[f->path_index];
    const int dx = std::abs(int{f->cell.x} - wp.x);
    const int dy = std::abs(int{f->cell.y} - wp.y);
    if (std::max(dx, dy) < 2) {
        const bool last = f->path_index + 1 >= path.size();
        if (last && f->path_loops == 0) {
            f->path.reset();
            return;
        }
        f->path_index = last ? 0 : f->path_index + 1;
    }
    walk_path_step(w, id);
}

// Jobs 124 and 137: a corpse without loot or kept job turns to job 105; otherwise the job keeps
// lying for its own length.
void corpse_timing(World& w, FigureRecord& f) {
    std::uint16_t length = 0;
    if ((f.state_flags & figure_flags::kHasLoot) == 0 && (f.job_flags & figure::kKeepJob) == 0) {
        f.job = 105;
        length = w.jobs.ticks(105);
        if (length == 0) length = 600;
    } else {
        length = w.jobs.ticks(f.job);
        if (length == 0) length = f.job == 124 ? 300 : 3600;
    }
    f.job_timer = length;
    f.job_length = length;
    f.job_carry = 0;
    f.job_rate = 0;
}

// An approach step that answers "walk on" is followed by one step of the walk; a walk that
// gives up abandons the job.
void approach(World& w, std::uint16_t id, RoutePlanner& planner, bool walk) {
    if (!walk) return;
    if (walk_on(w, id, planner) == 2) w.give_up_job(id);
}

// The workers' jobs: a walking job takes one step toward its target and its handler reads the
// answer; a timed job's handler runs now that its timer has run out.
void work_job(World& w, std::uint16_t id, std::uint16_t job, RoutePlanner& planner) {
    switch (figures::work_job_kind(job)) {
        case figures::WorkJobKind::Walking:
            w.work_job_step(id, walk_on(w, id, planner));
            break;
        case figures::WorkJobKind::Timed:
            w.work_job_step(id, 0);
            break;
        case figures::WorkJobKind::None:
            break;
    }
}

void dispatch(World& w, std::uint16_t id, RoutePlanner& planner) {
    if (w.engines->economy_job_step(w, id, planner)) return;
    FigureRecord* f = w.figure(id);
    if (f == nullptr) return;
    switch (f->job) {
        case 2:
        case 6:
        case 38:
        case 139:
            if (walk_on(w, id, planner) != 0) w.finish_job(id, planner);
            break;
        case 7:
            w.cast_step(id);
            break;
        case 43:
            w.cast_release_step(id);
            break;
        case 103:
            w.cast_begin_step(id);
            break;
        case 41:
            w.engines->job_step(w, id, f->job, planner);
            break;
        case 110:
            approach(w, id, planner, w.talk_approach_step(id));
            break;
        case 8:
            approach(w, id, planner, w.site_approach_step(id));
            break;
        case 39:
            approach(w, id, planner, w.chase_step(id));
            break;
        case 141:
            approach(w, id, planner, w.building_approach_step(id));
            break;
        case 125:
            if (w.range_approach_step(id)) {
                approach(w, id, planner, true);
                w.after_range_walk(id);
            }
            break;
        case 40:
            w.job_step_40(id);
            break;
        case 42:
            w.idle_step(id);
            break;
        case 71:
            w.ranged_shot(id);
            break;
        case 74:
            w.after_shot(id);
            break;
        case 81:
        case 138:
            w.set_idle_job(id, false);
            break;
        case 102:
            w.object_job_step(id, planner);
            break;
        case 105:
            w.job_step_105(id);
            break;
        case 106:
            w.idle_pause(id);
            break;
        case 108:
        case 140:
            f->job_timer = w.jobs.ticks(f->job);
            f->job_length = f->job_timer;
            f->job_carry = 0;
            f->job_rate = 0;
            break;
        case 111:
            w.job_step_111(id);
            break;
        case 124:
        case 137:
            corpse_timing(w, *f);
            break;
        default:
            work_job(w, id, f->job, planner);
            break;
    }
}

}  // namespace

void World::step_figure(std::uint16_t id, RoutePlanner& planner) {
    bool reacted = false;
    for (int pass = 0; pass < kPassLimit; ++pass) {
        FigureRecord* f = figure(id);
        if (!present(f)) return;

        if (!f->dead() && order_pending(*f) && (f->job == 1 || f->job == 42 || f->job_timer <= 1)) {
            const std::uint8_t taken = take_next_job(id);
            if (taken == 1) {
                f = figure(id);
                if (f == nullptr) return;
                f->job_timer = 0;
                if (path_throttle != 0 && std::find(path_queue.begin(), path_queue.end(), id) == path_queue.end())
                    path_queue.push_back(id);
            } else if (taken != 0) {
                return;
            }
        }

        if (building_occupant_check(id)) return;

        f = figure(id);
        if (!present(f)) return;
        if (f->job == 40 && (f->state_flags & (figure_flags::kRestart | figure_flags::kHeld)) == 0 &&
            f->job_timer != 0 && f->job_timer == figure::blow_moment(f->job_length)) {
            const std::uint8_t kind = f->job_target.kind;
            if (kind >= 1 && kind <= 3) melee_hit(id);
        }

        f = figure(id);
        if (!present(f)) return;
        const bool held = (f->state_flags & figure_flags::kHeld) != 0;
        if ((f->state_flags & figure_flags::kRestart) == 0) {
            const std::uint16_t before = f->job_timer;
            f->job_timer = before == 0 ? 0 : static_cast<std::uint16_t>(before - 1);
            if (held || before > 1) return;
        } else {
            if (held) return;
            f->state_flags &= ~(figure_flags::kRestart | figure_flags::kHeld);
        }

        bool straight_to_dispatch = false;
        if (f->formation != 0) {
            const FormationOutcome o = formation_rule(*this, id);
            if (o == FormationOutcome::Gone) return;
            straight_to_dispatch = o == FormationOutcome::Dispatch;
        }
        if (!straight_to_dispatch) {
            path_rule(*this, id);
            f = figure(id);
            if (f == nullptr) return;
            if (!reacted && (f->job_flags & figure::kReactive) != 0 && battle_rules) {
                reacted = true;
                bool occupied = false;
                world::announce(5, [&] {
                    if (engines->combat_reaction(*this, id) == 5) {
                        if (FigureRecord* g = figure(id)) g->state_flags &= ~figure_flags::kRestart;
                    }
                    occupied = building_occupant_check(id);
                });
                if (occupied) return;
            }
        }

        f = figure(id);
        if (f == nullptr) return;
        if ((f->job_flags & figure::kNoDispatch) == 0) dispatch(*this, id, planner);

        f = figure(id);
        if (f == nullptr) return;
        f->job_flags = static_cast<std::uint16_t>(f->job_flags & ~figure::kNoDispatch);
        if ((f->state_flags & figure_flags::kRestart) == 0) return;
    }
}

std::uint8_t World::walk_step(std::uint16_t id, RoutePlanner& planner) {
    return walk_on(*this, id, planner);
}

void World::job_step_105(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr || f->removed()) return;
    FigureRecord cleared;
    cleared.owner = kRemovedOwner;
    *f = std::move(cleared);
    figure_lists.erase(id);
    attack_memory.erase(id);
    attack_map.erase(id);
    chase_set.erase(id);
    corpse_poses.erase(id);
}

}  // namespace ks::game
