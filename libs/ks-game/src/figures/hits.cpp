// Hits of blows that are no spells: life lost, death and its veto, the flinch (job 111) with the
// memory of the striker, the target's reaction, and the forgetting of a dead or rescued figure.
// Every figure is looked up afresh after a call that may change the figure table.
#include <algorithm>

#include "ks/game/orders/combat.hpp"
#include "ks/game/orders/job_starts.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "reach.hpp"

namespace ks::game {


namespace {

constexpr std::uint16_t kFlinchJob = 111;
constexpr std::uint32_t kNeverFlinches = 0x20000;  // on the attacker: its blows never make a target flinch
constexpr std::uint32_t kLastStand = 0x1000000;    // on the target: saved at 90 % when below 10 %

bool resting_job(std::uint16_t job) {
    return job == 1 || job == 42 || job == 106 || job == 140;
}

}  // namespace

void World::apply_hit(std::uint16_t attacker, std::uint16_t target, std::uint16_t amount) {
    const FigureRecord* t = figure(target);
    if (t == nullptr || t->removed() || t->dead()) return;
    const std::uint16_t damage = engines->hit_damage(*this, attacker, target, amount, 0);
    if (damage == 0) return;

    bool flinch = false;
    const FigureRecord* a = attacker == 0 ? nullptr : figure(attacker);
    t = figure(target);
    if (t == nullptr) return;
    if (a == nullptr || a->removed() || (a->state_flags & kNeverFlinches) == 0)
        flinch = dice->ratio_chance(rng, damage, t->stat(StatKind::Life).effective());

    FigureRecord& victim = *figure(target);
    FigureStat& life = victim.stat(StatKind::Life);
    const std::uint16_t max = life.effective();
    const std::uint16_t remaining = max > life.spent ? static_cast<std::uint16_t>(max - life.spent) : std::uint16_t{0};
    const std::uint16_t applied = std::min(damage, remaining);
    life.spent = static_cast<std::uint16_t>(std::min<std::uint32_t>(std::uint32_t{life.spent} + applied, 0xFFFF));
    if (max <= life.spent) {
        victim.state_flags |= figure_flags::kDead;
        victim.queued_jobs.clear();
    }
    combat_events.push_back(combat::FigureHurt{target});

    if ((victim.state_flags & kLastStand) != 0 && max != 0 &&
        (std::int32_t{max} - std::int32_t{life.spent}) * 100 / std::int32_t{max} < 10) {
        const std::uint16_t kept = static_cast<std::uint16_t>(std::uint32_t{max} * 90 / 100);
        life.spent = static_cast<std::uint16_t>(max - kept);
        victim.state_flags &= ~figure_flags::kDead;
        forget_figure_everywhere(target);
    }

    if (figure(target)->dead()) {
        if (death_veto(target, attacker, damage, 0)) return;
        clear_after_death(target);
        engines->figure_died(*this, target, attacker, 0, damage);
        combat_events.push_back(combat::Died{target, attacker});
        return;
    }

    if (attacker != 0) hit_reaction(attacker, target, damage, may_answer_hit(attacker, target));

    if (!flinch) return;
    FigureRecord* f = figure(target);
    if (f == nullptr || f->removed() || f->dead() || (f->job != 40 && f->job != 42)) return;
    const std::uint16_t stamp = jobs.ticks(kFlinchJob);
    f->job = kFlinchJob;
    f->job_flags &= 0x20;
    f->job_target = JobTarget{};
    f->job_timer = stamp;
    f->job_length = stamp;
    f->job_rate = 0;
    f->move_progress = 0;
    if (attacker != 0) attack_memory.insert_or_assign(target, attacker);
}

bool World::may_answer_hit(std::uint16_t attacker, std::uint16_t target) const {
    const FigureRecord* a = attacker == 0 ? nullptr : figure(attacker);
    const FigureRecord* t = figure(target);
    if (a == nullptr || t == nullptr) return true;
    if (a->owner != 0 && (t->state_flags & kLastStand) != 0) return false;
    if (t->job == 38) return false;
    return t->byte_after_move_mode != 1;  // a figure busy with a handed-over task does not answer
}

void World::hit_reaction(std::uint16_t attacker, std::uint16_t target, std::uint16_t damage, bool may_answer) {
    const Tuning held = tuning;
    const FigureRecord* a = attacker == 0 ? nullptr : figure(attacker);
    FigureRecord* t = figure(target);
    if (t == nullptr) return;
    const bool provoke = may_answer && (a == nullptr || !figures_allied(*a, *t));
    // Figure id 0 marks a free aggro slot: a blow without a striker leaves no memory.
    if (provoke && attacker != 0) figure::provoke_by_hit(*t, target, attacker, damage, held);
    if (resting_job(t->job)) t->job_timer = 1;
}

void World::answer_hit(std::uint16_t attacker, std::uint16_t target, std::uint16_t damage) {
    hit_reaction(attacker, target, damage, may_answer_hit(attacker, target));
}

void World::force_hit_reaction(std::uint16_t attacker, std::uint16_t target, std::uint16_t damage) {
    hit_reaction(attacker, target, damage, true);
}

bool World::death_veto(std::uint16_t target, std::uint16_t attacker, std::uint16_t damage, std::uint8_t kind) {
    if (figure(target) == nullptr) return false;
    if (!ask_dying(target, attacker, damage, BlowKind{kind})) return false;
    FigureRecord* f = figure(target);
    if (f == nullptr) return false;
    FigureStat& life = f->stat(StatKind::Life);
    const std::uint16_t max = life.effective();
    const std::uint16_t keep = std::min<std::uint16_t>(std::max<std::uint16_t>(events.spare_life, 1), max);
    life.spent = static_cast<std::uint16_t>(max - keep);
    f->state_flags &= ~figure_flags::kDead;
    if (attacker != 0) hit_reaction(attacker, target, 0, true);
    return true;
}

void World::clear_after_death(std::uint16_t id) {
    forget_figure_everywhere(id);
    engines->end_figure_spells(*this, id);
    engines->drop_worker_record(*this, id);
}

void World::forget_figure_everywhere(std::uint16_t id) {
    std::vector<std::uint16_t> chasers;
    for (auto& [rid, r] : figures) {
        for (AggroEntry& slot : r.aggro)
            if (slot.figure == id) slot = AggroEntry{};
        if (rid == id || !figures_detail::live(r)) continue;
        if (r.job_target.kind != 1 || r.job_target.index != id) continue;
        if (r.job == 13 || r.job == 14 || r.job == 42) continue;
        chasers.push_back(rid);
    }
    for (std::uint16_t c : chasers) set_idle_job(c, false);
}

void World::job_step_111(std::uint16_t id) {
    auto memory = attack_memory.find(id);
    if (memory == attack_memory.end()) {
        set_idle_job(id, false);
        return;
    }
    const std::uint16_t attacker = memory->second;
    attack_memory.erase(memory);
    const FigureRecord* a = figure(attacker);
    if (a == nullptr || !figures_detail::live(*a)) {
        set_idle_job(id, false);
        return;
    }
    if (engines->try_flee(*this, id)) {
        const FigureRecord* f = figure(id);
        if (f != nullptr && f->job == kFlinchJob) set_idle_job(id, false);
        return;
    }
    const FigureRecord* f = figure(id);
    a = figure(attacker);
    if (f == nullptr || a == nullptr) return;
    const Cell at = a->cell;
    if (f->owner == 0 && !figures_detail::reaches(*f, figures_detail::distance_sq(f->cell, at))) {
        engines->send_figure_to(*this, id, attacker, at.x, at.y);
        return;
    }
    start_attack(id, attacker);
}

// ---- what the hit code asks of engines that are not installed

void WorldEngines::send_figure_to(World& world, std::uint16_t figure, std::uint16_t target, std::uint16_t x,
                                  std::uint16_t y) {
    world.walk_figure_to(figure, x, y);
    if (FigureRecord* f = world.figure(figure)) f->job_target = JobTarget{target, 0, 0, 1, 0};
}

}  // namespace ks::game
