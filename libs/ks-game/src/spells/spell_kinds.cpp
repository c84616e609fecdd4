// The effect kinds of the spell step: one function per kind, found through one table keyed by
// the kind. A kind without a function answers "not built" and its spell ends as unsupported.
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "effect_kinds.hpp"

namespace ks::game {

namespace {

using effect_kinds::param_at;
using effect_kinds::set_double;
using effect_kinds::ticks_of_ms;
using effect_kinds::var_of;

constexpr std::string_view kIndexText[] = {"Params[0]", "Params[1]", "Params[2]", "Params[3]",
                                           "Params[4]", "Params[5]", "Params[i]"};

std::string_view index_text(std::uint8_t i) {
    return kIndexText[std::min<std::size_t>(i, 6)];
}


std::uint32_t set8_double(World& w, const RunningSpell& s, std::uint32_t amount) {
    return set_double(w, s, 8, amount);
}

std::uint32_t shock_damage(const SpellRecord& r, const FigureRecord* t) {
    const std::uint32_t i = t ? t->stat(StatKind::Intelligence).effective() : 0;
    const std::uint32_t p0 = r.param(0), p1 = r.param(1), p2 = r.param(2), p3 = r.param(3);
    if (i > p2) return p0;
    if (i < p3) return p1;
    const std::uint32_t span = p2 > p3 ? p2 - p3 : 1;
    const std::uint32_t rise = p0 > p1 ? p0 - p1 : 0;
    return p1 + rise * ((i - p3) * 1000 / span) / 1000;
}

// The resisted pattern: an optional relation step, the resisted visual on the target, the output
// with the resisted flag, and the end of the spell.
void end_resisted(World& w, std::uint16_t key, const RunningSpell& s, std::uint16_t target, std::uint32_t visual,
                  bool relation) {
    const std::uint16_t caster = s.caster.figure_id();
    if (relation) w.spell_relation_step(caster, target);
    w.start_spell_visual(11, s, target, visual);
    w.push_spell_output4(1, caster, target, s.spell, 0);
    w.end_spell(key);
}

void direct_damage(World& w, std::uint16_t key, const SpellJobParams& p) {
    auto ctx = w.load_figure_spell(key, p.job_rule != 0);
    if (!ctx) return;
    const RunningSpell& s = ctx->first;
    const SpellRecord& r = ctx->second;
    const std::uint16_t caster = s.caster.figure_id();
    const std::uint16_t target = s.target.figure;
    if (w.resist_roll(s, target)) {
        end_resisted(w, key, s, target, 10, p.relation_when_resisted != 0);
        return;
    }
    std::uint32_t damage = 0;
    std::string_view formula;
    if (p.shock_curve != 0) {
        damage = shock_damage(r, w.figure(target));
        formula = "Shock curve: Params[0] above Params[2] intelligence, Params[1] below Params[3]";
    } else {
        damage = r.param(p.damage_index) & 0xFFFF;
        formula = index_text(p.damage_index);
    }
    w.trace_spell(s.spell, s.line, target, "damage", damage, formula);
    w.push_spell_output4(0, caster, target, s.spell, static_cast<std::uint16_t>(std::min<std::uint32_t>(damage, 0xFFFF)));
    w.start_spell_visual(3, s, target, 25);
    const FigureRecord* t = w.figure(target);
    const std::uint16_t life_before = t ? t->life() : std::uint16_t{0};
    const std::uint32_t dealt = std::min<std::uint32_t>(set8_double(w, s, damage), 0xFFFF);
    w.apply_spell_hit(caster, target, static_cast<std::uint16_t>(dealt), false, 2);
    if (p.self_damage != 0) {
        const auto amount = static_cast<std::uint16_t>(r.param(p.self_damage_index) & 0xFFFF);
        w.trace_spell(s.spell, s.line, caster, "self damage", amount, index_text(p.self_damage_index));
        w.apply_spell_hit(caster, caster, amount, false, 2);
    }
    if (p.life_drain != 0) {
        if (FigureRecord* c = caster != 0 ? w.figure(caster) : nullptr; c != nullptr && spells::living(*c)) {
            const auto drained = static_cast<std::uint16_t>(std::min<std::uint32_t>(damage, life_before));
            w.trace_spell(s.spell, s.line, caster, "life drained", drained, "min(Params[0], target life)");
            FigureStat& life = c->stat(StatKind::Life);
            life.spent = life.spent > drained ? static_cast<std::uint16_t>(life.spent - drained) : std::uint16_t{0};
            life.spent = std::min(life.spent, life.effective());
            w.combat_events.push_back(combat::Healed{caster, caster, drained});
        }
    }
    w.end_spell(key);
}

// Kind 23: damage after the target's resistance; nothing landed shows the resisted visual.
void resisted_damage_kind(World& w, std::uint16_t key, const SpellJobParams&) {
    const RunningSpell* s = w.running_spell(key);
    if (s == nullptr) return;
    const std::uint16_t caster = s->caster.figure_id();
    const std::uint16_t target = s->target.figure_id();
    const SpellRecord* r = w.spell_tables.spell(s->spell);
    const std::uint16_t damage = r ? w.resisted_damage(s->line, caster, target, r->param(0)) : std::uint16_t{0};
    if (damage != 0) {
        w.start_spell_visual(3, *s, target, 25);
        w.apply_spell_hit(caster, target, damage, true, 2);
    } else {
        w.start_spell_visual(11, *s, target, 10);
    }
    w.end_spell(key);
}

// The charisma factor of heals and mana kinds: twice the caster's charisma plus 30 (30 without a
// caster figure).
std::uint32_t charisma_factor(const World& w, const RunningSpell& s) {
    const FigureRecord* c = s.caster.figure_id() != 0 ? w.figure(s.caster.figure) : nullptr;
    return c ? 2u * c->stat(StatKind::Charisma).effective() + 30u : 30u;
}

// A figure under a spell of this line is not healed.
constexpr std::uint16_t kNoHealLine = 41;

void heal_figure(FigureRecord& f, std::uint32_t amount) {
    FigureStat& life = f.stat(StatKind::Life);
    if (std::int32_t{life.base} + life.bonus <= 0) {
        life.spent = 0;
        return;
    }
    life.spent = life.spent > amount ? static_cast<std::uint16_t>(life.spent - amount) : std::uint16_t{0};
    life.spent = std::min(life.spent, life.effective());
}

// Kind 7: a heal of one figure, optionally paid with the caster's own life.
void heal_kind(World& w, std::uint16_t key, const SpellJobParams& p) {
    auto ctx = w.load_figure_spell(key, false);
    if (!ctx) return;
    const RunningSpell& s = ctx->first;
    const SpellRecord& r = ctx->second;
    const std::uint16_t caster = s.caster.figure_id();
    const std::uint16_t target = s.target.figure;
    if (p.self_sacrifice != 0) {
        const FigureRecord* c = caster != 0 ? w.figure(caster) : nullptr;
        const FigureRecord* t = w.figure(target);
        if (target == caster || c == nullptr || t == nullptr || !w.figures_allied(*c, *t)) {
            w.end_spell(key);
            return;
        }
    }
    if (w.figure_has_spell_of_line(target, kNoHealLine)) {
        w.end_spell(key);
        return;
    }
    std::uint64_t amount = 0;
    std::string_view formula;
    switch (p.amount_mode) {
        case 0:
            amount = std::uint64_t{charisma_factor(w, s)} * (p.amount_index < 10 ? r.param(p.amount_index) : 0) / 100;
            formula = "(caster charisma + 15) * Params[0] * 2 / 100";
            break;
        case 1:
            amount = p.amount_index < 10 ? r.param(p.amount_index) & 0xFFFF : 0;
            formula = "Params[0]";
            break;
        default: {
            const FigureRecord* t = w.figure(target);
            amount = t ? t->stat(StatKind::Life).spent : 0;
            formula = "the target's missing life";
            break;
        }
    }
    // The factor product is taken in 64 bits; the double and the cap keep the heal in range.
    amount = set_double(w, s, 9, static_cast<std::uint32_t>(std::min<std::uint64_t>(amount, 0xFFFFFFFF)));
    w.start_spell_visual(3, s, target, 35);
    const auto healed = static_cast<std::uint16_t>(std::min<std::uint64_t>(amount, 32766));
    w.trace_spell(s.spell, s.line, target, "heal", healed, formula);
    if (FigureRecord* t = w.figure(target)) heal_figure(*t, healed);
    w.combat_events.push_back(combat::Healed{caster, target, healed});
    if (p.self_sacrifice != 0) {
        const auto self = static_cast<std::uint16_t>(r.param(1) & 0xFFFF);
        w.trace_spell(s.spell, s.line, caster, "self damage", self, "Params[1]");
        w.apply_spell_hit(caster, caster, self, false, 2);
    }
    w.end_spell(key);
}

// Kind 19: a missile whose damage lands when it arrives; six units take a tenth.
void magic_missile(World& w, std::uint16_t key, const SpellJobParams&) {
    auto ctx = w.load_figure_spell(key, true);
    if (!ctx) return;
    const RunningSpell& s = ctx->first;
    const SpellRecord& r = ctx->second;
    const std::uint16_t caster = s.caster.figure_id();
    const std::uint16_t target = s.target.figure;
    if (w.resist_roll(s, target)) {
        end_resisted(w, key, s, target, 40, true);
        return;
    }
    const std::int16_t flight = w.flight_ticks_between(caster, target);
    std::uint32_t damage = set8_double(w, s, w.resisted_damage(s.line, caster, target, r.param(0)));
    const FigureRecord* t = w.figure(target);
    constexpr std::uint16_t kTenthUnits[] = {2236, 2238, 2239, 2244, 2245, 2249};
    if (t != nullptr && std::find(std::begin(kTenthUnits), std::end(kTenthUnits), t->unit) != std::end(kTenthUnits))
        damage = (damage * 100 + 48) / 1000;
    const auto dealt = static_cast<std::uint16_t>(std::min<std::uint32_t>(damage, 0xFFFF));
    w.trace_spell(s.spell, s.line, target, "damage", dealt,
                  "(spell damage factor * Params[0] + 5000) / 10000, set-8 doubled, six unit ids /10");
    w.trace_spell(s.spell, s.line, target, "flight ticks", flight, "distance * 1400 / 5000");
    w.push_spell_output4(0, caster, target, s.spell, dealt);
    w.start_spell_visual(3, s, target, static_cast<std::uint32_t>(flight));
    PendingMissileHit hit;
    hit.due = w.tick + static_cast<std::uint64_t>(flight);
    hit.hit_kind = 1;
    hit.value = dealt;
    if (t != nullptr) {
        hit.x = t->cell.x;
        hit.y = t->cell.y;
    }
    hit.attacker = caster;
    hit.target = target;
    hit.spell = s.spell;
    hit.aimed = 1;
    w.spell_table.deliveries.push_back(hit);
    w.end_spell(key);
}

// Mana taken from a figure raises its mana used, at most its maximum; mana given back lowers it.
void take_mana(FigureRecord& f, std::uint32_t amount) {
    FigureStat& mana = f.stat(StatKind::Mana);
    const std::uint32_t used = std::min<std::uint32_t>(std::uint32_t{mana.spent} + amount, 0xFFFF);
    mana.spent = static_cast<std::uint16_t>(std::min<std::uint32_t>(used, mana.effective()));
}

void give_mana(FigureRecord& f, std::uint32_t amount) {
    FigureStat& mana = f.stat(StatKind::Mana);
    const std::uint32_t used = mana.spent > amount ? mana.spent - amount : 0;
    mana.spent = static_cast<std::uint16_t>(std::min<std::uint32_t>(used, mana.effective()));
}

// Kind 11: mana drained to the caster (mode 0), given to the target (mode 1), or bought with
// the caster's own life (mode 2).
void mana_kind(World& w, std::uint16_t key, const SpellJobParams& p) {
    auto ctx = w.load_figure_spell(key, false);
    if (!ctx) return;
    const RunningSpell& s = ctx->first;
    const SpellRecord& r = ctx->second;
    const std::uint16_t caster = s.caster.figure_id();
    const std::uint16_t target = s.target.figure;
    FigureRecord* c = caster != 0 ? w.figure(caster) : nullptr;
    const std::uint64_t scaled = std::uint64_t{charisma_factor(w, s)} * r.param(0) / 100;
    switch (p.mode) {
        case 0: {
            w.spell_relation_step(caster, target);
            if (w.resist_roll(s, target)) {
                w.start_spell_visual(11, s, target, 10);
                w.push_spell_output4(1, caster, target, s.spell, 0);
                break;
            }
            w.start_spell_visual(3, s, target, 25);
            const auto taken = static_cast<std::uint16_t>(std::min<std::uint64_t>(scaled, w.figure_mana_left(target)));
            w.trace_spell(s.spell, s.line, target, "mana taken", taken,
                          "min((caster charisma + 15) * Params[0] * 2 / 100, target mana)");
            if (FigureRecord* t = w.figure(target)) take_mana(*t, taken);
            if (c != nullptr && spells::living(*c)) give_mana(*c, taken);
            w.push_spell_output4(0, caster, target, s.spell, 0);
            break;
        }
        case 1: {
            w.start_spell_visual(3, s, target, 25);
            const auto given = static_cast<std::uint16_t>(scaled & 0xFFFF);
            w.trace_spell(s.spell, s.line, target, "mana given", given, "(caster charisma + 15) * Params[0] * 2 / 100");
            if (FigureRecord* t = w.figure(target)) give_mana(*t, given);
            if (c != nullptr) take_mana(*c, given);
            break;
        }
        case 2: {
            if (target != caster) break;
            w.start_spell_visual(3, s, target, 25);
            const std::uint32_t gained = std::min<std::uint32_t>(r.param(1), 2147483647u);
            const auto self = static_cast<std::uint16_t>(r.param(0) & 0xFFFF);
            w.trace_spell(s.spell, s.line, target, "mana gained", gained, "Params[1]");
            w.trace_spell(s.spell, s.line, target, "self damage", self, "Params[0]");
            if (FigureRecord* t = w.figure(target)) give_mana(*t, gained);
            w.apply_spell_hit(target, target, self, false, 2);
            break;
        }
        default:
            break;
    }
    w.end_spell(key);
}

// Kind 12: mana burned from the target, scaled by the caster's charisma plus 15.
void mana_burn(World& w, std::uint16_t key, const SpellJobParams&) {
    auto ctx = w.load_figure_spell(key, false);
    if (!ctx) return;
    const RunningSpell& s = ctx->first;
    const SpellRecord& r = ctx->second;
    const std::uint16_t caster = s.caster.figure_id();
    const std::uint16_t target = s.target.figure;
    w.spell_relation_step(caster, target);
    const bool resisted = w.resist_roll(s, target);
    if (resisted) {
        w.start_spell_visual(11, s, target, 10);
    } else {
        w.start_spell_visual(3, s, target, 25);
        const FigureRecord* c = caster != 0 ? w.figure(caster) : nullptr;
        const std::uint64_t charisma = (c ? c->stat(StatKind::Charisma).effective() : 0u) + 15u;
        // The product is kept to 31 bits before the division, as the original arithmetic does.
        const std::uint32_t burned = static_cast<std::uint32_t>(((charisma * r.param(0)) % 0x80000000ull) / 50) & 0xFFFF;
        const std::uint32_t amount = std::min<std::uint32_t>(burned, w.figure_mana_left(target));
        if (FigureRecord* t = w.figure(target)) take_mana(*t, amount);
    }
    w.push_spell_output4(resisted ? 1 : 0, caster, target, s.spell, 0);
    w.end_spell(key);
}

// The centre of an area spell: a ground target's cell, or the cell of the figure aimed at.
std::optional<Cell> spell_centre(const World& w, const RunningSpell& s) {
    if (w.spell_tables.spell(s.spell) == nullptr) return std::nullopt;
    if (s.target.tag == 4 || s.target.tag == 5) return Cell{s.target.x, s.target.y};
    if (s.target.figure_id() != 0) {
        if (const FigureRecord* f = w.figure(s.target.figure)) return f->cell;
    }
    return std::nullopt;
}

// A visual of the spell on a cell, anchored at the caster figure when there is one.
void area_visual(World& w, const RunningSpell& s, Cell at, std::uint32_t length) {
    VisualEffect e;
    e.kind = 3;
    e.line = s.line;
    e.spell = s.spell;
    e.slot = s.key;
    if (s.caster.figure_id() != 0) e.source = effect_target::Figure{s.caster.figure};
    e.target = effect_target::AtCell{at};
    e.start = w.tick;
    e.length = length;
    w.visual_effects.add(e);
}

// The figures around the centre that an area heal may heal: living, allied with an existing
// caster and free of the no-heal line (those get the resisted visual when `mark_blocked`).
std::vector<std::uint16_t> heal_candidates(World& w, const RunningSpell& s, Cell centre, std::uint16_t radius,
                                           bool mark_blocked) {
    std::vector<std::uint16_t> out;
    const FigureRecord* c = s.caster.figure_id() != 0 ? w.figure(s.caster.figure) : nullptr;
    for (std::uint16_t id : w.figures_around(centre.x, centre.y, radius)) {
        const FigureRecord* f = w.figure(id);
        if (f == nullptr || !spells::living(*f) || c == nullptr || !w.figures_allied(*c, *f)) continue;
        if (w.figure_has_spell_of_line(id, kNoHealLine)) {
            if (mark_blocked) w.start_spell_visual(11, s, id, 10);
            continue;
        }
        out.push_back(id);
    }
    return out;
}

// Heals one figure and reports it; a visual value of 0 shows no visual.
void heal_one(World& w, const RunningSpell& s, std::uint16_t id, std::uint16_t amount, std::string_view formula,
              std::uint32_t visual = 25) {
    if (visual != 0) w.start_spell_visual(3, s, id, visual);
    w.trace_spell(s.spell, s.line, id, "heal", amount, formula);
    if (FigureRecord* f = w.figure(id)) heal_figure(*f, amount);
    w.combat_events.push_back(combat::Healed{s.caster.figure_id(), id, amount});
}

// Kind 8: every allied figure around the centre is healed by the same charisma-scaled amount.
void area_heal(World& w, std::uint16_t key, const SpellJobParams&) {
    const RunningSpell* found = w.running_spell(key);
    if (found == nullptr) return;
    const RunningSpell s = *found;
    const auto centre = spell_centre(w, s);
    if (!centre) {
        w.end_spell(key);
        return;
    }
    const SpellRecord& r = *w.spell_tables.spell(s.spell);
    area_visual(w, s, *centre, 25);
    const auto amount = static_cast<std::uint32_t>((std::uint64_t{charisma_factor(w, s)} * r.param(1) / 100) & 0xFFFF);
    const auto radius = static_cast<std::uint16_t>(std::min<std::uint32_t>(r.param(0), 0xFFFF));
    for (std::uint16_t id : heal_candidates(w, s, *centre, radius, true)) {
        const auto healed = static_cast<std::uint16_t>(std::min<std::uint32_t>(set_double(w, s, 9, amount), 32766));
        heal_one(w, s, id, healed, "(caster charisma + 15) * Params[1] * 2 / 100");
    }
    w.end_spell(key);
}

// Kind 9: the nine most wounded allies around the centre, healed by rank from Params[1] on.
void ranked_area_heal(World& w, std::uint16_t key, const SpellJobParams&) {
    const RunningSpell* found = w.running_spell(key);
    if (found == nullptr) return;
    const RunningSpell s = *found;
    const auto centre = spell_centre(w, s);
    if (!centre) {
        w.end_spell(key);
        return;
    }
    const SpellRecord& r = *w.spell_tables.spell(s.spell);
    area_visual(w, s, *centre, 25);
    const auto radius = static_cast<std::uint16_t>(std::min<std::uint32_t>(r.param(0), 0xFFFF));
    std::vector<std::pair<std::int32_t, std::uint16_t>> ranked;
    for (std::uint16_t id : heal_candidates(w, s, *centre, radius, false)) {
        if (ranked.size() == 50) break;
        const FigureStat& life = w.figure(id)->stat(StatKind::Life);
        const std::int32_t max = life.effective();
        ranked.emplace_back(max == 0 ? 0 : (max - std::int32_t{life.spent}) * 100 / max, id);
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    constexpr std::string_view kRankText[] = {
        "(caster charisma + 15) * Params[1] * 2 / 100", "(caster charisma + 15) * Params[2] * 2 / 100",
        "(caster charisma + 15) * Params[3] * 2 / 100", "(caster charisma + 15) * Params[4] * 2 / 100",
        "(caster charisma + 15) * Params[5] * 2 / 100", "(caster charisma + 15) * Params[6] * 2 / 100",
        "(caster charisma + 15) * Params[7] * 2 / 100", "(caster charisma + 15) * Params[8] * 2 / 100",
        "(caster charisma + 15) * Params[9] * 2 / 100"};
    for (std::size_t rank = 0; rank < std::min<std::size_t>(ranked.size(), 9); ++rank) {
        const auto amount = static_cast<std::uint16_t>(std::uint64_t{charisma_factor(w, s)} * r.param(1 + rank) / 100);
        heal_one(w, s, ranked[rank].second, amount, kRankText[rank]);
    }
    w.end_spell(key);
}

// Kind 10: a heal every interval for Params[2] runs.
void heal_over_time(World& w, std::uint16_t key, const SpellJobParams&) {
    auto ctx = w.load_figure_spell(key, false);
    if (!ctx) return;
    const RunningSpell& s = ctx->first;
    const SpellRecord& r = ctx->second;
    const std::uint32_t n = s.vars.contains(5) ? s.vars.at(5) : 0;
    w.set_spell_variable(key, 5, n + 1);
    if (r.param(2) < std::uint64_t{n} + 1 || (n == 0 && !w.settle_spell_stacking(key))) {
        w.end_spell(key);
        return;
    }
    if (n == 0 || (n + 1) % 4 == 0) w.start_spell_visual(3, s, s.target.figure, 15);
    const auto amount = static_cast<std::uint16_t>(std::uint64_t{charisma_factor(w, s)} * r.param(0) / 100);
    heal_one(w, s, s.target.figure, amount, "(caster charisma + 15) * Params[0] * 2 / 100", 0);
    if (RunningSpell* live = w.running_spell(key)) live->countdown = ticks_of_ms(r.param(1));
}

// Periodic damage is doubled while variable 38 of the spell is 1.
std::uint32_t periodic_damage(const RunningSpell& s, std::uint32_t damage) {
    return var_of(s, 38) == 1 ? damage * 2 : damage;
}

// Kind 4: a first hit, then a hit every interval for a number of runs.
void burn_kind(World& w, std::uint16_t key, const SpellJobParams& p) {
    auto ctx = w.load_figure_spell(key, p.living_caster != 0);
    if (!ctx) return;
    const RunningSpell& s = ctx->first;
    const SpellRecord& r = ctx->second;
    const std::uint16_t caster = s.caster.figure_id();
    const std::uint16_t target = s.target.figure;
    if (p.living_caster != 0) {
        const FigureRecord* c = caster != 0 ? w.figure(caster) : nullptr;
        if (c == nullptr || !spells::living(*c)) {
            w.end_spell(key);
            return;
        }
    }
    const std::uint16_t interval = ticks_of_ms(param_at(r, p.interval_index));
    const std::uint32_t n = var_of(s, 18);
    if (n != 0) {
        w.start_spell_visual(4, s, target, 25);
        const std::uint32_t limit = param_at(r, p.runs_index);
        const bool goes_on = n < limit || (p.inclusive_runs != 0 && n <= limit);
        if (goes_on) {
            w.running_spell(key)->countdown = interval;
            w.set_spell_variable(key, 18, n + 1);
        }
        const auto damage = static_cast<std::uint16_t>(
            std::min<std::uint32_t>(periodic_damage(s, param_at(r, p.tick_damage_index) & 0xFFFF), 0xFFFF));
        w.trace_spell(s.spell, s.line, target, "burn", damage, index_text(p.tick_damage_index));
        w.apply_spell_hit(caster, target, damage, true, 2);
        if (!goes_on) w.end_spell(key);
        return;
    }
    if (w.resist_roll(s, target)) {
        end_resisted(w, key, s, target, 10, true);
        return;
    }
    w.start_spell_visual(3, s, target, p.first_visual);
    if (p.inclusive_runs != 0) w.start_spell_visual(4, s, target, 25);
    w.set_spell_variable(key, 18, 1);
    w.running_spell(key)->countdown = interval;
    const auto first = static_cast<std::uint16_t>(param_at(r, p.first_hit_index) & 0xFFFF);
    w.trace_spell(s.spell, s.line, target, "first hit", first, index_text(p.first_hit_index));
    w.trace_spell(s.spell, s.line, target, "interval ticks", interval, index_text(p.interval_index));
    w.push_spell_output4(0, caster, target, s.spell, first);
    const auto dealt = static_cast<std::uint16_t>(std::min<std::uint32_t>(set8_double(w, s, first), 0xFFFF));
    w.apply_spell_hit(caster, target, dealt, false, 2);
}

// Kind 5: a first hit that holds the target, then hits one smaller each interval down to 0.
void decay_kind(World& w, std::uint16_t key, const SpellJobParams&) {
    auto ctx = w.load_figure_spell(key, false);
    if (!ctx) return;
    const RunningSpell& s = ctx->first;
    const SpellRecord& r = ctx->second;
    const std::uint16_t caster = s.caster.figure_id();
    const std::uint16_t target = s.target.figure;
    const std::uint16_t interval = ticks_of_ms(r.param(1));
    const std::uint32_t current = var_of(s, 18);
    if (current == 0) {
        if (w.resist_roll(s, target)) {
            end_resisted(w, key, s, target, 10, true);
            return;
        }
        w.start_spell_visual(3, s, target, r.param(2) / 100);
        w.start_spell_visual(4, s, target, 25);
        const std::uint32_t runs = r.param(2) / std::max<std::uint32_t>(r.param(1), 1);
        w.set_spell_variable(key, 5, runs > 0 ? runs - 1 : 0);
        const auto damage = static_cast<std::uint16_t>(r.param(0) & 0xFFFF);
        w.set_spell_variable(key, 18, damage);
        w.push_spell_output4(0, caster, target, s.spell, damage);
        const auto dealt = static_cast<std::uint16_t>(std::min<std::uint32_t>(set8_double(w, s, damage), 0xFFFF));
        w.apply_spell_hit(caster, target, dealt, false, 2);
        FigureRecord* t = w.figure(target);
        if (t == nullptr || !spells::living(*t)) {
            w.end_spell(key);
            return;
        }
        t->state_flags |= 0x120;
        RunningSpell* live = w.running_spell(key);
        live->flags |= 0x03;
        live->countdown = interval;
        return;
    }
    w.start_spell_visual(4, s, target, 25);
    if (const std::uint32_t left = var_of(s, 5); left != 0) {
        w.set_spell_variable(key, 5, left - 1);
    } else {
        w.release_hold_flags(key);
    }
    const std::uint32_t d = current > 0 ? current - 1 : 0;
    w.set_spell_variable(key, 18, d);
    if (RunningSpell* live = w.running_spell(key)) live->countdown = interval;
    w.apply_spell_hit(caster, target, static_cast<std::uint16_t>(std::min<std::uint32_t>(periodic_damage(s, d), 0xFFFF)),
                      true, 2);
    if (current < 2) w.end_spell(key);
}

using EffectKindFn = void (*)(World&, std::uint16_t, const SpellJobParams&);

// The effect kinds by number; null where the kind is not built.
constexpr std::array<EffectKindFn, 70> kEffectKinds = [] {
    std::array<EffectKindFn, 70> t{};
    t[3] = direct_damage;
    t[4] = burn_kind;
    t[5] = decay_kind;
    t[7] = heal_kind;
    t[8] = area_heal;
    t[9] = ranked_area_heal;
    t[10] = heal_over_time;
    t[11] = mana_kind;
    t[12] = mana_burn;
    t[19] = magic_missile;
    t[23] = resisted_damage_kind;
    t[31] = effect_kinds::area_mark_kind;
    t[32] = effect_kinds::hypnotize_kind;
    t[33] = effect_kinds::confuse_kind;
    t[34] = effect_kinds::amok_kind;
    t[35] = effect_kinds::servant_kind;
    t[36] = effect_kinds::befriend_kind;
    t[37] = effect_kinds::forget_kind;
    t[38] = effect_kinds::disrupt_kind;
    t[39] = effect_kinds::distract_kind;
    t[40] = effect_kinds::calm_over_time_kind;
    t[41] = effect_kinds::calm_at_once_kind;
    t[48] = effect_kinds::roots_kind;
    t[49] = effect_kinds::feet_of_clay_kind;
    t[44] = effect_kinds::growing_damage_kind;
    t[45] = effect_kinds::charisma_damage_kind;
    t[54] = effect_kinds::unbind_kind;
    t[57] = effect_kinds::shift_mana_kind;
    t[58] = effect_kinds::shift_life_kind;
    t[61] = effect_kinds::mark_friends_kind;
    t[62] = effect_kinds::heal_friends_kind;
    t[63] = effect_kinds::blessing_kind;
    t[64] = effect_kinds::drain_curse_kind;
    t[66] = effect_kinds::mind_shock_kind;
    t[67] = effect_kinds::attack_damage_kind;
    t[69] = effect_kinds::fake_spell_kind;
    return t;
}();

}  // namespace

bool run_effect_kind(World& world, std::uint16_t key, const SpellJobParams& params) {
    const EffectKindFn fn = params.kind < kEffectKinds.size() ? kEffectKinds[params.kind] : nullptr;
    if (fn == nullptr) return false;
    fn(world, key, params);
    return true;
}

}  // namespace ks::game
