// The world's running spells: the running-spell table with its per-figure lists, the queues of
// travelling hits, the spell trace, and the spell hook through which scripts run their own jobs.
//
// A cast becomes a `RunningSpell` under a key 1..798 (`World::start_spell`); the spell step
// (`World::spell_step`, phase 7) runs each due spell by its job, and `World::end_spell` removes
// it. `lists` links each figure to the keys of the spells that hold it; a key in a list whose
// spell has ended is passed over by every reader. Hits that travel wait in `deliveries` and
// `building_hits` until phase 9 lands them (`World::step_pending_hits`).
//
// The spell hook: the scripts' callback object for jobs of 256 and above, owned by the world.
// The script loader installs one (`World::set_spell_hook`). While the spell code runs the hook it
// takes it out of the world (`World::with_spell_hook`) and puts it back afterwards, so a hook
// that reaches the world again finds no hook there and cannot run itself twice; a hook installed
// by the running one is dropped.
//
// Plain values owned by the world; used on the world's thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "ks/game/world/figure_record.hpp"
#include "ks/game/world/rng.hpp"
#include "ks/game/world/text_form.hpp"
#include "ks/game/world/world_records.hpp"

namespace ks::game {

class World;

// Where a spell comes from or is aimed: tag 1 a figure (id 0: no figure), 2 a cell, 4 and 5 a
// ground point given by its cell.
struct SpellTarget {
    std::uint16_t figure = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint8_t tag = 0;
    KS_RECORD(SpellTarget, figure, x, y, tag)

    static SpellTarget of_figure(std::uint16_t id) { return {id, 0, 0, 1}; }
    static SpellTarget of_cell(std::uint16_t x, std::uint16_t y, std::uint8_t tag = 2) { return {0, x, y, tag}; }
    // The figure id for tag 1, else 0.
    std::uint16_t figure_id() const { return tag == 1 ? figure : std::uint16_t{0}; }
    friend bool operator==(const SpellTarget&, const SpellTarget&) = default;
};

// One spell in effect. `vars` keep the per-instance state of its job (5 the run counter, 6 the
// visual effect that shows it; 128..191 written by custom jobs); `flags` bits 0x01, 0x02, 0x04
// hold the figure state bits 0x100, 0x20, 0x40 on the figures linked to it.
struct RunningSpell {
    SpellTarget caster;
    SpellTarget target;
    std::map<std::uint8_t, std::uint32_t> vars;
    std::uint16_t key = 0;
    std::uint16_t countdown = 0;  // ticks until the next run; 0 and 1 both mean the next tick
    std::uint16_t spell = 0;
    std::uint16_t line = 0;
    std::uint16_t job = 0;  // 0..166 built in, 256 up run by the spell hook
    std::uint8_t flags = 0;
    KS_RECORD(RunningSpell, caster, target, vars, key, countdown, spell, line, job, flags)
    friend bool operator==(const RunningSpell&, const RunningSpell&) = default;
};

// A missile on its way: lands in the first pending-hits phase after `due`. Hit kind 1 deals
// `value` as damage; any other kind starts spell `value` on the figure it lands on. `spell` is
// the spell that fired it (for the landing visual).
struct PendingMissileHit {
    std::uint64_t due = 0;
    std::uint8_t visual = 0;
    std::uint16_t effect = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t attacker = 0;
    std::uint16_t target = 0;
    std::uint16_t spell = 0;
    std::uint8_t aimed = 0;        // 1: aimed at `target`, no resistance or unit multipliers
    std::uint16_t hit_kind = 0;
    std::uint16_t value = 0;       // damage amount (kind 1) or the spell to start
    std::uint8_t bypass_hook = 0;  // 1: applied without the ranged-hit event
    static constexpr std::string_view kTextName = "PendingMissileHit";
    template <class V>
    void fields(V& v) const {
        v("due", due);
        v("visual", visual);
        v("effect", effect);
        v("x", x);
        v("y", y);
        v("attacker", attacker);
        v("target", target);
        v("spell", spell);
        v("aimed", aimed);
        v("hit_kind", hit_kind);
        v("value", value);
        v("bypass_hook", bypass_hook);
    }
    friend bool operator==(const PendingMissileHit&, const PendingMissileHit&) = default;
};

struct PendingBuildingHit {
    std::uint64_t due = 0;
    std::uint16_t attacker = 0;  // 0: none
    std::uint16_t building = 0;
    std::uint32_t amount = 0;
    KS_RECORD(PendingBuildingHit, due, attacker, building, amount)
    friend bool operator==(const PendingBuildingHit&, const PendingBuildingHit&) = default;
};

// One entry of the spell trace: the quantity (`what`), the rule that produced it (`source`),
// and the spell, line and figure it concerns. Both texts are static.
struct SpellTraceEntry {
    std::string_view what;
    std::string_view source;
    std::uint64_t tick = 0;
    std::int64_t value = 0;
    std::uint16_t spell = 0;
    std::uint16_t line = 0;
    std::uint16_t figure = 0;
    KS_RECORD(SpellTraceEntry, what, source, tick, value, spell, line, figure)
    friend bool operator==(const SpellTraceEntry&, const SpellTraceEntry&) = default;
};

// The running-spell table and what travels with it.
struct SpellTable {
    static constexpr std::uint16_t kMaxKey = 798;
    std::vector<PendingMissileHit> deliveries;
    std::vector<PendingBuildingHit> building_hits;
    std::vector<SpellTraceEntry> notes;  // the spell trace, written while `notes_on` is 1
    std::vector<Detection> detections;
    std::map<std::uint16_t, RunningSpell> slots;
    std::map<std::uint16_t, std::vector<std::uint16_t>> lists;  // figure -> keys holding it
    std::set<std::uint16_t> raised;
    std::map<std::uint16_t, std::vector<std::uint16_t>> chains;
    std::uint16_t max_used = 0;  // the highest key ever handed out
    std::uint8_t notes_on = 0;
    // The keys whose end is being reported to the hook (empty between calls; not digested).
    std::set<std::uint16_t> ending;
    KS_RECORD(SpellTable, deliveries, building_hits, notes, detections, slots, lists, raised, chains, max_used,
              notes_on)
};

// What the spell hook is handed for a custom job's run, and for the end of its spell.
struct SpellHookTick {
    SpellTarget caster;
    SpellTarget target;
    std::map<std::uint8_t, std::uint32_t> vars;
    std::uint16_t key = 0;
    std::uint16_t countdown = 0;
    std::uint16_t spell = 0;
    std::uint16_t line = 0;
    std::uint16_t job = 0;
    std::uint8_t flags = 0;
    std::uint64_t tick = 0;

    static SpellHookTick of(const RunningSpell& s, std::uint64_t tick) {
        return {s.caster, s.target, s.vars, s.key, s.countdown, s.spell, s.line, s.job, s.flags, tick};
    }
};
using SpellEnded = SpellHookTick;

// One world edit a spell hook or a script asks for: a 20-byte record, a tag byte and operands at
// fixed byte positions (little-endian). Tag 255 ends a list.
struct SpellAction {
    enum Tag : std::uint8_t {
        kHit = 0,
        kHeal = 1,
        kDrainMana = 2,
        kEffects = 3,
        kAdjustArmour = 4,
        kEndSpell = 5,
        kTeleport = 6,
        kRaiseCounter = 7,
        kPlaceFigure = 8,
        kEnd = 255,
    };
    std::array<std::uint8_t, 20> bytes{};

    std::uint8_t tag() const { return bytes[0]; }
    std::uint8_t u8(std::size_t at) const { return at < bytes.size() ? bytes[at] : std::uint8_t{0}; }
    std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(read(at, 2)); }
    std::uint32_t u32(std::size_t at) const { return static_cast<std::uint32_t>(read(at, 4)); }
    std::int32_t i32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }
    std::uint64_t u64(std::size_t at) const { return read(at, 8); }
    SpellAction& put(std::size_t at, std::uint64_t v, std::size_t width) {
        for (std::size_t i = 0; i < width && at + i < bytes.size(); ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        return *this;
    }
    static SpellAction with_tag(std::uint8_t tag) {
        SpellAction a;
        a.bytes[0] = tag;
        return a;
    }

  private:
    std::uint64_t read(std::size_t at, std::size_t width) const {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < width && at + i < bytes.size(); ++i) v |= std::uint64_t{bytes[at + i]} << (8 * i);
        return v;
    }
};

// The hook's answer: variable writes (stored under key & 0x3F | 0x80), world edits in order, a new
// countdown, whether the target turns on the caster (the relation step), and whether the spell
// ends. An empty outcome changes nothing.
struct SpellOutcome {
    std::vector<std::pair<std::uint8_t, std::int32_t>> vars;
    std::vector<SpellAction> actions;
    std::optional<std::uint16_t> countdown;
    bool provoke = false;
    bool end = false;
};

class SpellHook {
  public:
    virtual ~SpellHook() = default;
    // One due run of a custom job (also the first, when the spell starts).
    virtual SpellOutcome spell_tick(World&, const SpellHookTick&) { return {}; }
    // The end of a spell of a custom job.
    virtual SpellOutcome spell_ended(World&, const SpellEnded&) { return {}; }
};

// Turns a spell's resist chance into a verdict. The rule of the retail data is not known: the
// default rule answers chance 0 and resists when a roll 0..99 of the world's generator falls
// below the chance (so never; a chance of 0 draws nothing). Replaceable per world; tests and mods install their own.
class ResistRule {
  public:
    virtual ~ResistRule() = default;
    // The chance in percent that the target resists a spell of magic school `school`.
    virtual std::uint16_t chance(const FigureRecord& caster, const FigureRecord& target, std::uint8_t school,
                                 std::uint8_t game_mode, std::optional<std::uint32_t> shield);
    virtual bool resists(GameRng& rng, std::uint16_t caster, std::uint16_t target, std::uint16_t spell,
                         std::uint16_t chance);
};

}  // namespace ks::game
