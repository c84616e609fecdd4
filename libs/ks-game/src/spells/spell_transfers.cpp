// Life and mana moved between figures by spells: the mana-used change, the percentage heal, the
// shift of a caster's loss onto its friends around it (kinds 57 and 58), and the support kinds
// that heal or mark friends (kinds 31, 61, 62, 63) or only show a picture (kind 69).
#include <algorithm>

#include "effect_kinds.hpp"

namespace ks::game {

namespace {

// A figure under a spell of this line is not healed.
constexpr std::uint16_t kRemedilessLine = 41;

// A lost amount (life lost, mana used) set to a value kept within 0..65535 and then within the
// maximum; a maximum of 0 leaves 0.
void set_lost(FigureStat& stat, std::int64_t value) {
    const std::int64_t kept = std::clamp<std::int64_t>(value, 0, 0xFFFF);
    stat.spent = static_cast<std::uint16_t>(std::min<std::int64_t>(kept, stat.effective()));
}

}  // namespace

void World::add_mana_used(std::uint16_t fig, std::int32_t delta) {
    FigureRecord* f = figure(fig);
    if (f == nullptr) return;
    FigureStat& mana = f->stat(StatKind::Mana);
    set_lost(mana, std::int64_t{mana.spent} + delta);
}

void World::heal_percent(std::uint16_t caster, const RunningSpell& spell, std::uint16_t target, std::uint32_t percent) {
    if (figure_has_spell_of_line(target, kRemedilessLine)) return;
    FigureRecord* t = figure(target);
    if (t == nullptr) return;
    FigureStat& life = t->stat(StatKind::Life);
    const std::uint32_t max = life.effective();
    if (max != 0 && life.spent == 0) return;
    const std::uint64_t heal = std::uint64_t{percent} * max / 100;
    const auto amount = static_cast<std::uint16_t>(std::min<std::uint64_t>(heal, life.spent));
    start_spell_visual(3, spell, target, 10);
    if (FigureRecord* again = figure(target)) {
        FigureStat& l = again->stat(StatKind::Life);
        set_lost(l, std::int64_t{l.spent} - amount);
    }
    trace_spell(spell.spell, spell.line, target, "heal", amount, "Params[0] percent of the maximum life");
    combat_events.push_back(combat::Healed{caster, target, amount});
}

namespace effect_kinds {

namespace {

// The caster covers its loss of life or mana from the allies around it: the loss is shared out
// evenly, and what one giver cannot give is spread over those still to come. A life giver keeps
// at least 1 life, also when its life equals the share.
void shift_step(World& w, std::uint16_t key, bool life) {
    const RunningSpell* found = w.running_spell(key);
    if (found == nullptr) return;
    const RunningSpell s = *found;
    const SpellRecord* r = w.spell_tables.spell(s.spell);
    const std::uint8_t tag = s.target.tag;
    const std::uint16_t caster = s.caster.figure_id();
    const FigureRecord* c = caster != 0 ? w.figure(caster) : nullptr;
    if (r == nullptr || tag == 0 || (tag != 5 && !life) || c == nullptr) {
        w.end_spell(key);
        return;
    }
    const FigureRecord caster_copy = *c;
    const StatKind stat = life ? StatKind::Life : StatKind::Mana;
    if (caster_copy.stat(stat).spent == 0) {
        w.end_spell(key);
        return;
    }
    std::vector<std::uint16_t> givers;
    const auto radius = static_cast<std::uint16_t>(r->param(0) & 0xFFFF);
    for (std::uint16_t id : w.figures_around(caster_copy.cell.x, caster_copy.cell.y, radius)) {
        const FigureRecord* f = id != caster ? living_figure(w, id) : nullptr;
        if (f != nullptr && w.figures_allied(caster_copy, *f)) givers.push_back(id);
    }
    if (givers.empty()) {
        w.end_spell(key);
        return;
    }
    std::uint32_t share = caster_copy.stat(stat).spent / static_cast<std::uint32_t>(givers.size());
    for (std::size_t i = 0; i < givers.size(); ++i) {
        const std::size_t left = givers.size() - i;
        FigureRecord* g = w.figure(givers[i]);
        if (g == nullptr) continue;
        const std::uint32_t m = g->stat(stat).current();
        std::uint32_t amount = 0;
        if (!life) {
            amount = std::min(m, share);
        } else {
            amount = m > share ? share : (m > 0 ? m - 1 : 0);
        }
        if (amount != 0) {
            w.start_spell_visual(3, s, givers[i], 25);
            if (FigureRecord* giver = w.figure(givers[i])) {
                FigureStat& gs = giver->stat(stat);
                set_lost(gs, std::int64_t{gs.spent} + amount);
            }
            if (FigureRecord* cf = w.figure(caster)) {
                FigureStat& cs = cf->stat(stat);
                cs.spent = cs.spent > amount ? static_cast<std::uint16_t>(cs.spent - amount) : std::uint16_t{0};
            }
            w.trace_spell(s.spell, s.line, givers[i], life ? "life given" : "mana given", amount,
                          "the caster's loss shared among its friends");
        }
        if (amount < share && left > 1) {
            const FigureRecord* cf = w.figure(caster);
            share = (cf ? cf->stat(stat).spent : 0u) / static_cast<std::uint32_t>(left - 1);
        }
    }
    w.end_spell(key);
}

}  // namespace

void shift_mana_kind(World& w, std::uint16_t key, const SpellJobParams&) {
    shift_step(w, key, false);
}

void shift_life_kind(World& w, std::uint16_t key, const SpellJobParams&) {
    shift_step(w, key, true);
}

// Kind 63: heals Params[0] percent of the target's maximum life.
void blessing_kind(World& w, std::uint16_t key, const SpellJobParams&) {
    auto ctx = w.load_figure_spell(key, false);
    if (!ctx) return;
    const RunningSpell& s = ctx->first;
    w.heal_percent(s.caster.figure_id(), s, s.target.figure, ctx->second.param(0));
    w.end_spell(key);
}

// Kind 69: only the picture of a spell on its target.
void fake_spell_kind(World& w, std::uint16_t key, const SpellJobParams&) {
    auto ctx = w.load_figure_spell(key, false);
    if (!ctx) return;
    w.start_spell_visual(3, ctx->first, ctx->first.target.figure, 35);
    w.end_spell(key);
}

// Kind 62: the percentage heal on the target, then on up to Params[1] (at least one) of its
// friends within Params[2].
void heal_friends_kind(World& w, std::uint16_t key, const SpellJobParams&) {
    auto ctx = w.load_figure_spell(key, false);
    if (!ctx) return;
    const RunningSpell& s = ctx->first;
    const SpellRecord& r = ctx->second;
    const std::uint16_t caster = s.caster.figure_id();
    const std::uint16_t target = s.target.figure;
    w.heal_percent(caster, s, target, r.param(0));
    if (const FigureRecord* t = w.figure(target)) {
        const FigureRecord target_copy = *t;
        std::uint32_t count = 0;
        const auto radius = static_cast<std::uint16_t>(r.param(2) & 0xFFFF);
        for (std::uint16_t id : w.figures_around(target_copy.cell.x, target_copy.cell.y, radius)) {
            if (id == target) continue;
            const FigureRecord* f = living_figure(w, id);
            if (f == nullptr || !w.figures_allied(target_copy, *f) || w.figure_has_spell_of_line(id, kRemedilessLine))
                continue;
            w.heal_percent(caster, s, id, r.param(0));
            if (++count >= r.param(1)) break;
        }
    }
    w.end_spell(key);
}

// Kind 31: marks the figures around a ground point on every run for a number of runs; the
// marks of one run are released before the next. The counter does not wrap.
void area_mark_kind(World& w, std::uint16_t key, const SpellJobParams& p) {
    const auto area = load_area_spell(w, key);
    if (!area) return;
    const RunningSpell& s = area->s;
    const SpellRecord* r = &area->r;
    const std::optional<Cell> point = area->point;
    const std::uint8_t b4 = p.byte(4), b5 = p.byte(5), b6 = p.byte(6), b7 = p.byte(7);
    const std::uint16_t interval = ticks_of_ms(param_at(*r, b6));
    const std::uint32_t runs = var_of(s, 5);
    if (runs != 0) {
        w.release_spell_figures_control(key, false);
    } else {
        // The product wraps at 32 bits, as the original arithmetic does.
        const std::uint32_t ms = (b6 > 9 || b7 > 9) ? 0u : static_cast<std::uint32_t>(r->param(b6) * r->param(b7));
        const std::uint16_t lasts = ticks_of_ms(ms);
        insert_effect(w, s, 3, effect_target::AtCell{*point}, lasts, s.line);
        w.trace_spell(s.spell, s.line, 0, "lasts ticks", lasts, "Params[interval] * Params[runs] ms");
    }
    const std::uint32_t count = runs + 1;
    w.set_spell_variable(key, 5, count);
    if (b7 > 9 || count >= r->param(b7)) {
        w.end_spell(key);
        return;
    }
    const auto radius = static_cast<std::uint16_t>(param_at(*r, b5) & 0xFFFF);
    for (std::uint16_t id : w.figures_around(point->x, point->y, radius)) {
        FigureRecord* f = living_figure(w, id);
        if (f == nullptr) continue;
        w.link_figure_to_spell(id, key);
        f->state_flags |= 0x40;
        if (b4 != 0) w.running_spell(key)->flags |= 0x04;
    }
    w.running_spell(key)->countdown = interval;
}

// Kind 61: marks up to Params[2] friends of the caster around the target for Params[0] ms; the
// second run takes the marks back.
void mark_friends_kind(World& w, std::uint16_t key, const SpellJobParams& p) {
    const RunningSpell* found = w.running_spell(key);
    if (found == nullptr) return;
    const RunningSpell s = *found;
    const SpellRecord* r = w.spell_tables.spell(s.spell);
    if (r == nullptr || s.target.tag != 1) {
        w.end_spell(key);
        return;
    }
    if (w.bump_spell_runs(key) != 1) {
        for (std::uint16_t fig : w.figures_of_spell(key)) {
            w.drop_spell_holds(key, fig, 0x02);
            w.unlink_figure_from_spell(fig, key);
        }
        w.end_spell(key);
        return;
    }
    const std::uint16_t target = s.target.figure;
    const FigureRecord* t = target != 0 ? w.figure(target) : nullptr;
    if (t == nullptr) {
        w.end_spell(key);
        return;
    }
    const Cell centre = t->cell;
    const std::uint16_t caster = s.caster.figure_id();
    w.start_spell_visual(3, s, target, 100);
    RunningSpell* live = w.running_spell(key);
    live->flags |= 0x02;
    live->countdown = ticks_of_ms(r->param(0));
    FigureRecord* c = caster != 0 ? w.figure(caster) : nullptr;
    if (c != nullptr) c->state_flags |= 0x20;
    const std::optional<FigureRecord> caster_copy = c ? std::optional<FigureRecord>(*c) : std::nullopt;
    const std::uint32_t max = std::max<std::uint32_t>(r->param(2), 1);
    const std::uint16_t line = static_cast<std::uint16_t>(p.byte(4) | (p.byte(5) << 8));
    std::uint32_t marked = 0;
    for (std::uint16_t id : w.figures_around(centre.x, centre.y, static_cast<std::uint16_t>(r->param(3) & 0xFFFF))) {
        if (id == caster) continue;
        FigureRecord* f = living_figure(w, id);
        if (f == nullptr || !caster_copy || !w.figures_allied(*caster_copy, *f)) continue;
        if (p.byte(6) != 0 && !kind_affectable(*f)) continue;
        if (w.figure_has_spell_of_line(id, line)) continue;
        w.start_spell_visual(3, s, id, 100);
        w.link_figure_to_spell(id, key);
        if (FigureRecord* again = w.figure(id)) again->state_flags |= 0x20;
        if (++marked >= max) break;
    }
    w.trace_spell(s.spell, s.line, caster, "marked friends", marked, "at most Params[2]");
}

}  // namespace effect_kinds

}  // namespace ks::game
