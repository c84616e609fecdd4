// Strikes (job 40): the check of the strike target and the start of one strike, whose length and
// end go into the timing words from which the per-figure step lands the blow.
//
// Timing words: `job_timer`/`job_carry` hold the strike's end E (high and low half, 16.16
// ticks), `job_length`/`job_rate` its length L. Every strike lasts at least one tick: a length
// whose tick part is 0 gets a tick part of 1, so its blow lands (otherwise the strike would
// restart every tick without ever hitting).
#include <algorithm>

#include "ks/game/orders/job_starts.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "reach.hpp"

namespace ks::game {

namespace {

constexpr std::uint16_t kStrikeJob = 40;
constexpr std::uint16_t kStanceMeleeStrike = 10000;
constexpr std::uint16_t kStanceRangedStrike = 10001;
constexpr std::uint32_t kMeleeStruck = 0x4000000;  // the last strike was melee: a ranged one may follow
constexpr std::uint16_t kCommanded = 0x4;          // job_flags: the strike was ordered
constexpr std::uint64_t kMaxU32 = 0xFFFFFFFFu;

}  // namespace

void World::job_step_40(std::uint16_t id) {
    const FigureRecord* f = figure(id);
    if (f == nullptr) return;
    const JobTarget target = f->job_target;
    switch (target.kind) {
        case 2: {
            auto b = rts.building_records.find(target.index);
            if (b == rts.building_records.end() || b->second.health == 0) {
                set_idle_job(id, false);
            } else {
                strike_at(id, b->second.cell.x, b->second.cell.y);
            }
            return;
        }
        case 3: {
            auto site = rts.resources.resources.find(target.index);
            if (site == rts.resources.resources.end() || site->second.amount == 0) {
                set_idle_job(id, false);
            } else {
                strike_at(id, site->second.cell.x, site->second.cell.y);
            }
            return;
        }
        case 1:
            break;
        default:
            set_idle_job(id, false);
            return;
    }

    const FigureRecord* t = figure(target.index);
    if (t == nullptr || !figures_detail::live(*t)) {
        set_idle_job(id, false);
        return;
    }
    const bool commanded = (f->job_flags & kCommanded) != 0;
    if (!commanded && (t->state_flags & figure_flags::kLeftAlone) != 0) {
        engines->drop_target(*this, id);
        set_idle_job(id, false);
        return;
    }
    const Cell at = t->cell;
    if (figures_detail::reaches(*f, figures_detail::distance_sq(f->cell, at))) {
        strike_at(id, at.x, at.y);
        return;
    }
    if (!commanded) {
        engines->choose_new_target(*this, id);
    } else if (f->ranged_weapon == 0) {
        walk_figure_to(id, at.x, at.y);
    } else {
        engines->approach_target(*this, id);
    }
}

void World::strike_at(std::uint16_t id, std::uint16_t x, std::uint16_t y) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return;
    const bool ranged_allowed = f->thrown_weapon != 0;
    const bool ranged = (f->ranged_damage.min != 0 || f->ranged_damage.max != 0) && ranged_allowed &&
                        (f->state_flags & kMeleeStruck) != 0;
    if (ranged) {
        f->stance = kStanceRangedStrike;
        f->state_flags &= ~kMeleeStruck;
    } else {
        f->stance = kStanceMeleeStrike;
        f->state_flags |= kMeleeStruck;
    }

    std::uint64_t speed = ranged ? f->weapon_speed : f->melee_speed;
    if (ranged_allowed) speed = speed < 52429 ? speed * 125 / 100 : 65535;
    const std::uint64_t base = jobs.rows[kStrikeJob];
    std::uint64_t t = speed == 0 ? base : base * 100 / speed;
    if (const std::uint16_t fight = f->stat(StatKind::FightSpeed).effective(); fight != 0) t = t * 100 / fight;
    std::uint64_t race_percent = 100;
    if (battle_rules) {
        if (const auto row = battle_rules->race(f->race); row && row->fight_speed != 0) race_percent = row->fight_speed;
    }
    std::uint64_t length = std::min(race_percent * t / 100, kMaxU32);
    if ((length >> 16) == 0) length |= 0x10000;  // at least one tick

    const bool keeps_fraction = chase_set.contains(id) || (length & 0xFFFF) == 0;
    const std::uint64_t end = keeps_fraction ? std::min(length + f->job_carry, kMaxU32) : length;

    figure::look_at(*f, x, y);
    f->job_timer = static_cast<std::uint16_t>(end >> 16);
    f->job_carry = static_cast<std::uint16_t>(end & 0xFFFF);
    f->job_length = static_cast<std::uint16_t>(length >> 16);
    f->job_rate = static_cast<std::uint16_t>(length & 0xFFFF);
}

}  // namespace ks::game
