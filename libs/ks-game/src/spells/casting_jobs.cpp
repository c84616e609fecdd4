// The casting jobs: the turn that begins a cast (job 103), the release (job 43) and the cast
// itself (job 7), from which the caster goes into its after-cast pose (job 81 or 138).
//
// While a figure casts, `stance` holds the spell line and `stance_arg` the spell id, and
// `job_target` where the cast goes (kind 1 a figure, 4 or 5 a ground point). The begin step
// checks the mana, works out the wind-up from the cast time and the cast speed, asks the
// scripts (who may cancel or change the wind-up), ends the caster's invisibility or feigned
// death and shows the cast effect. The cast step pays, lets a dispel aura on the caster swallow
// an aura spell, starts the spell and records the recharge.
#include <algorithm>

#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

// The world's spell switches: byte 0 is set while a completed cast starts its spell (the new
// spell's origin), byte 1 lets every figure cast without mana.
constexpr std::size_t kCastCompletion = 0;
constexpr std::size_t kFreeCasting = 1;
// A caster with this status bit shows no cast effect.
constexpr std::uint32_t kNoCastEffect = 0x20000;

constexpr std::uint16_t kEffectSpellCast = 1;
constexpr std::uint16_t kEffectSpellResolve = 6;
constexpr std::uint16_t kEffectTargetResisted = 11;
constexpr std::uint16_t kEffectResolveSelf = 12;

// The white auras fizzle under a running line-96 dispel aura, the black ones under line 112.
constexpr std::array<std::uint16_t, 10> kWhiteAuras = {102, 104, 192, 103, 107, 110, 111, 113, 114, 115};
constexpr std::array<std::uint16_t, 7> kBlackAuras = {98, 95, 91, 94, 97, 89, 88};

bool among(std::span<const std::uint16_t> set, std::uint16_t v) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

void set_timing(FigureRecord& f, std::uint16_t ticks) {
    f.job_timer = ticks;
    f.job_carry = 0;
    f.job_length = ticks;
    f.job_rate = 0;
}

// Mana a figure can still spend (maximum less used), signed.
std::int32_t mana_available(const FigureRecord& f) {
    const FigureStat& mana = f.stat(StatKind::Mana);
    return std::int32_t{mana.effective()} - std::int32_t{static_cast<std::int16_t>(mana.spent)};
}

void start_effect(World& w, std::uint16_t kind, const SpellRecord* rec, std::uint16_t spell, EffectTarget source,
                  EffectTarget target, std::uint32_t length) {
    VisualEffect e;
    e.kind = kind;
    e.line = rec != nullptr ? rec->line : std::uint16_t{0};
    e.spell = spell;
    e.source = source;
    e.target = target;
    e.start = w.tick;
    e.length = length;
    w.visual_effects.add(e);
}

}  // namespace

void World::cast_begin_step(std::uint16_t caster) {
    FigureRecord* f = figure(caster);
    if (f == nullptr) return;
    const SpellRecord* rec = spell_tables.spell(f->stance_arg);
    if (rec == nullptr) {
        set_idle_job(caster, false);
        return;
    }
    if (spell_flags[kFreeCasting] == 0 && mana_available(*f) < static_cast<std::int32_t>(spell_tables.cost_for(*f, *rec))) {
        combat_events.push_back(combat::CastRefused{caster, rec->spell_id});
        set_idle_job(caster, false);
        return;
    }
    std::uint32_t e = rec->cast_time;
    const FigureStat& speed = f->stat(StatKind::CastSpeed);
    if (std::int32_t{speed.base} + speed.bonus > 0 && speed.effective() != 0) e = e * 100 / speed.effective();
    const std::uint32_t y = (10 * e + 5000) / 1000;
    const std::uint32_t c = tuning.cast_windup_constant;
    std::uint16_t windup = static_cast<std::uint16_t>(std::min<std::uint32_t>(y > c ? y - c : 0, 0xFFFF));

    const JobTarget jt = f->job_target;
    const Target target{jt.kind, jt.kind == 1 ? jt.index : std::uint16_t{0}, jt.x, jt.y};
    bool cancelled = false;
    if (((events.mask >> event::Cast::kBit) & 1u) != 0) {
        HookQuestion q;
        q.kind = HookQuestion::kCast;
        q.figure = caster;
        q.other = target.figure;
        q.amount = rec->spell_id;
        q.value = windup;
        if (const std::optional<HookReply> reply = events.ask(q)) {
            cancelled = reply->flag;
            if (reply->value != 0) windup = reply->value;
        }
        push_event(event::Cast{caster, rec->spell_id, rec->line, target, windup, cancelled});
    }
    if (cancelled) {
        set_idle_job(caster, false);
        return;
    }
    std::uint16_t hiding = figure_spell_of_line(caster, 86, 0);
    if (hiding == 0) hiding = figure_spell_of_line(caster, 93, 0);
    if (hiding != 0) {
        report_spell_end(hiding, 3);
        undo_spell(hiding);
        end_spell(hiding);
    }
    f = figure(caster);
    if (f == nullptr) return;
    if ((f->state_flags & kNoCastEffect) == 0) {
        start_effect(*this, kEffectSpellCast, rec, rec->spell_id, effect_target::Figure{caster},
                     effect_target::Figure{caster}, std::uint32_t{windup} + c);
    }
    f->job = 43;
    set_timing(*f, windup);
}

void World::cast_release_step(std::uint16_t caster) {
    FigureRecord* f = figure(caster);
    if (f == nullptr) return;
    const SpellRecord* rec = spell_tables.spell(f->stance_arg);
    const JobTarget jt = f->job_target;
    const bool self = jt.kind == 1 && jt.index == caster;
    const std::uint16_t stamp = jobs.ticks(7);
    const std::uint16_t kind = self ? kEffectResolveSelf : kEffectSpellResolve;
    if (jt.kind == 1) {
        start_effect(*this, kind, rec, f->stance_arg, effect_target::Figure{caster}, effect_target::Figure{jt.index},
                     stamp);
    } else {
        start_effect(*this, kind, rec, f->stance_arg, effect_target::Figure{caster},
                     effect_target::AtCell{Cell{jt.x, jt.y}}, stamp);
    }
    f = figure(caster);
    f->job = 7;
    set_timing(*f, stamp);
}

void World::cast_step(std::uint16_t caster) {
    FigureRecord* f = figure(caster);
    if (f == nullptr) return;
    const SpellRecord* rec = spell_tables.spell(f->stance_arg);
    if (rec == nullptr) {
        set_idle_job(caster, false);
        return;
    }
    const std::uint16_t spell = rec->spell_id;
    const std::uint16_t line = f->stance;
    if (spell_flags[kFreeCasting] == 0) {
        const std::uint32_t cost = spell_tables.cost_for(*f, *rec);
        if (mana_available(*f) < static_cast<std::int32_t>(cost)) {
            combat_events.push_back(combat::CastRefused{caster, spell});
        } else {
            FigureStat& mana = f->stat(StatKind::Mana);
            const std::uint32_t spent = std::min<std::uint32_t>(std::uint32_t{mana.spent} + cost, 0xFFFF);
            mana.spent = static_cast<std::uint16_t>(std::min<std::uint32_t>(spent, mana.effective()));
            combat_events.push_back(combat::ManaPaid{caster, static_cast<std::uint16_t>(std::min<std::uint32_t>(cost, 0xFFFF))});
        }
    }
    const bool fizzles = (among(kWhiteAuras, rec->line) && figure_has_spell_of_line(caster, 96)) ||
                         (among(kBlackAuras, rec->line) && figure_has_spell_of_line(caster, 112));
    if (fizzles) {
        start_effect(*this, kEffectTargetResisted, rec, spell, effect_target::Figure{caster},
                     effect_target::Figure{caster}, 10);
    } else {
        const JobTarget jt = f->job_target;
        spell_flags[kCastCompletion] = 1;
        start_spell(spell, SpellTarget::of_figure(caster), SpellTarget{jt.index, jt.x, jt.y, jt.kind});
        spell_flags[kCastCompletion] = 0;
    }
    f = figure(caster);
    if (f == nullptr) return;
    RecastStamps& stamps = recast_stamps[caster];
    stamps.spells[spell] = tick + rec->recast_time / 100;
    if (f->kind != 9 && f->kind != 10) stamps.global = tick + 20;
    if (f->kind != 9 && f->kind != 10 && (line == 148 || line == 149 || line == 150)) {
        const auto pose = static_cast<std::uint16_t>(std::min<std::uint32_t>(rec->param(0) / 100, 0xFFFF));
        f->job = 81;
        set_timing(*f, pose);
        combat_events.push_back(combat::MeleeAbility{caster, spell, line, pose});
    } else {
        f->job = 138;
        set_timing(*f, jobs.ticks(138));
    }
}

}  // namespace ks::game
