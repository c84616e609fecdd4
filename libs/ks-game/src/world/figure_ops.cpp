// The small operations on one figure: stop, masters, references in aggro lists, race, being
// left alone, death and life. Each looks the figure up afresh and does nothing for an id
// without a record (those that need a live figure also for a removed one).
#include <algorithm>

#include "ks/game/data/battle_rules.hpp"
#include "ks/game/data/engine_ids.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

constexpr std::uint16_t kStopJob = 42;
constexpr std::uint16_t kDeadJob = 105;
constexpr std::uint16_t kNoStance = 0xFFFF;
constexpr std::uint16_t kAnyMasterUnit = 1373;

void normalise_stance(std::uint16_t& stance, std::uint16_t arg) {
    if (stance == 0 && arg == 0) stance = kNoStance;
}

}  // namespace

void World::stop_figure(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return;
    f->job = kStopJob;
    f->job_flags = 0xA0;
    f->pathing_mode = 1;
    f->walk_to = f->cell;
    normalise_stance(f->stance, f->stance_arg);
    normalise_stance(f->order.stance, f->order.stance_arg);
    normalise_stance(f->spare_order.stance, f->spare_order.stance_arg);
    f->job_timer = jobs.ticks(kStopJob);
    f->job_length = f->job_timer;
}

bool World::can_serve(std::uint16_t figure_id, std::uint16_t master_id) const {
    const FigureRecord* f = figure(figure_id);
    const FigureRecord* m = figure(master_id);
    auto out = [](const FigureRecord* r) { return r == nullptr || r->removed() || r->hidden() || r->dead(); };
    if (out(f) || out(m)) return false;
    if (master_id == figure_id || f->kind == 12) return false;
    if (m->npc == 0 && f->owner != m->owner && m->kind != 10) return false;
    if (f->owner != 0 && m->owner != 0 && f->owner != m->owner && owner_team(f->owner) != owner_team(m->owner))
        return false;
    const std::uint16_t unit = engine_ids ? engine_ids->engine_id_u16(f->unit) : f->unit;
    if (unit == kAnyMasterUnit) return true;
    if (battle_rules) {
        // Read as a byte, a relation below 128 is not hostile.
        return battle_rules->aggression(figure_race(*f), figure_race(*m)) >= 0;
    }
    return f->owner == m->owner;
}

bool World::set_master(std::uint16_t figure_id, bool guarded, std::uint16_t master_id) {
    if (guarded && master_id != 0) {
        if (!can_serve(figure_id, master_id)) return false;
        // A servant drops what it was doing before it follows its master.
        if (const FigureRecord* g = figure(figure_id); g != nullptr && !g->removed())
            give_order(figure_id, 9, false);
        FigureRecord* f = figure(figure_id);
        f->master = master_id;
        f->state_flags |= figure_flags::kServed;
        return true;
    }
    FigureRecord* f = figure(figure_id);
    if (f == nullptr) return false;
    f->master = 0;
    f->state_flags &= ~figure_flags::kServed;
    return true;
}

void World::clear_references(std::uint16_t id) {
    for (auto& [rid, r] : figures) {
        if (rid == id) {
            r.aggro.fill(AggroEntry{});
            r.state_flags &= ~figure_flags::kHasAggro;
            continue;
        }
        bool had = false;
        for (AggroEntry& e : r.aggro) {
            if (e.figure == id) {
                e = AggroEntry{};
                had = true;
            }
        }
        const bool others = std::any_of(r.aggro.begin(), r.aggro.end(), [](const AggroEntry& e) { return e.figure != 0; });
        if (had && !others) r.state_flags &= ~figure_flags::kHasAggro;
    }
}

void World::set_figure_race(std::uint16_t id, std::uint8_t race) {
    FigureRecord* f = figure(id);
    if (f == nullptr || f->removed()) return;
    f->race = race;
    clear_references(id);
}

void World::set_figure_excluded(std::uint16_t id, bool excluded) {
    const FigureRecord* f = figure(id);
    if (f == nullptr || f->removed()) return;
    clear_references(id);
    FigureRecord* g = figure(id);
    if (excluded) {
        g->state_flags |= figure_flags::kLeftAlone;
    } else {
        g->state_flags &= ~figure_flags::kLeftAlone;
    }
}

void World::kill_figure(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return;
    f->state_flags |= figure_flags::kDead;
    f->npc = 0;
    f->job = kDeadJob;
    f->master = 0;
    const std::uint8_t last = f->order.extra;
    f->order = FigureOrder{};
    f->order.extra = last;
    const std::uint16_t standard = jobs.ticks(kDeadJob);
    const std::uint16_t d = standard == 0 ? std::uint16_t{600} : standard;
    f->job_timer = static_cast<std::uint16_t>(d - 1);
    f->job_carry = 0;
    f->job_length = d;
    f->job_rate = 0;
}

void World::set_figure_life(std::uint16_t id, std::uint16_t value, bool relative) {
    FigureRecord* f = figure(id);
    if (f == nullptr || f->removed()) return;
    FigureStat& life = f->stat(StatKind::Life);
    // Neither form wraps: a loss stops at all life spent, a life above the maximum is full life.
    if (relative) {
        life.spent = static_cast<std::uint16_t>(std::min<std::uint32_t>(std::uint32_t{life.spent} + value, 0xFFFF));
        return;
    }
    const std::uint16_t max = life.effective();
    life.spent = value >= max ? std::uint16_t{0} : static_cast<std::uint16_t>(max - value);
}

}  // namespace ks::game
