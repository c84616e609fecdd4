// The approach jobs: chasing a figure (39), walking into strike or spell range (125), walking up
// to a building (141) or a work site (8). Each answers true while the figure must walk on; on
// arrival it starts the strike, the shot or the turn before a cast, or rests when the target is
// gone.
#include <algorithm>

#include "ks/game/figures/figure_jobs.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

bool alive(const FigureRecord* t) {
    return t != nullptr && !t->removed() && !t->hidden() && !t->dead();
}

// The strike start on arrival: job 40 from the next step on.
void strike_start(FigureRecord& f) {
    f.job = 40;
    f.move_progress = 0;
    f.job_flags = static_cast<std::uint16_t>((f.job_flags & 0xC73F) | figure::kReactive);
    f.state_flags = (f.state_flags & ~figure_flags::kNoWay) | figure_flags::kRestart;
}

// The shot on arrival: job 71 timed like a swing, the shooting stance kept.
void start_shot(World& w, std::uint16_t id, std::uint16_t target) {
    w.start_attack(id, target);
    if (FigureRecord* f = w.figure(id)) {
        f->job = 71;
        f->stance = figure::kStanceBand;
    }
}

std::optional<std::uint16_t> spell_range(const World& w, const FigureRecord& f) {
    if ((f.job != 125 && f.job != 103) || f.stance < 1 || f.stance > 9999) return std::nullopt;
    const SpellRecord* s = w.spell_tables.spell(f.stance_arg);
    if (s == nullptr) return std::nullopt;
    return s->range_max;
}

// Walking up to a place (141 a building, 8 a work site): arrived on `walk_to` or within the
// reach band of it.
bool place_approach(World& w, std::uint16_t id, bool present) {
    FigureRecord* f = w.figure(id);
    if (!present) {
        w.set_idle_job(id, false);
        return false;
    }
    const bool on = f->cell == f->walk_to;
    if (!on) {
        const auto [lo, hi] = figure::reach_band(*f);
        if (!figure::in_band(figure::distance_sq(f->cell, f->walk_to), lo, hi)) return true;
        figure::look_at(*f, f->walk_to.x, f->walk_to.y);
    }
    f->pathing_mode = 1;
    strike_start(*f);
    return false;
}

}  // namespace

bool World::chase_step(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return false;
    const FigureRecord* t = f->job_target.kind == 1 ? figure(f->job_target.index) : nullptr;
    if (!alive(t)) {
        set_idle_job(id, false);
        return false;
    }
    if (!figure::target_in_reach(*f, t->cell.x, t->cell.y)) return true;
    if (f->stance == figure::kStanceBand) {
        const std::uint16_t commanded = f->job_flags & figure::kRepeatAttack;
        start_shot(*this, id, f->job_target.index);
        if (FigureRecord* g = figure(id)) g->job_flags = static_cast<std::uint16_t>(g->job_flags | commanded);
    } else {
        strike_start(*f);
    }
    return false;
}

bool World::range_approach_step(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return false;
    const std::optional<std::uint16_t> range = spell_range(*this, *f);
    const JobTarget target = f->job_target;
    if (range && (target.kind == 4 || target.kind == 5)) {
        const std::uint64_t r2 = std::uint64_t{*range} * *range;
        if (figure::distance_sq(f->cell, Cell{target.x, target.y}) > r2) {
            f->walk_to = Cell{target.x, target.y};
            return true;
        }
        figure::face_cell(*f, target.x, target.y);
        return false;
    }
    if (target.kind != 1) {
        set_idle_job(id, false);
        return false;
    }
    const FigureRecord* t = figure(target.index);
    if (!alive(t)) {
        set_idle_job(id, false);
        return false;
    }
    const Cell at = t->cell;
    if (range) {
        if (figure::distance_sq(f->cell, at) <= std::uint64_t{*range} * *range) {
            figure::face_cell(*f, at.x, at.y);
            return false;
        }
        f->walk_to = at;
        return true;
    }
    if (!figure::target_in_reach(*f, at.x, at.y)) return true;
    if (f->stance == figure::kStanceBand) {
        start_shot(*this, id, target.index);
        f = figure(id);
        if (f == nullptr) return false;
        f->job_flags |= figure::kRepeatAttack;
    } else {
        figure::look_at(*f, at.x, at.y);
        strike_start(*f);
    }
    f->pathing_mode = 1;
    f->walk_to = f->cell;
    return false;
}

void World::after_range_walk(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr || !spell_range(*this, *f)) return;
    f->walk_to = Cell{0, 0};
}

bool World::building_approach_step(std::uint16_t id) {
    const FigureRecord* f = figure(id);
    if (f == nullptr) return false;
    const auto b = rts.building_records.find(f->job_target.index);
    return place_approach(*this, id, b != rts.building_records.end() && b->second.health != 0);
}

bool World::site_approach_step(std::uint16_t id) {
    const FigureRecord* f = figure(id);
    if (f == nullptr) return false;
    const auto& sites = rts.resources.resources;
    const auto s = sites.find(f->job_target.index);
    return place_approach(*this, id, s != sites.end() && s->second.amount != 0);
}

}  // namespace ks::game
