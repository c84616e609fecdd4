// Job starts, the task setter and the attack check. Each operation writes exactly the fields
// its rule names and leaves the others; the job families are tables read by the two queries.
#include "ks/game/orders/job_starts.hpp"

#include "ks/game/figures/figure_jobs.hpp"

#include <algorithm>

#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

using figure::kStanceBand;
using figure::kStanceMelee;
using figure::kStanceRanged;

std::uint8_t& task_source(FigureRecord& f) {
    return f.byte_after_move_mode;
}

void settle_stance(FigureRecord& f) {
    if (f.stance == kStanceBand) f.stance = kStanceMelee;
}

bool live(const FigureRecord& f) {
    return !f.removed() && !f.hidden() && !f.dead();
}

}  // namespace

namespace figure {

void set_job_bits(FigureRecord& f, std::uint16_t job) {
    f.state_flags &= ~kWaiting;
    const bool by_order = task_source(f) == 0 || task_source(f) == 2;
    std::uint16_t bits = 0;
    switch (job & 0xFF) {
        case 1:
        case 40:
        case 42:
        case 106:
        case 142:
            bits = 0x80;
            break;
        case 38:
        case 110:
            bits = by_order ? 0x80 : 0;
            break;
        case 8:
        case 141:
            bits = 0xE0;
            break;
        case 39:
            bits = by_order ? 0xE0 : 0x60;
            break;
        case 125:
            bits = 0x20;
            break;
        default:
            break;
    }
    f.job_flags = static_cast<std::uint16_t>((f.job_flags & 0xC73F) | bits);
}

bool affectable(std::uint8_t kind, std::uint16_t job) {
    switch (kind) {
        case 6:
        case 7:
        case 22:
        case 23:
        case 24:
        case 30:
            return false;
        case 15:
            return job != 68 && job != 69 && job != 134 && job != 135;
        default:
            return true;
    }
}

}  // namespace figure

void World::set_idle_job(std::uint16_t id, bool keep_place) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return;
    const std::uint16_t rest = f->kind == 12 ? 106 : 42;
    const std::uint16_t stamp = jobs.ticks(rest);
    f->job = rest;
    figure::set_job_bits(*f, rest);
    settle_stance(*f);
    f->job_flags = static_cast<std::uint16_t>(f->job_flags & ~0x000Cu);
    task_source(*f) = 0;
    f->manual.reset();
    if (keep_place) f->walk_to = f->cell;
    f->pathing_mode = 1;
    f->job_target = JobTarget{};
    f->job_timer = stamp;
    f->job_length = stamp;
    f->job_rate = 0;
    f->move_progress = 0;
    attack_memory.erase(id);
    start_queued_job(id);
}

void World::walk_figure_to(std::uint16_t id, std::uint16_t x, std::uint16_t y) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return;
    f->job = 39;
    settle_stance(*f);
    f->ranged_band = figure::band_bytes(f->stance == kStanceRanged ? f->ranged_reach : f->melee_reach);
    f->pathing_mode = 2;
    task_source(*f) = 0;
    f->walk_to = Cell{x, y};
    f->state_flags = (f->state_flags & ~figure::kWaiting) | figure::kRestart;
    f->job_flags = static_cast<std::uint16_t>((f->job_flags & 0xC71F) | 0xE0);
    f->move_progress = 0;
    f->job_carry = 0;
}

bool World::can_attack_figure(std::uint16_t attacker, std::uint16_t target, bool forced) const {
    const FigureRecord* a = figure(attacker);
    if (a == nullptr || !live(*a) || a->kind == 12) return false;
    if (a->cell.x >= grid.width() || a->cell.y >= grid.width() || grid.sector(a->cell.x, a->cell.y) == 0)
        return false;
    const bool melee = a->melee_reach.min != 0 && a->melee_reach.max != 0;
    const bool ranged = a->ranged_reach.min != 0 && a->ranged_reach.max != 0;
    if (!melee && !ranged) return false;
    const FigureRecord* t = figure(target);
    if (t == nullptr || target == attacker || !live(*t)) return false;
    if (!figure::affectable(t->kind, t->job)) return false;
    if (forced) return (t->state_flags & figure::kNotForceable) == 0;
    return figures_hostile(*a, *t);
}

void World::set_figure_task(std::uint16_t id, std::uint16_t job, std::uint16_t flags, std::uint64_t target,
                            std::uint16_t x, std::uint16_t y, std::uint8_t reach, std::uint16_t duration) {
    figure_lists.erase(id);
    FigureRecord* f = figure(id);
    if (f == nullptr) return;
    f->job = job;
    f->job_flags = flags;
    f->job_target =
        JobTarget{static_cast<std::uint16_t>(target), static_cast<std::uint16_t>(target >> 16),
                  static_cast<std::uint16_t>(target >> 32), static_cast<std::uint8_t>(target >> 48),
                  static_cast<std::uint8_t>(target >> 56)};
    f->walk_to = Cell{x, y};
    task_source(*f) = 1;
    if (reach != 0) {
        f->ranged_band = {1, reach};
        f->pathing_mode = 2;
    } else {
        f->pathing_mode = 1;
    }
    f->move_progress = 0;
    f->order = FigureOrder{};
    f->state_flags &= ~figure::kWaiting;
    f->job_timer = duration;
    f->job_length = duration;
    if (duration == 0) f->state_flags |= figure::kRestart;
}

void World::idle_in_place(std::uint16_t id) {
    const FigureRecord* f = figure(id);
    if (f == nullptr) return;
    const std::uint16_t ticks = std::max<std::uint16_t>(jobs.ticks(1), 1);
    set_figure_task(id, 1, 0xA0, 0, f->cell.x, f->cell.y, 0, ticks);
}

namespace job_family {

namespace {

struct Family {
    std::array<std::uint16_t, 6> members;  // the jobs that answer the family (0 pads)
    KindTraits traits;
};

const std::array<Family, 3> kFamilies = {{
    {{10, 23, 24, 26, 27, 93}, {10, {23, 24, 26, 27, 93}, 32, 0}},
    {{30, 32, 33, 35, 36, 72}, {30, {32, 33, 35, 36, 72}, 32, 1}},
    {{29, 45, 49, 112, 113, 0}, {std::nullopt, {112, 29, 113, 45, 49}, 32, 2}},
}};

constexpr std::array<std::uint16_t, 14> kFixedSet = {24, 26, 29, 33, 35, 53, 54, 58, 60, 89, 90, 96, 98, 113};

}  // namespace

std::optional<KindTraits> kind_traits(std::uint16_t job) {
    if (job == 0) return std::nullopt;
    for (const Family& f : kFamilies)
        if (std::find(f.members.begin(), f.members.end(), job) != f.members.end()) return f.traits;
    return std::nullopt;
}

bool kind_set_member(std::uint16_t job) {
    return std::find(kFixedSet.begin(), kFixedSet.end(), job) != kFixedSet.end();
}

}  // namespace job_family

}  // namespace ks::game
