// Spell hits, resisted damage and shields, the resist roll and the relation step, landing
// missile hits, and the pending-hits phase.
#include <algorithm>
#include <array>

#include "ks/game/grid/proximity.hpp"
#include "ks/game/orders/combat.hpp"
#include "ks/game/orders/job_starts.hpp"
#include "ks/game/spells/spell_lines.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

std::uint16_t ResistRule::chance(const FigureRecord&, const FigureRecord&, std::uint8_t, std::uint8_t,
                                 std::optional<std::uint32_t>) {
    return 0;
}

bool ResistRule::resists(GameRng& rng, std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t chance) {
    return chance != 0 && rng.roll(99) < chance;
}

namespace {

std::uint16_t saturate16(std::uint64_t v) {
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(v, 0xFFFF));
}

// Call points of the figures' hit code (the death and forgetting operations of blows), which is
// built beside this engine: the figure's death is carried out with what the world has today.
void clear_after_death_call(World& w, std::uint16_t target) {
    w.clear_references(target);
}

void figure_died_call(World& w, std::uint16_t target) {
    w.kill_figure(target);
    w.end_figure_spells(target);
}

void answer_hit_call(World& w, std::uint16_t attacker, std::uint16_t target, std::uint16_t damage) {
    if (FigureRecord* t = w.figure(target)) figure::provoke_by_hit(*t, target, attacker, damage, w.tuning);
}

}  // namespace

void World::apply_spell_hit(std::uint16_t attacker, std::uint16_t target, std::uint16_t amount, bool push_output,
                            std::uint8_t damage_kind) {
    FigureRecord* t = figure(target);
    if (amount == 0 || t == nullptr || t->dead()) return;
    // Call point: the blow's defences and the running spell effects of `World::hit_damage` belong
    // to the figures' hit code; until it is built the amount passes unchanged.
    std::uint16_t damage = amount;
    if (damage_kind > 1) {
        push_event(event::DamagePhase{attacker, target, damage});
        if (damage == 0) return;
    }
    if (push_output) combat_events.push_back(combat::SpellDamage{attacker, target, damage});
    t = figure(target);
    FigureStat& life = t->stat(StatKind::Life);
    const std::uint16_t max = life.effective();
    life.spent = static_cast<std::uint16_t>(std::min<std::uint32_t>(std::uint32_t{life.spent} + damage, std::max(max, life.spent)));
    if (life.spent >= max) {
        t->state_flags |= figure_flags::kDead;
        t->order.job_target = JobTarget{};
    }
    if ((t->state_flags & 0x1000000) != 0 && max != 0) {
        const std::uint32_t left = max > life.spent ? max - life.spent : 0;
        if (left * 100 / max <= 9) {
            life.spent = static_cast<std::uint16_t>(max - std::uint32_t{max} * 90 / 100);
            t->state_flags &= ~figure_flags::kDead;
            forget_figure(target);
        }
    }
    if (t->dead()) {
        if (ask_dying(target, attacker, damage, BlowKind{damage_kind})) {
            if (FigureRecord* kept = figure(target)) {
                FigureStat& l = kept->stat(StatKind::Life);
                const std::uint16_t m = l.effective();
                const std::uint16_t keep = std::clamp<std::uint16_t>(events.spare_life, 1, std::max<std::uint16_t>(m, 1));
                l.spent = m > keep ? static_cast<std::uint16_t>(m - keep) : std::uint16_t{0};
                kept->state_flags &= ~figure_flags::kDead;
            }
            if (attacker != 0) answer_hit_call(*this, attacker, target, 0);
            return;
        }
        clear_after_death_call(*this, target);
        figure_died_call(*this, target);
        combat_events.push_back(combat::Died{target, attacker});
        return;
    }
    if (attacker != 0) answer_hit_call(*this, attacker, target, damage);
}

std::uint16_t World::resisted_damage(std::uint16_t line, std::uint16_t caster, std::uint16_t target,
                                     std::uint32_t amount) const {
    const FigureRecord* t = figure(target);
    if (t == nullptr) return 0;
    std::uint64_t m = 10'000'000;
    if (const FigureRecord* c = figure(caster); game_mode == 2 && c != nullptr && c->owner == 0) m = 13'000'000;
    // The divisor is kept in 32 bits: a 16-bit one wraps to 0 for large resistances.
    const FigureStat& r = t->stats[static_cast<std::size_t>(StatKind::ResistMindMagic)];
    const std::int32_t sum = std::int32_t{r.base} + r.bonus;
    std::uint64_t w = 100;
    if (sum > 0) w = 100 + static_cast<std::uint16_t>(sum * (100 + std::int32_t{r.percent}) / 100);
    std::uint64_t o = 100;
    std::uint64_t tp = 100;
    if (auto it = spell_sensitivities.find(t->race); it != spell_sensitivities.end()) {
        o = it->second.first;
        tp = it->second.second;
    }
    const std::uint64_t q = m / w;
    const std::uint64_t d = (line == 61 || line == 143) ? q : 0;
    const std::uint64_t e = std::uint64_t{amount} * ((o * (q - d) / 100 + tp * d / 100 + 5) / 10) + 5000;
    return e < 655'360'000 ? static_cast<std::uint16_t>(e / 10'000) : std::uint16_t{65535};
}

std::optional<std::uint32_t> World::shield_strength(std::uint16_t fig) const {
    const FigureRecord* f = figure(fig);
    if (f == nullptr || (f->state_flags & 0x20) == 0) return std::nullopt;
    auto it = spell_table.lists.find(fig);
    if (it == spell_table.lists.end()) return std::nullopt;
    for (std::uint16_t line : {std::uint16_t{150}, std::uint16_t{154}}) {
        for (auto k = it->second.rbegin(); k != it->second.rend(); ++k) {
            const RunningSpell* s = running_spell(*k);
            if (s == nullptr || s->line != line) continue;
            const SpellRecord* rec = spell_tables.spell(s->spell);
            return rec ? rec->param(1) : 0;
        }
    }
    return std::nullopt;
}

std::uint16_t World::spell_resist_chance(std::uint16_t caster, std::uint16_t target, std::uint16_t spell) const {
    const FigureRecord* t = figure(target);
    if (t == nullptr) return 0;
    const FigureRecord* c = figure(caster);
    const SpellRecord* rec = spell_tables.spell(spell);
    const SpellLineRecord* line = rec ? spell_tables.line(rec->line) : nullptr;
    return resist_rule->chance(c ? *c : FigureRecord{}, *t, line ? line->magic_base : std::uint8_t{0}, game_mode,
                               shield_strength(target));
}

bool World::resist_roll(const RunningSpell& spell, std::uint16_t target) {
    const std::uint16_t caster = spell.caster.figure_id();
    const std::uint16_t chance = figure(target) != nullptr ? spell_resist_chance(caster, target, spell.spell) : 100;
    return resist_rule->resists(rng, caster, target, spell.spell, chance);
}

void World::spell_relation_step(std::uint16_t caster, std::uint16_t target) {
    const FigureRecord* c = caster != 0 ? figure(caster) : nullptr;
    FigureRecord* t = figure(target);
    if (c == nullptr || !spells::living(*c) || t == nullptr) return;
    if (figures_allied(*c, *t)) return;
    if (c->owner != 0) {
        if ((t->state_flags & 0x01000000) != 0 || !figure::affectable(t->kind, t->job)) return;
    }
    if (t->job == 38 || t->byte_after_move_mode == 1) return;  // the byte is the task source
    figure::provoke(*t, target, caster, tuning.provoked_aggro, tuning);
    t->state_flags |= 0x04;
    figure::note_aggro(*t, caster, 0, 10000, true);
}

std::pair<bool, std::uint16_t> World::report_ranged_hit(std::uint16_t attacker, std::uint16_t target,
                                                        std::uint16_t damage) {
    // Call point: the event hook takes no ranged-hit question yet, so every hit lands unchanged.
    push_event(event::RangedHit{attacker, target, damage, true});
    push_event(event::PhysEffect{attacker, target, damage});
    return {true, damage};
}

void World::land_missile_hit(const PendingMissileHit& hit, std::uint16_t target) {
    if (hit.hit_kind != 1) {
        start_spell(hit.value, SpellTarget::of_figure(hit.attacker), SpellTarget::of_figure(target));
        return;
    }
    // Amounts are kept in 32 bits and saturate at 65,535 rather than wrapping.
    std::uint32_t amount = hit.value;
    if (hit.aimed == 0) amount = resisted_damage(87, hit.attacker, target, amount);
    if (const FigureRecord* a = figure(hit.attacker); a != nullptr && !a->removed() && a->combat_trait == 8) {
        const std::uint16_t x = rng.step();
        if (x < 7138) amount = std::min<std::uint32_t>(amount * 2, 0xFFFF);
    }
    if (hit.aimed == 0) {
        if (const FigureRecord* t = figure(target); t != nullptr && spells::light_bearing_unit(t->unit))
            amount = std::min<std::uint32_t>(amount * 100, 0xFFFF);
    }
    std::uint16_t dealt = static_cast<std::uint16_t>(amount);
    if (hit.bypass_hook == 0) {
        const auto [landed, answered] = report_ranged_hit(hit.attacker, target, dealt);
        if (!landed) return;
        dealt = answered;
        combat_events.push_back(combat::SpellDamage{hit.attacker, target, dealt});
        apply_spell_hit(hit.attacker, target, dealt, false, 1);
        return;
    }
    combat_events.push_back(combat::SpellDamage{hit.attacker, target, dealt});
    apply_spell_hit(hit.attacker, target, dealt, false, 2);
}

void World::step_pending_hits() {
    auto take_due = [&](auto& queue) {
        std::remove_reference_t<decltype(queue)> due;
        std::remove_reference_t<decltype(queue)> kept;
        for (auto& e : queue) (e.due < tick ? due : kept).push_back(e);
        queue = std::move(kept);
        return due;
    };
    for (const PendingBuildingHit& h : take_due(spell_table.building_hits)) {
        std::uint32_t multiplier = 1;
        if (h.attacker != 0) {
            const FigureRecord* a = figure(h.attacker);
            if (a == nullptr || a->removed()) continue;
            if (a->unit == 571 || a->unit == 580 || a->unit == 1286) multiplier = 4;
            if (a->unit == 2239) multiplier = 10;
        }
        // Call point: the building-protection reduction needs the protection table of the
        // economy, not built yet; the amount passes unreduced.
        const std::uint16_t damage = saturate16(std::uint64_t{h.amount} * multiplier);
        combat_events.push_back(combat::BuildingHit{h.attacker, h.building, damage});
        auto b = rts.building_records.find(h.building);
        if (b != rts.building_records.end() && b->second.health != 0) {
            b->second.health = b->second.health > damage ? static_cast<std::uint16_t>(b->second.health - damage) : 0;
        }
    }
    for (const PendingMissileHit& h : take_due(spell_table.deliveries)) {
        if (h.attacker != 0) {
            const FigureRecord* a = figure(h.attacker);
            if (a == nullptr || a->removed()) continue;
        }
        if (h.visual != 0) {
            VisualEffect e;
            e.kind = h.effect;
            const SpellRecord* rec = spell_tables.spell(h.spell);
            e.line = rec ? rec->line : std::uint16_t{0};
            e.spell = h.spell;
            e.target = effect_target::AtCell{Cell{h.x, h.y}};
            e.start = tick;
            e.length = 10;
            visual_effects.add(e);
        }
        // A hit aimed at its figure lands on that figure; one thrown at a cell lands on the
        // figures around the cell. Doing both would strike an aimed figure on its cell twice.
        if (h.aimed != 0) {
            if (const FigureRecord* t = figure(h.target); t != nullptr && spells::living(*t) &&
                                                          figure::affectable(t->kind, t->job))
                land_missile_hit(h, h.target);
            continue;
        }
        // The first nine spiral offsets are the 3 x 3 block around the cell, centre first. One
        // walk of the figure table finds each cell's lowest-id standing figure.
        const auto offsets = spiral::offsets();
        std::array<std::optional<std::uint16_t>, 9> standing{};
        auto block_index = [&](const Cell& c) -> std::optional<std::size_t> {
            const std::int32_t dx = std::int32_t{c.x} - h.x;
            const std::int32_t dy = std::int32_t{c.y} - h.y;
            if (dx < -1 || dx > 1 || dy < -1 || dy > 1) return std::nullopt;
            for (std::size_t i = 0; i < 9 && i < offsets.size(); ++i)
                if (offsets[i].dx == dx && offsets[i].dy == dy) return i;
            return std::nullopt;
        };
        for (const auto& [id, f] : figures) {
            if (f.removed() || f.dead()) continue;
            if (auto i = block_index(f.cell); i && !standing[*i]) standing[*i] = id;
        }
        for (std::size_t i = 0; i < 9; ++i) {
            if (!standing[i]) continue;
            const std::uint16_t found = *standing[i];
            const FigureRecord* f = figure(found);
            if (f == nullptr || !spells::living(*f) || !figure::affectable(f->kind, f->job)) continue;
            if (const FigureRecord* a = figure(h.attacker); a != nullptr && !figures_hostile(*a, *f) && f->owner == 0)
                continue;
            land_missile_hit(h, found);
        }
    }
}

}  // namespace ks::game
