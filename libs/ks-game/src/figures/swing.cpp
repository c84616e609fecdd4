// The first swing of an attack and its timing, the reach tests, engaging a target and the pause
// after a shot.
//
// Swing lengths are 16.16 tick counts: the job table's length of job 40, divided by the weapon
// and fight speeds, scaled by the race's fight speed, plus the fraction carried from the last
// swing. The products are taken in 64 bits and saturate at the largest 32-bit value; a swing
// always lasts at least one tick, so its blow lands.
#include <algorithm>
#include <limits>

#include "ks/game/figures/figure_jobs.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace figure {

std::array<std::uint8_t, 2> band_bytes(Span16 reach) {
    const std::uint16_t inner = std::max<std::uint16_t>(reach.min, 1);
    return {static_cast<std::uint8_t>(std::min<std::uint16_t>(inner, 255)),
            static_cast<std::uint8_t>(std::min<std::uint16_t>(std::max(reach.max, inner), 255))};
}

std::pair<std::uint16_t, std::uint16_t> reach_band(const FigureRecord& f) {
    if (f.stance == kStanceBand && can_shoot(f))
        return {f.ranged_reach.min, std::max(f.ranged_reach.min, f.ranged_reach.max)};
    const Span16 reach = f.stance == kStanceRanged ? f.ranged_reach : f.melee_reach;
    const std::uint16_t lo = std::max<std::uint16_t>(reach.min, 1);
    return {lo, std::max(lo, reach.max)};
}

bool target_in_reach(const FigureRecord& f, std::uint16_t x, std::uint16_t y) {
    const auto [lo, hi] = reach_band(f);
    return in_band(distance_sq(f.cell, Cell{x, y}), lo, hi);
}

}  // namespace figure

namespace {

constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();

std::uint32_t saturate32(std::uint64_t v) {
    return v > kMax32 ? kMax32 : static_cast<std::uint32_t>(v);
}

}  // namespace

namespace figure {

void aim_swing(FigureRecord& f, std::uint16_t target) {
    f.job = 40;
    f.job_target = JobTarget{target, 0, 0, 1, 0};
    f.move_mode = 0;
    f.byte_after_move_mode = 0;  // the task source: an order
    f.job_flags = static_cast<std::uint16_t>(f.job_flags & ~0x3840u);
    f.stance = figure::kStanceMelee;
    f.stance_arg = 1;
    f.state_flags &= ~figure_flags::kNoWay;
}

}  // namespace figure

std::pair<std::uint16_t, bool> World::start_attack(std::uint16_t id, std::uint16_t target) {
    FigureRecord* a = figure(id);
    if (a == nullptr) return {0, true};
    std::uint64_t b = jobs.rows[40];
    if (a->weapon_speed != 0) b = b * 100 / a->weapon_speed;
    const std::uint16_t fight = a->stat(StatKind::FightSpeed).effective();
    if (fight != 0) b = b * 100 / fight;
    std::uint64_t p = 100;
    if (battle_rules) {
        auto row = battle_rules->races.find(a->race);
        if (row != battle_rules->races.end() && row->second.fight_speed != 0) p = row->second.fight_speed;
    }
    const std::uint32_t v = saturate32(b * p / 100);
    figure::aim_swing(*a, target);
    a->move_progress = 0;
    const FigureRecord* t = figure(target);
    const bool missing = t == nullptr;
    if (t != nullptr && t->cell != a->cell) {
        a->facing = grid::direction_between(std::int32_t{t->cell.x} - a->cell.x, std::int32_t{t->cell.y} - a->cell.y);
    }
    const std::uint32_t h = saturate32(std::uint64_t{v} + a->job_carry);
    const std::uint16_t ticks = static_cast<std::uint16_t>(std::max<std::uint32_t>(h >> 16, 1));
    a->job_timer = ticks;
    a->job_length = ticks;
    a->job_carry = static_cast<std::uint16_t>(h & 0xFFFF);
    a->job_rate = static_cast<std::uint16_t>(v & 0xFFFF);
    a->state_flags &= ~figure_flags::kRestart;
    return {ticks, missing};
}

void World::engage_target(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr || f->job_target.kind != 1) return;
    const std::uint16_t target = f->job_target.index;
    const FigureRecord* t = figure(target);
    if (t == nullptr) return;
    const Cell at = t->cell;
    const std::uint16_t repeat = f->job_flags & figure::kRepeatAttack;
    bool walk = false;
    bool keep_band = false;
    if (figure::can_shoot(*f) && grid::octile_distance(f->cell, at) >= tuning.shoot_from) {
        f->stance = figure::kStanceBand;
        if (figure::target_in_reach(*f, at.x, at.y)) {
            start_attack(id, target);
        } else {
            walk = true;
            keep_band = true;
        }
    } else {
        FigureRecord probe = *f;
        if (probe.stance == figure::kStanceBand) probe.stance = figure::kStanceMelee;
        const auto [lo, hi] = figure::reach_band(probe);
        if (figure::in_band(figure::distance_sq(f->cell, at), lo, hi)) {
            figure::aim_swing(*f, target);
            f->job_flags |= figure::kReactive;
            f->state_flags |= figure_flags::kRestart;
            attack_map.insert_or_assign(id, target);
        } else {
            walk = true;
        }
    }
    f = figure(id);
    if (f == nullptr) return;
    if (walk) {
        f->job = 39;
        f->walk_to = at;
        f->pathing_mode = 2;
        f->move_mode = 0;
        if (f->stance == figure::kStanceBand) f->stance = figure::kStanceMelee;
        f->ranged_band = figure::band_bytes(f->stance == figure::kStanceRanged ? f->ranged_reach : f->melee_reach);
        f->job_flags = static_cast<std::uint16_t>((f->job_flags & ~0x3800u) | 0xE0);
        f->move_progress = 0;
        f->job_carry = 0;
        f->state_flags = (f->state_flags & ~figure_flags::kNoWay) | figure_flags::kRestart;
        if (keep_band) {
            f->ranged_band = {static_cast<std::uint8_t>(std::min<std::uint16_t>(f->ranged_reach.min, 255)),
                              static_cast<std::uint8_t>(std::min<std::uint16_t>(
                                  std::max(f->ranged_reach.min, f->ranged_reach.max), 255))};
            f->stance = figure::kStanceBand;
            f->stance_arg = 1;
        }
    }
    f->job_flags = static_cast<std::uint16_t>((f->job_flags & ~figure::kRepeatAttack) | repeat);
}

void World::after_shot(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr || f->job_timer != 0) return;
    const FigureRecord* t = f->job_target.kind == 1 ? figure(f->job_target.index) : nullptr;
    const bool alive = t != nullptr && !t->removed() &&
                       (t->state_flags & (figure_flags::kInactive | figure_flags::kDead)) == 0;
    if (alive && (f->job_flags & figure::kRepeatAttack) != 0) {
        engage_target(id);
        return;
    }
    set_idle_job(id, false);
    if (FigureRecord* again = figure(id)) again->state_flags |= figure_flags::kRestart;
}

}  // namespace ks::game
