// The effect kinds of the spell step that live outside spell_kinds.cpp, and the small rules they
// share with it. Every kind is `void (World&, key, job params)`; the table `kEffectKinds`
// (spell_kinds.cpp) lists them all by kind.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "ks/game/orders/job_starts.hpp"
#include "ks/game/spells/spell_lines.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game::effect_kinds {

// Milliseconds as ticks of 100 ms, saturating at 65535.
inline std::uint16_t ticks_of_ms(std::uint64_t ms) {
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(ms / 100, 0xFFFF));
}

// The countdown plus some ticks, kept at 65535.
inline std::uint16_t add_ticks(std::uint16_t countdown, std::uint32_t ticks) {
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(std::uint32_t{countdown} + ticks, 0xFFFF));
}

inline std::uint32_t var_of(const RunningSpell& s, std::uint8_t var) {
    const auto it = s.vars.find(var);
    return it == s.vars.end() ? 0 : it->second;
}

inline std::uint32_t param_at(const SpellRecord& r, std::uint8_t index) {
    return index < 10 ? r.param(index) : 0;
}

// A figure that exists and is living; null otherwise.
inline FigureRecord* living_figure(World& w, std::uint16_t id) {
    FigureRecord* f = id != 0 ? w.figure(id) : nullptr;
    return f != nullptr && spells::living(*f) ? f : nullptr;
}

// The caster's charisma value; 0 without a caster figure.
inline std::uint32_t caster_charisma(const World& w, std::uint16_t caster) {
    const FigureRecord* c = caster != 0 ? w.figure(caster) : nullptr;
    return c ? c->stat(StatKind::Charisma).effective() : 0u;
}

// (charisma + 15) × value × 2 / 100 with the product kept to 32 bits, as the original
// arithmetic wraps it.
inline std::uint32_t charisma_scaled(const World& w, std::uint16_t caster, std::uint32_t value) {
    const std::uint32_t product = static_cast<std::uint32_t>((caster_charisma(w, caster) + 15u) * value * 2u);
    return product / 100;
}

// Whether the figure's kind and job let it be taken by an area spell.
inline bool kind_affectable(const FigureRecord& f) {
    return figure::affectable(f.kind, f.job);
}

// The centre of a spell aimed at a ground point (tags 4 and 5).
inline std::optional<Cell> ground_point(const RunningSpell& s) {
    if (s.target.tag == 4 || s.target.tag == 5) return Cell{s.target.x, s.target.y};
    return std::nullopt;
}

// A copy of a spell aimed at a ground point, its record and the point. Ends the spell (none)
// when it has no record or another target; none when the key is gone.
struct AreaSpell {
    RunningSpell s;
    SpellRecord r;
    Cell point;
};
inline std::optional<AreaSpell> load_area_spell(World& w, std::uint16_t key) {
    const RunningSpell* found = w.running_spell(key);
    if (found == nullptr) return std::nullopt;
    const SpellRecord* r = w.spell_tables.spell(found->spell);
    const auto point = ground_point(*found);
    if (!point || r == nullptr) {
        w.end_spell(key);
        return std::nullopt;
    }
    return AreaSpell{*found, *r, *point};
}

// An effect record stored directly: not grouped with the spell, so the end of the spell leaves
// it running; answers its id.
inline std::uint32_t insert_effect(World& w, const RunningSpell& s, std::uint16_t effect, EffectTarget target,
                                   std::uint32_t length, std::uint16_t line) {
    VisualEffect e;
    e.kind = effect;
    e.line = line;
    e.spell = s.spell;
    if (s.caster.figure_id() != 0) e.source = effect_target::Figure{s.caster.figure};
    e.target = target;
    e.start = w.tick;
    e.length = length;
    return w.visual_effects.add(e);
}

// The set doubles: a caster whose set bonus is `set` (8 for damage, 9 for heals) doubles the
// amount on a roll 0..100 of at most 25. Other casters draw nothing.
inline std::uint32_t set_double(World& w, const RunningSpell& s, std::uint8_t set, std::uint32_t amount) {
    const FigureRecord* c = s.caster.figure_id() != 0 ? w.figure(s.caster.figure) : nullptr;
    if (c == nullptr || c->removed() || c->combat_trait != set) return amount;
    return w.rng.roll(100) <= 25 ? amount * 2 : amount;
}

// A first hit: doubled on set 8, saturated to 16 bits.
inline void first_hit(World& w, const RunningSpell& s, std::uint16_t target, std::uint32_t amount) {
    const std::uint32_t dealt = std::min<std::uint32_t>(set_double(w, s, 8, amount), 0xFFFF);
    w.apply_spell_hit(s.caster.figure_id(), target, static_cast<std::uint16_t>(dealt), false, 2);
}

// A periodic hit: doubled while variable 38 of the spell is 1, saturated to 16 bits.
inline void periodic_hit(World& w, const RunningSpell& s, std::uint16_t target, std::uint32_t amount) {
    const std::uint64_t d = var_of(s, 38) == 1 ? std::uint64_t{amount} * 2 : amount;
    w.apply_spell_hit(s.caster.figure_id(), target, static_cast<std::uint16_t>(std::min<std::uint64_t>(d, 0xFFFF)),
                      true, 2);
}

// The kinds of the transfer, control and area-mark families.
void confuse_kind(World&, std::uint16_t key, const SpellJobParams&);        // 33
void hypnotize_kind(World&, std::uint16_t key, const SpellJobParams&);      // 32
void roots_kind(World&, std::uint16_t key, const SpellJobParams&);          // 48
void feet_of_clay_kind(World&, std::uint16_t key, const SpellJobParams&);   // 49
void shift_mana_kind(World&, std::uint16_t key, const SpellJobParams&);     // 57
void shift_life_kind(World&, std::uint16_t key, const SpellJobParams&);     // 58
void blessing_kind(World&, std::uint16_t key, const SpellJobParams&);       // 63
void fake_spell_kind(World&, std::uint16_t key, const SpellJobParams&);     // 69
void area_mark_kind(World&, std::uint16_t key, const SpellJobParams&);      // 31
void mark_friends_kind(World&, std::uint16_t key, const SpellJobParams&);   // 61
void heal_friends_kind(World&, std::uint16_t key, const SpellJobParams&);   // 62
void amok_kind(World&, std::uint16_t key, const SpellJobParams&);           // 34
void servant_kind(World&, std::uint16_t key, const SpellJobParams&);        // 35
void befriend_kind(World&, std::uint16_t key, const SpellJobParams&);       // 36
void unbind_kind(World&, std::uint16_t key, const SpellJobParams&);         // 54
void forget_kind(World&, std::uint16_t key, const SpellJobParams&);         // 37
void disrupt_kind(World&, std::uint16_t key, const SpellJobParams&);        // 38
void distract_kind(World&, std::uint16_t key, const SpellJobParams&);       // 39
void calm_over_time_kind(World&, std::uint16_t key, const SpellJobParams&); // 40
void calm_at_once_kind(World&, std::uint16_t key, const SpellJobParams&);   // 41
// Damage over time, drain and curse.
void growing_damage_kind(World&, std::uint16_t key, const SpellJobParams&);    // 44
void charisma_damage_kind(World&, std::uint16_t key, const SpellJobParams&);   // 45
void attack_damage_kind(World&, std::uint16_t key, const SpellJobParams&);     // 67
void drain_curse_kind(World&, std::uint16_t key, const SpellJobParams&);       // 64
void mind_shock_kind(World&, std::uint16_t key, const SpellJobParams&);        // 66

}  // namespace ks::game::effect_kinds
