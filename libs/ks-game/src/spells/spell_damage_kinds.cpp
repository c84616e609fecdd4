// Damage over time (kinds 44, 45, 67) and the drain and curse kinds (64, 66): a first hit, then
// periodic hits or a lasting curse, some of it turned to the caster's profit.
#include <algorithm>

#include "effect_kinds.hpp"
#include "ks/game/orders/combat.hpp"

namespace ks::game::effect_kinds {

namespace {

std::uint16_t low16(std::uint64_t v) {
    return static_cast<std::uint16_t>(v & 0xFFFF);
}

std::uint16_t saturate16(std::uint64_t v) {
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(v, 0xFFFF));
}

void refused(World& w, std::uint16_t key, const RunningSpell& s, std::uint16_t target, std::uint32_t visual_ticks) {
    w.start_spell_visual(11, s, target, visual_ticks);
    w.push_spell_output4(1, s.caster.figure_id(), target, s.spell, 0);
    w.end_spell(key);
}

void add_percent_saturating(FigureStat& stat, std::int32_t delta) {
    stat.percent = static_cast<std::int8_t>(std::clamp<std::int32_t>(std::int32_t{stat.percent} + delta, -128, 127));
}

}  // namespace

// Kind 44: a first hit of Params[0], then periodic hits that grow by Params[2] every Params[3]
// runs, for as long as the target lives.
void growing_damage_kind(World& w, std::uint16_t key, const SpellJobParams&) {
    auto ctx = w.load_figure_spell(key, true);
    if (!ctx) return;
    const RunningSpell& s = ctx->first;
    const SpellRecord& r = ctx->second;
    const std::uint16_t caster = s.caster.figure_id();
    const std::uint16_t target = s.target.figure;
    const std::uint16_t interval = ticks_of_ms(r.param(1));
    if (var_of(s, 5) == 0) {
        w.spell_relation_step(caster, target);
        const bool resisted = w.resist_roll(s, target);
        const FigureRecord* t = w.figure(target);
        if (resisted || (t != nullptr && t->level >= r.param(4))) {
            refused(w, key, s, target, 25);
            return;
        }
        w.start_spell_visual(3, s, target, 20);
        if (!w.settle_spell_stacking(key)) {
            w.end_spell(key);
            return;
        }
        w.bump_spell_runs(key);
        w.set_spell_variable(key, 14, r.param(0));
        w.running_spell(key)->countdown = interval;
        w.trace_spell(s.spell, s.line, target, "first damage", low16(r.param(0)), "Params[0]");
        w.push_spell_output4(0, caster, target, s.spell, low16(r.param(0)));
        first_hit(w, s, target, low16(r.param(0)));
        return;
    }
    const std::uint8_t n = w.bump_spell_runs(key);
    if (r.param(3) != 0 && n % r.param(3) == 0) {
        const RunningSpell* live = w.running_spell(key);
        if (live != nullptr) w.set_spell_variable(key, 14, var_of(*live, 14) + r.param(2));
    }
    const RunningSpell* live = w.running_spell(key);
    periodic_hit(w, s, target, live ? var_of(*live, 14) : 0);
    if (RunningSpell* again = w.running_spell(key)) again->countdown = interval;
    w.start_spell_visual(4, s, target, 15);
}

// Kind 45: charisma-scaled hits on a target of the undead race bit, Params[2] − 1 of them.
void charisma_damage_kind(World& w, std::uint16_t key, const SpellJobParams&) {
    auto ctx = w.load_figure_spell(key, false);
    if (!ctx) return;
    const RunningSpell& s = ctx->first;
    const SpellRecord& r = ctx->second;
    const std::uint16_t caster = s.caster.figure_id();
    const std::uint16_t target = s.target.figure;
    const FigureRecord* t = w.figure(target);
    if (t == nullptr || (t->state_flags & 0x01) == 0) {
        w.start_spell_visual(11, s, target, 10);
        w.end_spell(key);
        return;
    }
    const std::uint16_t d = low16((std::uint64_t{caster_charisma(w, caster)} + 15) * r.param(0) / 50);
    const std::uint16_t interval = ticks_of_ms(r.param(1));
    const std::uint8_t n = w.bump_spell_runs(key);
    if (n == 1) {
        if (w.resist_roll(s, target)) {
            w.spell_relation_step(caster, target);
            refused(w, key, s, target, 10);
            return;
        }
        w.start_spell_visual(3, s, target, 15);
        w.start_spell_visual(4, s, target, 25);
        w.running_spell(key)->countdown = interval;
        w.trace_spell(s.spell, s.line, target, "damage", d, "(caster charisma + 15) * Params[0] * 2 / 100");
        w.push_spell_output4(0, caster, target, s.spell, d);
        first_hit(w, s, target, d);
        return;
    }
    if (n >= r.param(2)) {
        w.end_spell(key);
        return;
    }
    w.start_spell_visual(4, s, target, 25);
    w.running_spell(key)->countdown = interval;
    periodic_hit(w, s, target, d);
}

// Kind 67: a first hit from the caster's attack value, then Params[5] − 1 smaller periodic hits.
void attack_damage_kind(World& w, std::uint16_t key, const SpellJobParams&) {
    auto ctx = w.load_figure_spell(key, false);
    if (!ctx) return;
    const RunningSpell& s = ctx->first;
    const SpellRecord& r = ctx->second;
    const std::uint16_t caster = s.caster.figure_id();
    const std::uint16_t target = s.target.figure;
    const std::uint8_t n = w.bump_spell_runs(key);
    if (n == 1) {
        w.spell_relation_step(caster, target);
        if (w.resist_roll(s, target)) {
            refused(w, key, s, target, 10);
            return;
        }
        RunningSpell* live = w.running_spell(key);
        live->countdown = add_ticks(live->countdown, ticks_of_ms(r.param(6)));
        w.start_spell_visual(3, s, target, live->countdown);
        const FigureRecord* c = caster != 0 ? w.figure(caster) : nullptr;
        const FigureRecord* t = w.figure(target);
        const std::uint32_t a = (c && t) ? figure::attack_value(*c, *t, low16(r.param(4)), figure::AttackSplit{0, 100, 100}, false)
                                         : 0u;
        const std::uint16_t first = saturate16(std::uint64_t{a} + r.param(2) + r.param(0));
        w.push_spell_output4(0, caster, target, s.spell, first);
        first_hit(w, s, target, first);
        return;
    }
    const std::uint64_t periodic = std::uint64_t{r.param(3)} + r.param(1);
    if (n >= r.param(5)) {
        periodic_hit(w, s, target, saturate16(periodic));
        w.end_spell(key);
        return;
    }
    w.running_spell(key)->countdown = ticks_of_ms(r.param(6));
    periodic_hit(w, s, target, saturate16(periodic));
}

// Kind 64: a hit that heals the caster by a share of it and lowers the target's agility and
// fight speed until the spell runs out.
void drain_curse_kind(World& w, std::uint16_t key, const SpellJobParams&) {
    auto ctx = w.load_figure_spell(key, false);
    if (!ctx) return;
    const RunningSpell& s = ctx->first;
    const SpellRecord& r = ctx->second;
    const std::uint16_t caster = s.caster.figure_id();
    const std::uint16_t target = s.target.figure;
    const auto agility = static_cast<std::int8_t>(r.param(2) & 0xFF);
    const auto fight = static_cast<std::int8_t>(r.param(3) & 0xFF);
    if (var_of(s, 5) != 0) {
        w.add_agility_fight_speed(agility, fight, target);
        w.end_spell(key);
        return;
    }
    w.spell_relation_step(caster, target);
    if (w.resist_roll(s, target)) {
        w.push_spell_output4(1, caster, target, s.spell, 0);
        w.end_spell(key);
        return;
    }
    RunningSpell* live = w.running_spell(key);
    live->countdown = add_ticks(live->countdown, ticks_of_ms(r.param(4)));
    w.start_spell_visual(3, s, target, live->countdown);
    w.bump_spell_runs(key);
    const std::uint16_t d = low16(r.param(0));
    w.push_spell_output4(0, caster, target, s.spell, d);
    first_hit(w, s, target, d);
    if (FigureRecord* c = living_figure(w, caster)) {
        const std::uint16_t heal = low16(std::uint64_t{r.param(1)} * d / 100);
        FigureStat& life = c->stat(StatKind::Life);
        life.spent = life.spent > heal ? static_cast<std::uint16_t>(life.spent - heal) : std::uint16_t{0};
        life.spent = std::min(life.spent, life.effective());
        w.combat_events.push_back(combat::Healed{caster, caster, heal});
    }
    if (FigureRecord* t = w.figure(target)) {
        add_percent_saturating(t->stat(StatKind::Agility), -std::int32_t{agility});
        add_percent_saturating(t->stat(StatKind::FightSpeed), -std::int32_t{fight});
    }
}

// Kind 66: a hit that grows with the target's intelligence between two bounds, mana taken to the
// caster, and a low-level target forgets the caster.
void mind_shock_kind(World& w, std::uint16_t key, const SpellJobParams&) {
    auto ctx = w.load_figure_spell(key, false);
    if (!ctx) return;
    const RunningSpell& s = ctx->first;
    const SpellRecord& r = ctx->second;
    const std::uint16_t caster = s.caster.figure_id();
    const std::uint16_t target = s.target.figure;
    w.spell_relation_step(caster, target);
    if (w.resist_roll(s, target)) {
        w.push_spell_output4(1, caster, target, s.spell, 0);
        w.end_spell(key);
        return;
    }
    w.start_spell_visual(3, s, target, s.countdown);
    const FigureRecord* t = w.figure(target);
    const std::uint64_t i = t ? t->stat(StatKind::Intelligence).effective() : 0u;
    const std::uint64_t p0 = r.param(0), p1 = r.param(1), p2 = r.param(2), p3 = r.param(3);
    std::uint64_t damage = 0;
    if (i > p3) {
        damage = p1;
    } else if (i < p2) {
        damage = p0;
    } else {
        const std::uint64_t rise = p1 > p0 ? p1 - p0 : 0;
        const std::uint64_t span = p3 > p2 ? p3 - p2 : 1;
        damage = p0 + rise * ((i - p2) * 1000 / span) / 1000;
    }
    const std::uint16_t dealt = saturate16(damage);
    w.trace_spell(s.spell, s.line, target, "damage", dealt, "Params[0] below Params[2] intelligence, Params[1] above Params[3]");
    w.push_spell_output4(0, caster, target, s.spell, dealt);
    first_hit(w, s, target, dealt);
    const std::uint64_t factor = 2 * std::uint64_t{caster_charisma(w, caster)} + 30;
    const std::uint32_t m = w.figure(target) ? static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                                   factor * r.param(4) / 100, w.figure_mana_left(target)))
                                             : 0u;
    if (m != 0) {
        w.add_mana_used(target, static_cast<std::int32_t>(m));
        if (living_figure(w, caster) != nullptr) w.add_mana_used(caster, -static_cast<std::int32_t>(m));
    }
    if (FigureRecord* tf = w.figure(target); tf != nullptr && tf->level < r.param(5) && (tf->state_flags & 0x01000000) == 0) {
        for (AggroEntry& e : tf->aggro)
            if (e.figure == caster) e = AggroEntry{};
    }
    w.end_spell(key);
}

}  // namespace ks::game::effect_kinds
