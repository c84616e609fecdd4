// The spell step of phase 7, the custom jobs run by the spell hook, and the application of the
// hook's outcome and its actions.
//
// The step changes the table while it walks it: each visit finds the next key from the last
// visited one, so a spell added above the current key runs in the same step, one added below it
// waits for the next tick, and a removed one is not visited.
#include <algorithm>

#include "ks/game/data/figure_tables.hpp"
#include "ks/game/orders/combat.hpp"
#include "ks/game/spells/spell_lines.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

// The effect kinds of the spell step (spell_kinds.cpp). Answers false for a kind whose code is
// not built yet.
bool run_effect_kind(World& world, std::uint16_t key, const SpellJobParams& params);

void WorldEngines::run_spell_effects(World& w) {
    w.spell_step();
}

void WorldEngines::step_projectiles(World& w) {
    w.step_pending_hits();
}

void World::spell_step() {
    std::uint32_t last = 0;
    while (!spell_table.slots.empty() && last < 0xFFFF) {
        auto it = spell_table.slots.lower_bound(static_cast<std::uint16_t>(last + 1));
        if (it == spell_table.slots.end()) return;
        const std::uint16_t key = it->first;
        last = key;
        RunningSpell& s = it->second;
        const std::uint16_t before = s.countdown;
        if (s.countdown > 0) --s.countdown;
        if (before >= 2) continue;
        if (s.job >= ModJobTable::kFirstCustom) {
            const SpellHookTick tick_of = SpellHookTick::of(s, tick);
            SpellOutcome outcome;
            with_spell_hook([&](SpellHook& hook) { outcome = hook.spell_tick(*this, tick_of); });
            apply_spell_outcome(key, std::move(outcome));
            continue;
        }
        const SpellJobParams* p = SpellJob::find(s.job);
        if (p == nullptr) {
            combat_events.push_back(combat::SpellUnsupported{s.spell});
            end_spell(key);
            continue;
        }
        if (p->kind == 2) {
            end_spell(key);
            continue;
        }
        if (!run_effect_kind(*this, key, *p)) {
            // The effect kind is not built yet: reported as a job without parameters.
            if (const RunningSpell* r = running_spell(key)) {
                combat_events.push_back(combat::SpellUnsupported{r->spell});
                end_spell(key);
            }
        }
    }
}

void World::apply_spell_outcome(std::uint16_t key, SpellOutcome outcome) {
    if (RunningSpell* s = running_spell(key)) {
        for (auto [var, value] : outcome.vars)
            s->vars.insert_or_assign(static_cast<std::uint8_t>((var & 0x3F) | 0x80), static_cast<std::uint32_t>(value));
        if (outcome.countdown) s->countdown = *outcome.countdown;
    }
    for (const SpellAction& a : outcome.actions) {
        if (a.tag() == SpellAction::kEnd) break;
        apply_spell_action(key, a);
    }
    if (outcome.provoke) {
        const RunningSpell* s = running_spell(key);
        spell_relation_step(s ? s->caster.figure_id() : std::uint16_t{0}, s ? s->target.figure_id() : std::uint16_t{0});
    }
    if (outcome.end) end_spell(key);
}

void World::apply_spell_actions(std::vector<SpellAction> actions) {
    for (const SpellAction& a : actions) {
        if (a.tag() == SpellAction::kEnd) break;
        apply_spell_action(0, a);
    }
}

void World::apply_spell_action(std::uint16_t key, const SpellAction& a) {
    switch (a.tag()) {
        case SpellAction::kHit:
            apply_spell_hit(a.u16(4), a.u16(6), a.u16(8), a.u8(2) != 0, a.u8(1));
            break;
        case SpellAction::kHeal: {
            const std::uint16_t fig = a.u16(2);
            const std::uint16_t amount = a.u16(4);
            if (FigureRecord* f = figure(fig)) {
                FigureStat& life = f->stat(StatKind::Life);
                life.spent = life.spent > amount ? static_cast<std::uint16_t>(life.spent - amount) : std::uint16_t{0};
                life.spent = std::min(life.spent, life.effective());
            }
            combat_events.push_back(combat::Healed{0, fig, amount});
            break;
        }
        case SpellAction::kDrainMana:
            if (FigureRecord* f = figure(a.u16(2))) {
                FigureStat& mana = f->stat(StatKind::Mana);
                mana.spent = static_cast<std::uint16_t>(std::min<std::uint32_t>(std::uint32_t{mana.spent} + a.u16(4), 0xFFFF));
            }
            break;
        case SpellAction::kEffects:
            // Call point: the effect lists of `World::apply_spell_effects` are not built yet.
            break;
        case SpellAction::kAdjustArmour:
            if (FigureRecord* f = figure(a.u16(2))) {
                // Added in 64 bits and clamped to the field: 0 below 1, at most the largest i16.
                FigureStat& ac = f->stat(StatKind::AC);
                const std::int64_t sum = std::int64_t{ac.base} + a.i32(4);
                ac.base = static_cast<std::int16_t>(sum < 1 ? 0 : std::min<std::int64_t>(sum, 32767));
            }
            break;
        case SpellAction::kEndSpell:
            end_spell(a.u16(2));
            break;
        case SpellAction::kTeleport:
            // Call point: `World::teleport_figure` is the figures' (not built yet); the figure
            // is set on the cell and its path dropped.
            if (FigureRecord* f = figure(a.u16(2)); f != nullptr && !f->removed()) {
                f->cell = Cell{a.u16(4), a.u16(6)};
                f->walk_to = f->cell;
                f->path.reset();
            }
            break;
        case SpellAction::kRaiseCounter: {
            auto [it, fresh] = rts.rune_power.try_emplace(a.u16(2), 10000u, 10000u);
            const std::uint64_t sum = std::uint64_t{it->second.first} + a.u32(4);
            it->second.first = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, it->second.second));
            break;
        }
        case SpellAction::kPlaceFigure: {
            // Call point: the placement of map figures is the economy's; until it is built the
            // unit is spawned on its cell as `World::spawn_unit` does.
            if (!figure_tables) break;
            const auto [placed, id] = spawn_unit(a.u16(2), a.u16(6), a.u16(8), a.u16(4));
            const std::uint8_t slot = a.u8(1);
            if (placed && slot != 0) {
                if (RunningSpell* s = running_spell(key))
                    s->vars.insert_or_assign(static_cast<std::uint8_t>((slot & 63) | 128), id);
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace ks::game
