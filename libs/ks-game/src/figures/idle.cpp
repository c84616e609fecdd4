// The idle job and what follows a job: idling and watching, following the master, using a map
// object, the fall-back job, giving up, and the move toward a formation slot.
#include <algorithm>
#include <limits>

#include "ks/game/figures/figure_jobs.hpp"
#include "ks/game/grid/path.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "ks/game/world/world_step.hpp"

namespace ks::game {

namespace {

bool walk_way_exists(const World& w, Cell from, Cell to) {
    PathScratchLease lease(w.grid);
    PathContext ctx{lease.get(), w.grid, nullptr};
    return path::find_route(ctx, from.x, from.y, to.x, to.y).has_value();
}

std::uint16_t sector_at(const World& w, Cell c) {
    return w.grid.inside(c.x, c.y) ? w.grid.sector(c.x, c.y) : 0;
}

}  // namespace

bool World::formation_slot_move(std::uint16_t id, std::uint16_t x, std::uint16_t y, std::uint8_t mode, bool follow) {
    figure_lists.erase(id);
    FigureRecord* f = figure(id);
    if (f == nullptr) return follow;
    f->job_flags = static_cast<std::uint16_t>(f->job_flags & ~figure::kRouteMark);
    f->job = 38;
    f->pathing_mode = 1;
    f->walk_to = Cell{x, y};
    f->move_mode = mode;
    f->state_flags &= ~figure_flags::kNoWay;
    std::uint16_t flags = static_cast<std::uint16_t>((f->job_flags & ~0x38C0u) | 0x10);
    if (mode == 0 || mode == 2) flags |= figure::kReactive;
    if (follow) {
        flags |= figure::kPursuing;
    } else {
        flags = static_cast<std::uint16_t>(flags & ~figure::kPursuing);
    }
    f->job_flags = flags;
    f->step_word = 0;
    f->move_progress = 0;
    f->step_mark = 0;
    f->job_carry = 0;
    f->job_rate = 0;
    return follow;
}

void World::idle_step(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return;
    if ((f->state_flags & (figure_flags::kInBuilding | figure_flags::kDead)) == figure_flags::kInBuilding) {
        // The AI's idle job by kind is not built yet: the figure keeps resting inside.
        set_idle_job(id, false);
        return;
    }
    if (f->master != 0 && (f->hold_position & 1) == 0) {
        follow_master_step(id);
        return;
    }
    const std::uint16_t r = rng.next_random();
    f->job_timer = static_cast<std::uint16_t>(jobs.ticks(42) + (r & 1));
    f->job_length = f->job_timer;
    f->job_carry = 0;
    f->job_rate = 0;
    if (f->owner != 0 || f->master != 0 || f->dead()) return;

    std::uint32_t sight = 0;
    if (battle_rules && battle_rules->race(f->race)) sight = sight_radius(id, world::daylight(tick));
    std::optional<std::uint16_t> watched;
    std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
    for (const AggroEntry& e : f->aggro) {
        if (e.figure == 0 || e.figure == id || e.aggro == 0) continue;
        const FigureRecord* o = figure(e.figure);
        if (o == nullptr) continue;
        const std::uint32_t d = grid::octile_distance(f->cell, o->cell);
        if (d > sight || d >= best) continue;
        best = d;
        watched = e.figure;
    }
    if (watched) {
        f->job_flags |= figure::kWatching;
        const Cell at = figure(*watched)->cell;
        const auto [moved, dir] = grid::direction_to(f->cell.x, f->cell.y, at.x, at.y);
        if (moved) f->facing = dir;
    } else {
        f->job_flags = static_cast<std::uint16_t>(f->job_flags & ~figure::kWatching);
    }
}

void World::follow_master_step(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return;
    const FigureRecord* t = figure(f->master);
    if (t != nullptr && !t->removed()) {
        const std::uint16_t s = sector_at(*this, f->cell);
        if (s == 0 || s != sector_at(*this, t->cell) || !walk_way_exists(*this, f->cell, t->cell)) return;
        const Cell at = t->cell;
        const std::uint16_t master = f->master;
        f->job = 139;
        f->job_target = JobTarget{master, at.x, at.y, 1, 0};
        f->walk_to = at;
        f->pathing_mode = 2;
        f->ranged_band = {1, 4};
        f->state_flags &= ~figure_flags::kNoWay;
        f->job_flags = static_cast<std::uint16_t>(f->job_flags & ~0x38C0u);
        f->move_progress = 0;
        f->job_timer = jobs.ticks(139);
        f->job_length = f->job_timer;
        return;
    }
    if (f->kind == 12 && !f->dead()) {
        // Dies without its master. The hit code's kill path joins here; until then it lies dead.
        kill_figure(id);
        return;
    }
    f->master = 0;
}

void World::object_job_step(std::uint16_t id, RoutePlanner& planner) {
    const FigureRecord* f = figure(id);
    if (f == nullptr) return;
    const MapObject* obj = map_objects.get(f->job_target.index);
    bool arrived = false;
    if (obj != nullptr) {
        const float dx = static_cast<float>(std::int32_t{f->cell.x} - obj->cell.x);
        const float dy = static_cast<float>(std::int32_t{f->cell.y} - obj->cell.y);
        arrived = dx * dx + dy * dy <= 400.0F / 49.0F;
    }
    if (!arrived) {
        const std::uint8_t r = step_to_job_target(id, planner);
        if (r == 0) {
            if (const FigureRecord* g = figure(id); g != nullptr && g->cell != f->cell) step_timing(id);
            return;
        }
        if (r == 2) {
            give_up_job(id);
            return;
        }
    }
    // The object-use note needs the objects' use numbers, which the map object table does not
    // keep yet; the figure goes on with its fall-back job.
    next_idle_job(id);
}

void World::next_idle_job(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return;
    // The economy's work check joins here with the economy engine.
    if (figure::worker_kind(f->kind)) {
        const std::uint16_t ticks = std::max<std::uint16_t>(jobs.ticks(1), 1);
        set_figure_task(id, 1, 160, 0, f->cell.x, f->cell.y, 0, ticks);
        return;
    }
    f->job = 42;
    f->state_flags &= ~figure_flags::kNoWay;
    f->job_flags = static_cast<std::uint16_t>((f->job_flags & ~0x3840u) | figure::kReactive);
    f->job_timer = jobs.ticks(42);
    f->job_length = f->job_timer;
    f->move_progress = 0;
}

void World::give_up_job(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return;
    f->step_mark = 0;
    f->step_word = 0;
    figure_lists.erase(id);
    f->job_flags = static_cast<std::uint16_t>(f->job_flags & ~figure::kRouteMark);
    set_idle_job(id, false);
    f = figure(id);
    if (f != nullptr && (f->job == 42 || f->job == 1)) f->state_flags |= figure_flags::kNoWay;
}

}  // namespace ks::game
