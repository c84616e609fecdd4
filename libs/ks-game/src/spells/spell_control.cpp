// Spells that take figures out of the fight or over to the caster's side: confuse and hypnotize
// (kinds 33, 32), roots and feet of clay (48, 49), amok (34), servants (35), befriending (36) and
// unbinding (54), with the charm and aggro operations they rest on.
#include <algorithm>

#include "effect_kinds.hpp"

namespace ks::game {

namespace {

std::int8_t speed_percent_plus(std::int8_t percent, std::int32_t delta) {
    return static_cast<std::int8_t>(std::clamp<std::int32_t>(std::int32_t{percent} + delta, -128, 127));
}

void add_speed_percent(FigureRecord& f, std::int32_t delta) {
    FigureStat& fight = f.stat(StatKind::FightSpeed);
    FigureStat& cast = f.stat(StatKind::CastSpeed);
    fight.percent = speed_percent_plus(fight.percent, delta);
    cast.percent = speed_percent_plus(cast.percent, delta);
}

bool names_attacker(const FigureRecord& f, std::uint16_t attacker) {
    return std::any_of(f.aggro.begin(), f.aggro.end(), [&](const AggroEntry& e) { return e.figure == attacker; });
}

void clear_attacker(FigureRecord& f, std::uint16_t attacker) {
    for (AggroEntry& e : f.aggro)
        if (e.figure == attacker) e = AggroEntry{};
}

bool aggro_empty(const FigureRecord& f) {
    return std::all_of(f.aggro.begin(), f.aggro.end(), [](const AggroEntry& e) { return e.figure == 0; });
}

constexpr std::uint32_t kLastStand = 0x01000000;
constexpr std::uint32_t kServedBit = 0x02000000;
constexpr std::uint32_t kCopyMark = 0x20000000;
constexpr std::uint16_t kTrancePicture = 1693;

}  // namespace

void World::add_fight_cast_speed(std::uint16_t key, std::uint32_t amount) {
    const std::int32_t delta = static_cast<std::int8_t>(amount & 0xFF);
    for (std::uint16_t id : figures_of_spell(key))
        if (FigureRecord* f = effect_kinds::living_figure(*this, id)) add_speed_percent(*f, delta);
}

bool World::charm_keep_roll(std::uint16_t caster, std::uint16_t target, const SpellRecord& spell) {
    const std::uint32_t cost = spell.param(5);
    FigureRecord* c = caster != 0 ? figure(caster) : nullptr;
    if (c != nullptr ? c->stat(StatKind::Mana).current() < cost : cost != 0) return false;
    const std::uint16_t r = rng.roll(10000);
    const FigureRecord* t = target != 0 ? figure(target) : nullptr;
    const std::uint32_t level = t ? t->level : 0u;
    std::uint32_t band = 0;
    if (spell.param(1) <= level && level <= spell.param(2)) {
        band = 10000;
    } else if (level <= spell.param(3)) {
        band = 30000;
    } else if (level <= spell.param(4)) {
        band = 100000;
    } else {
        return false;
    }
    const std::uint32_t divisor = 2 * effect_kinds::caster_charisma(*this, caster) + 30;
    if (band / divisor >= r) return false;
    if (c != nullptr) add_mana_used(caster, static_cast<std::int32_t>(std::min<std::uint32_t>(cost, 0xFFFF)));
    return true;
}

void World::release_charmed(std::uint16_t key, std::uint16_t fig) {
    const RunningSpell* found = running_spell(key);
    if (found == nullptr) return;
    const RunningSpell s = *found;
    const std::uint16_t caster = s.caster.figure_id();
    if (FigureRecord* f = fig != 0 ? figure(fig) : nullptr) {
        if (f->master == caster) f->master = 0;
        f->state_flags &= ~kServedBit;
    }
    spell_relation_step(caster, fig);
    if (const std::uint32_t v = effect_kinds::var_of(s, 6); v != 0) end_visual(v);
    end_spell(key);
}

void World::forget_attacker_everywhere(std::uint16_t attacker) {
    if (attacker == 0) return;
    for (auto& [id, f] : figures) {
        if (f.removed() || !names_attacker(f, attacker)) continue;
        clear_attacker(f, attacker);
        if (aggro_empty(f)) f.state_flags &= ~figure_flags::kHasAggro;
    }
}

void World::prune_aggro_after_side_change(std::uint16_t fig, std::uint16_t new_master) {
    FigureRecord* f = fig != 0 ? figure(fig) : nullptr;
    if (f == nullptr) return;
    std::vector<std::uint16_t> attackers;
    for (const AggroEntry& e : f->aggro)
        if (e.figure != 0) attackers.push_back(e.figure);
    bool stayed = false;
    const FigureRecord* m = new_master != 0 ? figure(new_master) : nullptr;
    for (std::uint16_t a : attackers) {
        const FigureRecord* af = effect_kinds::living_figure(*this, a);
        if (m != nullptr && af != nullptr && figures_hostile(*m, *af)) {
            stayed = true;
            continue;
        }
        if (FigureRecord* again = figure(fig)) clear_attacker(*again, a);
    }
    if (stayed) return;
    if (FigureRecord* again = figure(fig)) again->state_flags &= ~figure_flags::kHasAggro;
}

void World::forget_attacker_by_level(std::uint16_t attacker, const std::array<std::uint32_t, 4>& levels,
                                     const std::array<std::uint32_t, 4>& chances) {
    for (auto& [id, f] : figures) {
        if (f.removed() || !names_attacker(f, attacker)) continue;
        const std::uint16_t r = rng.roll(100);
        std::size_t band = 0;
        while (band < 4 && f.level > levels[band]) ++band;
        if (band < 4 && chances[band] >= r) clear_attacker(f, attacker);
    }
}

namespace effect_kinds {

namespace {

// Figures that keep their job when entranced: one unit and the jobs that must not be broken off.
bool keeps_job_when_entranced(const FigureRecord& f) {
    constexpr std::uint16_t kJobs[] = {7, 14, 42, 68, 69, 74, 81, 138};
    return f.unit == 1925 || std::find(std::begin(kJobs), std::end(kJobs), f.job) != std::end(kJobs);
}

// Entrances a figure: bits 0x160, the idle job unless it keeps its job, and the trance picture.
void entrance(World& w, std::uint16_t key, std::uint16_t fig, SpellTarget picture_caster) {
    FigureRecord* f = w.figure(fig);
    if (f == nullptr) return;
    f->state_flags |= 0x160;
    if (RunningSpell* s = w.running_spell(key)) s->flags |= 0x07;
    if (!keeps_job_when_entranced(*f)) w.set_idle_job(fig, true);
    w.start_spell(kTrancePicture, picture_caster, SpellTarget::of_figure(fig));
}

// Area forms: a figure the spell may take around its point.
bool area_candidate(World& w, std::uint16_t id, std::uint16_t caster) {
    if (id == caster) return false;
    const FigureRecord* f = living_figure(w, id);
    const FigureRecord* c = caster != 0 ? w.figure(caster) : nullptr;
    return f != nullptr && c != nullptr && w.figures_hostile(*f, *c) && kind_affectable(*f);
}

std::uint8_t level_of(const World& w, std::uint16_t id) {
    const FigureRecord* f = id != 0 ? w.figure(id) : nullptr;
    return f ? f->level : std::uint8_t{0};
}

void resisted_output(World& w, const RunningSpell& s, std::uint16_t target) {
    w.start_spell_visual(11, s, target, 10);
    w.push_spell_output4(1, s.caster.figure_id(), target, s.spell, 0);
}

// The area span of confuse and hypnotize: the charisma-scaled milliseconds kept to 16 bits, as
// ticks.
std::uint16_t area_span(const World& w, std::uint16_t caster, std::uint32_t factor) {
    return static_cast<std::uint16_t>((charisma_scaled(w, caster, factor) & 0xFFFF) / 100);
}

void confuse_step(World& w, std::uint16_t key) {
    auto ctx = w.load_figure_spell(key, false);
    if (!ctx) return;
    const RunningSpell& s = ctx->first;
    const SpellRecord& r = ctx->second;
    const std::uint16_t caster = s.caster.figure_id();
    const std::uint16_t target = s.target.figure;
    const FigureRecord* c = caster != 0 ? w.figure(caster) : nullptr;
    const FigureRecord* t = w.figure(target);
    if (c == nullptr || t == nullptr || !w.figures_hostile(*c, *t)) {
        w.end_spell(key);
        return;
    }
    if (w.bump_spell_runs(key) != 1) {
        w.drop_spell_holds(key, target, 0x06);
        w.end_spell(key);
        return;
    }
    w.spell_relation_step(caster, target);
    if (w.resist_roll(s, target)) {
        resisted_output(w, s, target);
        w.end_spell(key);
        return;
    }
    if (!w.settle_spell_stacking(key)) {
        w.end_spell(key);
        return;
    }
    if (FigureRecord* tf = w.figure(target)) tf->state_flags |= 0x60;
    RunningSpell* live = w.running_spell(key);
    live->flags |= 0x06;
    const std::uint32_t ms = charisma_scaled(w, caster, r.param(0));
    live->countdown = add_ticks(live->countdown, ms / 100);
    const std::uint16_t lasts = live->countdown;
    w.start_spell_visual(3, s, target, lasts);
    w.trace_spell(s.spell, s.line, target, "lasts ticks", ms / 100, "(caster charisma + 15) * Params[0] * 2 / 100 ms");
    w.push_spell_output4(0, caster, target, s.spell, 0);
}

void confuse_area_step(World& w, std::uint16_t key) {
    const auto area = load_area_spell(w, key);
    if (!area) return;
    const RunningSpell& s = area->s;
    const SpellRecord* r = &area->r;
    const std::optional<Cell> point = area->point;
    if (w.bump_spell_runs(key) != 1) {
        w.release_spell_figures(key, false);
        w.end_spell(key);
        return;
    }
    const std::uint16_t caster = s.caster.figure_id();
    insert_effect(w, s, 3, effect_target::AtCell{*point}, 25, s.line);
    RunningSpell* live = w.running_spell(key);
    live->countdown = add_ticks(live->countdown, area_span(w, caster, r->param(0)));
    const std::uint16_t lasts = live->countdown;
    std::uint32_t count = 0;
    for (std::uint16_t id : w.figures_around(point->x, point->y, static_cast<std::uint16_t>(r->param(2) & 0xFFFF))) {
        if (!area_candidate(w, id, caster)) continue;
        w.spell_relation_step(caster, id);
        const bool resisted = w.resist_roll(s, id);
        if (resisted || level_of(w, id) >= r->param(1)) {
            w.start_spell_visual(11, s, id, 10);
        } else {
            w.start_spell_visual(3, s, id, 10);
            w.link_figure_to_spell(id, key);
            if (FigureRecord* f = w.figure(id)) f->state_flags |= 0x60;
            if (RunningSpell* again = w.running_spell(key)) again->flags |= 0x06;
            w.start_spell_visual(3, s, id, lasts);
        }
        if (++count > r->param(3)) break;
    }
}

void hypnotize_step(World& w, std::uint16_t key, bool charisma_always) {
    auto ctx = w.load_figure_spell(key, false);
    if (!ctx) return;
    const RunningSpell& s = ctx->first;
    const SpellRecord& r = ctx->second;
    const std::uint16_t caster = s.caster.figure_id();
    const std::uint16_t target = s.target.figure;
    const std::uint32_t runs = var_of(s, 5);
    if (runs != 0) {
        if (runs >= r.param(1)) {
            w.drop_spell_holds(key, target, 0x07);
            w.end_spell(key);
            return;
        }
        std::uint32_t ms = r.param(0);
        const FigureRecord* c = caster != 0 ? w.figure(caster) : nullptr;
        if (charisma_always) {
            w.spell_relation_step(caster, target);
            ms = charisma_scaled(w, caster, r.param(0));
        } else if (c != nullptr && spells::living(*c)) {
            ms = charisma_scaled(w, caster, r.param(0));
        }
        const std::uint16_t ticks = ticks_of_ms(ms);
        if (RunningSpell* live = w.running_spell(key)) live->countdown = ticks;
        w.bump_spell_runs(key);
        if (FigureRecord* t = w.figure(target)) t->state_flags |= 0x160;
        w.start_spell_visual(4, s, target, 25);
        w.trace_spell(s.spell, s.line, target, "period ticks", ticks, "(caster charisma + 15) * Params[0] * 2 / 100 ms");
        return;
    }
    w.spell_relation_step(caster, target);
    const bool resisted = w.resist_roll(s, target);
    if (resisted || level_of(w, target) >= r.param(2)) {
        resisted_output(w, s, target);
        w.end_spell(key);
        return;
    }
    if (!w.settle_spell_stacking(key)) {
        w.end_spell(key);
        return;
    }
    w.start_spell_visual(3, s, target, 10);
    w.bump_spell_runs(key);
    entrance(w, key, target, SpellTarget::of_figure(target));
    w.push_spell_output4(0, caster, target, s.spell, 0);
}

void hypnotize_area_step(World& w, std::uint16_t key) {
    const auto area = load_area_spell(w, key);
    if (!area) return;
    const RunningSpell& s = area->s;
    const SpellRecord* r = &area->r;
    const std::optional<Cell> point = area->point;
    const std::uint16_t caster = s.caster.figure_id();
    const std::uint8_t n = w.bump_spell_runs(key);
    const std::uint16_t period = area_span(w, caster, r->param(0));
    if (n == 1) {
        insert_effect(w, s, 3, effect_target::AtCell{*point}, 25, s.line);
        std::uint32_t count = 0;
        const auto radius = static_cast<std::uint16_t>(r->param(3) & 0xFFFF);
        for (std::uint16_t id : w.figures_around(point->x, point->y, radius)) {
            if (!area_candidate(w, id, caster)) continue;
            w.spell_relation_step(caster, id);
            const bool resisted = w.resist_roll(s, id);
            if (resisted || level_of(w, id) >= r->param(2)) {
                w.start_spell_visual(11, s, id, 10);
            } else {
                w.link_figure_to_spell(id, key);
                if (FigureRecord* f = w.figure(id)) f->state_flags |= 0x20;
                w.start_spell_visual(3, s, id, 10);
                entrance(w, key, id, SpellTarget::of_figure(caster));
            }
            if (++count > r->param(4)) break;
        }
        if (RunningSpell* live = w.running_spell(key)) live->countdown = period;
        return;
    }
    if (n > r->param(1)) {
        w.release_spell_figures(key, true);
        w.end_spell(key);
        return;
    }
    if (RunningSpell* live = w.running_spell(key)) live->countdown = period;
    for (std::uint16_t id : w.figures_of_spell(key)) {
        FigureRecord* f = living_figure(w, id);
        if (f == nullptr) continue;
        f->state_flags |= 0x160;
        w.start_spell_visual(4, s, id, 25);
    }
}

void roots_step(World& w, std::uint16_t key) {
    const RunningSpell* found = w.running_spell(key);
    if (found == nullptr) return;
    const RunningSpell s = *found;
    const SpellRecord* r = w.spell_tables.spell(s.spell);
    const std::uint16_t target = s.target.figure_id();
    if (r == nullptr || target == 0) {
        w.end_spell(key);
        return;
    }
    const std::uint16_t caster = s.caster.figure_id();
    const std::uint8_t n = w.bump_spell_runs(key);
    const bool alive = living_figure(w, target) != nullptr;
    const std::uint16_t period = ticks_of_ms(r->param(0));
    const auto damage = static_cast<std::uint16_t>(r->param(1) & 0xFFFF);
    if (n == 1) {
        w.running_spell(key)->flags |= 0x06;
        const FigureRecord* c = caster != 0 ? w.figure(caster) : nullptr;
        const FigureRecord* t = w.figure(target);
        if (!alive || c == nullptr || !w.figures_hostile(*t, *c) || !kind_affectable(*t)) {
            w.end_spell(key);
            return;
        }
        const std::uint8_t level = t->level;
        if (w.resist_roll(s, target) || level >= r->param(4)) {
            resisted_output(w, s, target);
            w.end_spell(key);
            return;
        }
        if (FigureRecord* tf = w.figure(target)) tf->state_flags |= 0x60;
        w.running_spell(key)->countdown = period;
        const std::uint64_t total = std::uint64_t{r->param(5)} * period;
        w.start_spell_visual(3, s, target, static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFF)));
        w.start_spell_visual(4, s, target, 10);
        w.push_spell_output4(0, caster, target, s.spell, damage);
        w.apply_spell_hit(caster, target, damage, true, 2);
        return;
    }
    if (n > r->param(5)) {
        if (alive) w.drop_spell_holds(key, target, 0x06);
        w.end_spell(key);
        return;
    }
    w.running_spell(key)->countdown = period;
    if (!alive) {
        w.end_spell(key);
        return;
    }
    w.start_spell_visual(4, s, target, 10);
    w.apply_spell_hit(caster, target, damage, true, 2);
}

void roots_area_step(World& w, std::uint16_t key, bool feet_of_clay) {
    const auto area = load_area_spell(w, key);
    if (!area) return;
    const RunningSpell& s = area->s;
    const SpellRecord* r = &area->r;
    const std::optional<Cell> point = area->point;
    const std::uint16_t caster = s.caster.figure_id();
    const std::uint8_t n = w.bump_spell_runs(key);
    const std::uint16_t period = ticks_of_ms(r->param(0));
    const auto strike = static_cast<std::uint16_t>(r->param(1) & 0xFFFF);
    if (n == 1) {
        w.running_spell(key)->flags |= 0x06;
        if (!feet_of_clay) insert_effect(w, s, 3, effect_target::AtCell{*point}, 25, s.line);
        const auto total = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(std::uint64_t{r->param(5)} * period, 0xFFFFFFFF));
        const std::int32_t loss = static_cast<std::int8_t>(r->param(1) & 0xFF);
        std::uint32_t count = 0;
        for (std::uint16_t id : w.figures_around(point->x, point->y, static_cast<std::uint16_t>(r->param(2) & 0xFFFF))) {
            if (!area_candidate(w, id, caster)) continue;
            if (feet_of_clay && w.figure_has_spell_of_line(id, 210)) continue;
            const std::uint8_t level = level_of(w, id);
            if (w.resist_roll(s, id) || level >= r->param(4)) {
                w.start_spell_visual(11, s, id, 10);
                continue;
            }
            w.link_figure_to_spell(id, key);
            if (FigureRecord* f = w.figure(id)) {
                f->state_flags |= 0x60;
                if (feet_of_clay) add_speed_percent(*f, -loss);
            }
            w.start_spell_visual(3, s, id, total);
            if (!feet_of_clay) {
                w.start_spell_visual(4, s, id, 10);
                w.apply_spell_hit(caster, id, strike, true, 2);
            }
            if (++count > r->param(3)) break;
        }
        if (RunningSpell* live = w.running_spell(key)) live->countdown = period;
        return;
    }
    if (n > r->param(5)) {
        if (feet_of_clay) w.add_fight_cast_speed(key, r->param(1));
        w.release_spell_figures(key, false);
        w.end_spell(key);
        return;
    }
    w.running_spell(key)->countdown = period;
    if (feet_of_clay) return;
    for (std::uint16_t id : w.figures_of_spell(key)) {
        if (living_figure(w, id) == nullptr) continue;
        w.start_spell_visual(4, s, id, 10);
        w.apply_spell_hit(caster, id, strike, true, 2);
    }
}

// The level curve of the servant spells: (charisma / (level × 2 + 40) + 0.1) × 1000, kept to 16
// bits, within 600..1100.
std::uint32_t charm_curve(std::uint32_t charisma, std::uint32_t level) {
    const std::uint32_t v = (charisma / (level * 2 + 40) * 1000 + 100) & 0xFFFF;
    return std::clamp<std::uint32_t>(v, 600, 1100);
}

}  // namespace

namespace {

// The caster's slot: the first aggro slot naming the caster.
AggroEntry* caster_slot(FigureRecord& f, std::uint16_t caster) {
    for (AggroEntry& e : f.aggro)
        if (e.figure == caster) return &e;
    return nullptr;
}

// Kinds 37 and 38: the resisted pattern, or the visual, the step and the output.
template <class Step>
void calm_one(World& w, std::uint16_t key, Step step) {
    auto ctx = w.load_figure_spell(key, false);
    if (!ctx) return;
    const RunningSpell& s = ctx->first;
    const std::uint16_t target = s.target.figure;
    if (w.resist_roll(s, target)) {
        resisted_output(w, s, target);
        w.end_spell(key);
        return;
    }
    w.start_spell_visual(3, s, target, 25);
    step(s, ctx->second);
    w.push_spell_output4(0, s.caster.figure_id(), target, s.spell, 0);
    w.end_spell(key);
}

}  // namespace

// Kind 37: the target forgets the caster, or keeps a share of its anger, by a roll.
void forget_kind(World& w, std::uint16_t key, const SpellJobParams&) {
    calm_one(w, key, [&](const RunningSpell& s, const SpellRecord& r) {
        const std::uint16_t caster = s.caster.figure_id();
        FigureRecord* t = w.figure(s.target.figure);
        const AggroEntry* slot = (t != nullptr && caster != 0) ? caster_slot(*t, caster) : nullptr;
        if (slot == nullptr || slot->memory == 0) return;
        const std::uint16_t roll = w.rng.roll(100);
        t = w.figure(s.target.figure);
        if (r.param(0) >= roll) {
            clear_attacker(*t, caster);
            return;
        }
        const std::uint32_t factor = r.param(1) >= roll ? 75 : r.param(2) >= roll ? 50 : r.param(3) >= roll ? 25 : 100;
        AggroEntry* own = caster_slot(*t, caster);
        own->memory = static_cast<std::uint16_t>(std::uint32_t{own->memory} * factor / 100);
    });
}

// Kind 38: an attack on the caster is broken off by a roll within level bands.
void disrupt_kind(World& w, std::uint16_t key, const SpellJobParams&) {
    calm_one(w, key, [&](const RunningSpell& s, const SpellRecord& r) {
        const std::uint16_t caster = s.caster.figure_id();
        const std::uint16_t target = s.target.figure;
        FigureRecord* t = w.figure(target);
        if (t == nullptr || caster == 0) return;
        const AggroEntry* slot = caster_slot(*t, caster);
        const bool attacking = (t->job == 39 && t->job_target.index >= 1 && t->job_target.index <= 9999) ||
                               t->job == 43 || t->job == 103;
        if (slot == nullptr || slot->memory == 0 || !attacking || t->unit == 1925) return;
        const std::uint32_t level = t->level;
        const std::uint16_t x = w.rng.roll_raw(100);
        bool interrupt = r.param(0) >= level;
        if (!interrupt) {
            if (r.param(1) >= level) {
                interrupt = x < 49315;
            } else if (r.param(2) >= level) {
                interrupt = x < 33093;
            } else if (r.param(3) >= level) {
                interrupt = x < 16871;
            }
        }
        if (interrupt) w.interrupt_figure(target);
    });
}

// Kind 39: the enemies around the caster lose Params[1] percent of their anger at it.
void distract_kind(World& w, std::uint16_t key, const SpellJobParams&) {
    const RunningSpell* found = w.running_spell(key);
    if (found == nullptr) return;
    const RunningSpell s = *found;
    const SpellRecord* r = w.spell_tables.spell(s.spell);
    const std::uint16_t caster = s.caster.figure_id();
    const FigureRecord* c = caster != 0 ? w.figure(caster) : nullptr;
    if (r == nullptr || c == nullptr || s.target.tag != 5) {
        w.end_spell(key);
        return;
    }
    const FigureRecord caster_copy = *c;
    const std::uint32_t pct = std::min<std::uint32_t>(r->param(1), 100);
    for (std::uint16_t id : w.figures_around(caster_copy.cell.x, caster_copy.cell.y,
                                             static_cast<std::uint16_t>(r->param(0) & 0xFFFF))) {
        const FigureRecord* f = living_figure(w, id);
        if (f == nullptr || !w.figures_hostile(*f, caster_copy) || !kind_affectable(*f)) continue;
        if (w.resist_roll(s, id)) {
            w.spell_relation_step(caster, id);
            w.start_spell_visual(11, s, id, 10);
            continue;
        }
        w.start_spell_visual(3, s, id, 25);
        if (FigureRecord* again = w.figure(id)) {
            if (AggroEntry* slot = caster_slot(*again, caster))
                slot->memory = static_cast<std::uint16_t>(slot->memory - std::uint32_t{slot->memory} * pct / 100);
        }
    }
    w.end_spell(key);
}

// Kind 40: every period for Params[1] periods, the figures angry at the target may forget it.
void calm_over_time_kind(World& w, std::uint16_t key, const SpellJobParams&) {
    auto ctx = w.load_figure_spell(key, false);
    if (!ctx) return;
    const RunningSpell& s = ctx->first;
    const SpellRecord& r = ctx->second;
    const std::uint16_t target = s.target.figure;
    const std::uint16_t interval = ticks_of_ms(r.param(0));
    if (var_of(s, 5) == 0) {
        if (FigureRecord* t = w.figure(target)) t->state_flags |= 0x60;
        w.running_spell(key)->flags |= 0x06;
        const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{r.param(1)} * interval, 0xFFFFFFFF));
        w.set_spell_variable(key, 6, insert_effect(w, s, 3, effect_target::Figure{target}, length, s.line));
    }
    const std::uint8_t n = w.bump_spell_runs(key);
    if (r.param(1) < n) {
        w.drop_spell_holds(key, target, 0x06);
        if (const RunningSpell* live = w.running_spell(key); live != nullptr && var_of(*live, 6) != 0)
            w.end_visual(var_of(*live, 6));
        w.end_spell(key);
        return;
    }
    w.forget_attacker_by_level(target, {r.param(2), r.param(3), r.param(4), r.param(5)}, {100, 50, 10, 1});
    if (RunningSpell* live = w.running_spell(key)) live->countdown = interval;
}

// Kind 41: the target drops down as dead (job 115) and the figures angry at it may forget it.
void calm_at_once_kind(World& w, std::uint16_t key, const SpellJobParams&) {
    auto ctx = w.load_figure_spell(key, false);
    if (!ctx) return;
    const RunningSpell& s = ctx->first;
    const SpellRecord& r = ctx->second;
    const std::uint16_t target = s.target.figure;
    if (FigureRecord* t = w.figure(target)) t->state_flags |= 0x60;
    w.running_spell(key)->flags |= 0x06;
    if (w.bump_spell_runs(key) == 1) {
        if (FigureRecord* t = w.figure(target)) {
            constexpr std::uint16_t kFeignJob = 115;
            const std::uint16_t length = std::max<std::uint16_t>(w.jobs.ticks(kFeignJob), 1);
            t->job = kFeignJob;
            t->job_flags = 0;
            t->job_target = JobTarget{};
            t->job_timer = length;
            t->job_length = length;
        }
        w.forget_attacker_by_level(target, {r.param(1), r.param(2), r.param(3), r.param(4)}, {100, 90, 70, 30});
    }
    w.drop_spell_holds(key, target, 0x06);
    w.end_spell(key);
}

void confuse_kind(World& w, std::uint16_t key, const SpellJobParams& p) {
    if (p.byte(4) != 0) {
        confuse_area_step(w, key);
    } else {
        confuse_step(w, key);
    }
}

void hypnotize_kind(World& w, std::uint16_t key, const SpellJobParams& p) {
    if (p.byte(4) != 0) {
        hypnotize_area_step(w, key);
    } else {
        hypnotize_step(w, key, p.byte(5) != 0);
    }
}

void roots_kind(World& w, std::uint16_t key, const SpellJobParams& p) {
    if (p.byte(4) != 0) {
        roots_area_step(w, key, false);
    } else {
        roots_step(w, key);
    }
}

void feet_of_clay_kind(World& w, std::uint16_t key, const SpellJobParams&) {
    roots_area_step(w, key, true);
}

// Kind 34: the target fights anyone for a charisma-scaled time; at the end the figures that
// remembered it as an attacker forget it unless it is their enemy.
void amok_kind(World& w, std::uint16_t key, const SpellJobParams&) {
    auto ctx = w.load_figure_spell(key, false);
    if (!ctx) return;
    const RunningSpell& s = ctx->first;
    const SpellRecord& r = ctx->second;
    const std::uint16_t caster = s.caster.figure_id();
    const std::uint16_t target = s.target.figure;
    if (w.bump_spell_runs(key) == 1) {
        const bool resisted = w.resist_roll(s, target);
        const FigureRecord* t = w.figure(target);
        if (resisted || t == nullptr || (t->state_flags & kLastStand) != 0 || t->level >= r.param(1)) {
            resisted_output(w, s, target);
            w.spell_relation_step(caster, target);
            w.drop_spell_holds(key, target, 0x04);
            w.end_spell(key);
            return;
        }
        if (!w.settle_spell_stacking(key)) {
            w.end_spell(key);
            return;
        }
        RunningSpell* live = w.running_spell(key);
        live->flags |= 0x04;
        const std::uint32_t ms = charisma_scaled(w, caster, r.param(0)) & 0xFFFF;
        live->countdown = add_ticks(live->countdown, ms / 100);
        const std::uint16_t lasts = live->countdown;
        w.start_spell_visual(3, s, target, lasts);
        if (FigureRecord* tf = w.figure(target)) {
            tf->state_flags |= 0x40;
            tf->aggro.fill(AggroEntry{});
            tf->state_flags &= ~figure_flags::kHasAggro;
        }
        w.trace_spell(s.spell, s.line, target, "lasts ticks", ms / 100, "(caster charisma + 15) * Params[0] * 2 / 100 ms");
        w.push_spell_output4(0, caster, target, s.spell, 0);
        return;
    }
    w.drop_spell_holds(key, target, 0x04);
    const FigureRecord* t = w.figure(target);
    const std::optional<FigureRecord> amok = t ? std::optional<FigureRecord>(*t) : std::nullopt;
    for (auto& [id, f] : w.figures) {
        bool any_hostile = false;
        for (std::size_t i = 0; i < f.aggro.size(); ++i) {
            const std::uint16_t a = f.aggro[i].figure;
            if (a == 0) continue;
            const FigureRecord* af = w.figure(a);
            if (af != nullptr && amok && w.figures_hostile(*af, *amok)) {
                any_hostile = true;
            } else {
                clear_attacker(f, a);
            }
        }
        if (!any_hostile && aggro_empty(f)) f.state_flags &= ~figure_flags::kHasAggro;
    }
    w.end_spell(key);
}

// Kind 35: the target serves the caster while the caster keeps it, by paying mana every period
// or by the keep roll.
void servant_kind(World& w, std::uint16_t key, const SpellJobParams& p) {
    const RunningSpell* found = w.running_spell(key);
    if (found == nullptr) return;
    const RunningSpell s = *found;
    const std::uint16_t target = s.target.figure_id();
    const FigureRecord* t = living_figure(w, target);
    if (t == nullptr) {
        w.end_spell(key);
        return;
    }
    const std::uint8_t mode = p.byte(8);
    const SpellRecord* r = w.spell_tables.spell(s.spell);
    const std::uint16_t caster = s.caster.figure_id();
    const FigureRecord* c = living_figure(w, caster);
    if (r == nullptr || c == nullptr || (t->state_flags & kLastStand) != 0 || (mode == 2 && (t->state_flags & 0x01) == 0) ||
        !w.settle_spell_stacking(key)) {
        w.release_charmed(key, target);
        return;
    }
    const SpellRecord rec = *r;
    t = w.figure(target);
    c = w.figure(caster);
    const std::uint64_t level_k = std::uint64_t{t->level} * 1000;
    bool too_high = false;
    if (mode == 1) {
        const std::uint64_t curve = charm_curve(c->stat(StatKind::Charisma).effective(), c->level);
        too_high = level_k > ((curve * rec.param(2)) & 0xFFFF);
    } else if (mode == 2) {
        too_high = level_k > ((std::uint64_t{rec.param(2)} * 1000) & 0xFFFF);
    }
    if (too_high) {
        w.start_spell_visual(11, s, target, 10);
        w.release_charmed(key, target);
        return;
    }
    const std::uint8_t n = w.bump_spell_runs(key);
    const std::uint16_t period = ticks_of_ms(rec.param(0));
    if (n == 1) {
        const bool animal = (p.byte(9) & 1) != 0;
        if (mode != 2 && animal && !w.figure_has_animal_race(target)) {
            w.release_charmed(key, target);
            return;
        }
        const bool resisted = w.resist_roll(s, target);
        const FigureRecord* tt = w.figure(target);
        const FigureRecord* cc = w.figure(caster);
        const bool allied = tt != nullptr && cc != nullptr && w.figures_allied(*cc, *tt);
        const bool last_stand = tt == nullptr || (tt->state_flags & kLastStand) != 0;
        bool fails = resisted || last_stand;
        if (!(mode == 1 && animal)) fails = fails || allied;
        if (mode == 0) fails = fails || (tt != nullptr && tt->level >= rec.param(6));
        if (fails) {
            w.start_spell_visual(11, s, target, 10);
            w.release_charmed(key, target);
            return;
        }
        const std::uint32_t length = std::uint32_t{p.byte(4)} | std::uint32_t{p.byte(5)} << 8 |
                                     std::uint32_t{p.byte(6)} << 16 | std::uint32_t{p.byte(7)} << 24;
        const SpellRecord* own = w.spell_tables.spell(s.spell);
        const std::uint32_t visual = insert_effect(w, s, 3, effect_target::Figure{target}, length, own ? own->line : 0);
        w.set_spell_variable(key, 6, visual);
        w.start_spell(kTrancePicture, SpellTarget::of_figure(target), SpellTarget::of_figure(target));
        w.prune_aggro_after_side_change(target, caster);
        w.forget_attacker_everywhere(target);
        w.hold_for_spell(caster, key);
        if (FigureRecord* tf = w.figure(target)) {
            tf->master = caster;
            tf->state_flags &= ~kServedBit;
        }
        if (RunningSpell* live = w.running_spell(key)) live->countdown = period;
        w.push_spell_output4(0, caster, target, s.spell, 0);
        w.trace_spell(s.spell, s.line, target, "controlled by", caster, "the caster");
        return;
    }
    bool kept = false;
    if ((p.byte(10) & 1) != 0) {
        kept = w.figure_mana_left(caster) >= rec.param(1);
        if (kept) w.add_mana_used(caster, static_cast<std::int32_t>(std::min<std::uint32_t>(rec.param(1), 0xFFFF)));
    } else {
        kept = w.charm_keep_roll(caster, target, rec);
    }
    if (!kept) {
        w.start_spell_visual(11, s, target, 10);
        w.release_charmed(key, target);
        return;
    }
    if (RunningSpell* live = w.running_spell(key)) live->countdown = period;
    if ((p.byte(11) & 1) != 0 && n % 2 == 1) w.start_spell_visual(4, s, target, 25);
}

// Kind 36: a hostile figure below the level limit stops remembering the caster's side.
void befriend_kind(World& w, std::uint16_t key, const SpellJobParams&) {
    auto ctx = w.load_figure_spell(key, false);
    if (!ctx) return;
    const RunningSpell& s = ctx->first;
    const SpellRecord& r = ctx->second;
    const std::uint16_t caster = s.caster.figure_id();
    const std::uint16_t target = s.target.figure;
    const FigureRecord* c = caster != 0 ? w.figure(caster) : nullptr;
    const FigureRecord* t = w.figure(target);
    if (c == nullptr || t == nullptr || !w.figures_hostile(*c, *t)) {
        w.end_spell(key);
        return;
    }
    bool turned = t->level < r.param(0) && !w.resist_roll(s, target);
    if (turned) {
        const FigureRecord* again = w.figure(target);
        turned = again != nullptr && (again->state_flags & kLastStand) == 0;
    }
    if (turned) {
        w.start_spell_visual(3, s, target, s.countdown);
        w.prune_aggro_after_side_change(target, caster);
        w.push_spell_output4(0, caster, target, s.spell, 0);
    } else {
        resisted_output(w, s, target);
        w.spell_relation_step(caster, target);
    }
    w.end_spell(key);
}

// Kind 54: a bound servant (not a copy) below the level limit loses its master.
void unbind_kind(World& w, std::uint16_t key, const SpellJobParams&) {
    auto ctx = w.load_figure_spell(key, false);
    if (!ctx) return;
    const RunningSpell& s = ctx->first;
    const SpellRecord& r = ctx->second;
    const std::uint16_t caster = s.caster.figure_id();
    const std::uint16_t target = s.target.figure;
    const FigureRecord* t = w.figure(target);
    if (t != nullptr && t->kind == 12 && (t->state_flags & kCopyMark) == 0 && t->master != 0) {
        if (t->level >= r.param(0) || w.resist_roll(s, target)) {
            w.start_spell_visual(11, s, target, 10);
            w.spell_relation_step(caster, target);
            w.push_spell_output4(1, caster, target, s.spell, 0);
        } else {
            w.start_spell_visual(3, s, target, 25);
            w.spell_relation_step(caster, target);
            if (FigureRecord* tf = w.figure(target)) {
                tf->master = 0;
                tf->state_flags &= ~kServedBit;
            }
            w.push_spell_output4(0, caster, target, s.spell, 0);
        }
    }
    w.end_spell(key);
}

}  // namespace effect_kinds

}  // namespace ks::game
