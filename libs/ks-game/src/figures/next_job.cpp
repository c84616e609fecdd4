// Taking up the figure's pending order as its current job, the queued jobs, and the end of a
// job.
#include <algorithm>

#include "ks/game/figures/figure_jobs.hpp"
#include "ks/game/orders/job_starts.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

namespace {

bool walking_up(std::uint16_t job) {
    return job == 8 || job == 125 || job == 141;
}

bool alive(const FigureRecord* t) {
    return t != nullptr && !t->removed() && !t->hidden() && !t->dead();
}

// The pathing mode a job walks with; none keeps the current one.
std::optional<std::uint8_t> pathing_for(std::uint16_t job) {
    switch (job) {
        case 8:
        case 125:
        case 141:
            return 2;
        case 38:
        case 42:
        case 102:
            return 1;
        case 110:
            return 3;
        default:
            return std::nullopt;
    }
}

// Spell range of a cast job: the spell's RangeMax while the job state is a spell line
// (1..9999) and the spell id is known.
std::optional<std::uint16_t> cast_range(const World& w, std::uint16_t job, std::uint16_t state, std::uint16_t spell) {
    if ((job != 125 && job != 103) || state < 1 || state > 9999) return std::nullopt;
    const SpellRecord* s = w.spell_tables.spell(spell);
    if (s == nullptr) return std::nullopt;
    return s->range_max;
}

}  // namespace

bool World::start_queued_job(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr || f->queued_jobs.empty()) return false;
    const QueuedJob next = f->queued_jobs.front();
    f->queued_jobs.pop_front();
    f->job = next.job;
    f->job_flags = next.job_flags;
    f->job_target = next.job_target;
    f->walk_to = next.walk_to;
    if (const auto mode = pathing_for(next.job)) f->pathing_mode = *mode;
    f->job_timer = 0;
    f->move_progress = 0;
    f->state_flags = (f->state_flags & ~figure_flags::kNoWay) | figure_flags::kRestart;
    return true;
}

void World::finish_job(std::uint16_t id, RoutePlanner&) {
    if (!start_queued_job(id)) next_idle_job(id);
}

std::uint8_t World::take_next_job(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return 0;
    const FigureOrder next = f->order;
    const std::uint16_t job = next.job;
    const FigureRecord* t = next.job_target.kind == 1 ? figure(next.job_target.index) : nullptr;
    const bool live = alive(t);
    const std::optional<std::uint16_t> range = cast_range(*this, job, next.stance, next.stance_arg);

    std::optional<std::array<std::uint8_t, 2>> reach;
    std::uint16_t state = next.stance;
    if (range) {
        reach = std::array<std::uint8_t, 2>{1, static_cast<std::uint8_t>(std::min<std::uint16_t>(*range, 255))};
    } else if (job == 125 && live && figure::can_shoot(*f) &&
               grid::octile_distance(f->cell, t->cell) >= tuning.shoot_from) {
        const Span16 r = f->ranged_reach;
        reach = std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(std::min<std::uint16_t>(r.min, 255)),
                                            static_cast<std::uint8_t>(std::min<std::uint16_t>(std::max(r.min, r.max), 255))};
        state = figure::kStanceBand;
    }
    Cell walk = next.walk_to;
    if (job == 110) {
        if (next.job_target.kind == 3) {
            if (const MapObject* obj = map_objects.get(next.job_target.index); obj != nullptr) walk = obj->cell;
        }
        reach = std::array<std::uint8_t, 2>{1, static_cast<std::uint8_t>(tuning.talk_reach & 0xFF)};
    }
    // The occupation places of workers are the economy's; releasing one joins here with it.
    JobTarget target = next.job_target;
    if (t != nullptr && (job == 110 || walking_up(job))) {
        walk = t->cell;
        if (walking_up(job)) {
            target.x = t->cell.x;
            target.y = t->cell.y;
        }
    }

    const std::uint16_t n = next.job_flags;
    const std::uint16_t c = f->job_flags;
    std::uint16_t flags = 0;
    if (job == 8) {
        flags = static_cast<std::uint16_t>((n & 0xFFDA) | (c & 0xFFD2) | 0x24);
    } else if (job == 38) {
        flags = static_cast<std::uint16_t>((n & 0xFFFE) | (c & 0xFFD6));
    } else if (job == 125 || job == 141) {
        flags = static_cast<std::uint16_t>(c | n | 0x20 | ((n & 0x80) == 0 ? 0x4 : 0));
    } else {
        flags = static_cast<std::uint16_t>(c | n);
    }
    if (job != 8 && job != 38) flags = static_cast<std::uint16_t>((n & 0x8) | (flags & 0xFFF6));

    f->job_target = target;
    f->walk_to = walk;
    f->job = job;
    f->stance = state;
    f->stance_arg = next.stance_arg;
    f->byte_after_move_mode = job == 125 ? 1 : next.extra;
    if (const auto mode = pathing_for(job)) f->pathing_mode = *mode;
    if (job == 38 && (n & 0x200) != 0 && next.move_mode == 2) {
        FigureOrder kept = next;
        kept.job_flags |= 1;
        kept.move_mode = 2;
        f->kept_order = kept;
    } else {
        f->kept_order.reset();
    }
    f->order = FigureOrder{};
    if (reach) {
        f->ranged_band = *reach;
    } else if (walking_up(job)) {
        f->ranged_band = figure::band_bytes(state == figure::kStanceRanged ? f->ranged_reach : f->melee_reach);
    }
    f->job_flags = flags;
    figure::set_job_bits(*f, job);
    if (walking_up(job)) f->state_flags |= figure_flags::kHasAggro;
    f->move_progress = 0;
    f->job_carry = 0;

    if (range) {
        const std::uint64_t r2 = std::uint64_t{*range} * *range;
        if (live && figure::distance_sq(f->cell, t->cell) <= r2) {
            figure::face_cell(*f, t->cell.x, t->cell.y);
            return 2;
        }
        if ((target.kind == 4 || target.kind == 5) && figure::distance_sq(f->cell, Cell{target.x, target.y}) <= r2) {
            figure::face_cell(*f, target.x, target.y);
            return 2;
        }
    }
    return job == 8 || job == 38 || job == 102 || job == 110 || job == 125 ? 1 : 2;
}

}  // namespace ks::game
