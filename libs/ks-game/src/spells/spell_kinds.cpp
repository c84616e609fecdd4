// The effect kinds of the spell step. Direct damage (kind 3) is here; the other kinds are
// built with their own families and answer "not built" until then.
#include <algorithm>

#include "ks/game/orders/job_starts.hpp"
#include "ks/game/spells/spell_lines.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

constexpr std::string_view kIndexText[] = {"Params[0]", "Params[1]", "Params[2]", "Params[3]",
                                           "Params[4]", "Params[5]", "Params[i]"};

std::string_view index_text(std::uint8_t i) {
    return kIndexText[std::min<std::size_t>(i, 6)];
}

// The set-8 double: a caster whose set bonus is 8 doubles the amount on a roll 0..100 of at most 25.
std::uint32_t set8_double(World& w, const RunningSpell& s, std::uint32_t amount) {
    const FigureRecord* c = s.caster.figure_id() != 0 ? w.figure(s.caster.figure) : nullptr;
    if (c == nullptr || c->removed() || c->combat_trait != 8) return amount;
    return w.rng.roll(100) <= 25 ? amount * 2 : amount;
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

void direct_damage(World& w, std::uint16_t key, const SpellJobParams& p) {
    auto ctx = w.load_figure_spell(key, p.job_rule != 0);
    if (!ctx) return;
    const RunningSpell& s = ctx->first;
    const SpellRecord& r = ctx->second;
    const std::uint16_t caster = s.caster.figure_id();
    const std::uint16_t target = s.target.figure;
    if (w.resist_roll(s, target)) {
        if (p.relation_when_resisted != 0) w.spell_relation_step(caster, target);
        w.start_spell_visual(11, s, target, 10);
        w.push_spell_output4(1, caster, target, s.spell, 0);
        w.end_spell(key);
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

}  // namespace

bool run_effect_kind(World& world, std::uint16_t key, const SpellJobParams& params) {
    switch (params.kind) {
        case 3:
            direct_damage(world, key, params);
            return true;
        default:
            return false;
    }
}

}  // namespace ks::game
