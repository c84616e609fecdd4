// World events: what happened during a tick, in lists the world fills and its readers empty.
//
// `EventList` queues the subscribed script events: `push` keeps an event only when its kind's
// bit is set in `mask` (0 after construction, so nothing is queued until the script pump has
// subscribed), so unsubscribed kinds cost one bit test. For a few kinds (a cast, an attack, a
// dying figure) the scripts answer at once: the list's hook is asked when the kind's bit is set
// in `immediate_mask`, and the asking code applies the reply in the same tick. The combat list
// and the section output lists (loot, trade, experience, heroes, economy) are plain lists of
// tagged records: each list's variant holds its kinds in kind order, so a record's kind number
// is its variant index. Every record's text form feeds the outputs section of the world digest.
//
// Plain values owned by the world; filled and drained on the world's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "ks/game/grid/grid.hpp"
#include "ks/game/world/text_form.hpp"

namespace ks::game {

// A figure or a cell.
struct Target {
    std::uint8_t kind = 0;
    std::uint16_t figure = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    KS_RECORD(Target, kind, figure, x, y)
    friend bool operator==(const Target&, const Target&) = default;
};

// 0 Melee, 1 Ranged, 2 Spell, 3 SpellRanged; printed by name.
struct BlowKind {
    std::uint8_t value = 0;
    template <class It>
    It write_text(It out) const {
        static constexpr std::string_view kNames[] = {"Melee", "Ranged", "Spell", "SpellRanged"};
        return text::put(out, value < 4 ? kNames[value] : std::string_view{"Melee"});
    }
    friend bool operator==(const BlowKind&, const BlowKind&) = default;
};

using U16 = std::uint16_t;

namespace event {
// Subscribed script events; `kBit` is the mask bit that `EventList::push` tests.
struct Cast {
    U16 caster = 0, spell = 0, line = 0;
    Target target;
    U16 windup = 0;
    bool cancelled = false;
    static constexpr unsigned kBit = 0;
    KS_RECORD(Cast, caster, spell, line, target, windup, cancelled)
    friend bool operator==(const Cast&, const Cast&) = default;
};
struct Refresh {
    U16 slot = 0, spell = 0, line = 0;
    Target target;
    std::vector<std::tuple<U16, U16, U16>> older;
    std::uint8_t verdict = 0, rule = 0;
    static constexpr unsigned kBit = 4;
    KS_RECORD(Refresh, slot, spell, line, target, older, verdict, rule)
    friend bool operator==(const Refresh&, const Refresh&) = default;
};
struct Stealth {
    U16 figure = 0, spell = 0;
    bool hidden = false;
    static constexpr unsigned kBit = 6;
    KS_RECORD(Stealth, figure, spell, hidden)
    friend bool operator==(const Stealth&, const Stealth&) = default;
};
struct Attack {
    U16 attacker = 0, target = 0;
    std::uint8_t blow = 0;
    U16 chance = 0, raw = 0;
    bool hit = false;
    U16 roll = 0;
    static constexpr unsigned kBit = 7;
    KS_RECORD(Attack, attacker, target, blow, chance, raw, hit, roll)
    friend bool operator==(const Attack&, const Attack&) = default;
};
struct MeleeHit {
    U16 attacker = 0, target = 0, damage = 0;
    bool countered = false;
    static constexpr unsigned kBit = 8;
    KS_RECORD(MeleeHit, attacker, target, damage, countered)
    friend bool operator==(const MeleeHit&, const MeleeHit&) = default;
};
struct RangedHit {
    U16 attacker = 0, target = 0, damage = 0;
    bool landed = false;
    static constexpr unsigned kBit = 9;
    KS_RECORD(RangedHit, attacker, target, damage, landed)
    friend bool operator==(const RangedHit&, const RangedHit&) = default;
};
struct Dying {
    U16 figure = 0, killer = 0, amount = 0;
    BlowKind blow;
    bool survived = false;
    static constexpr unsigned kBit = 11;
    KS_RECORD(Dying, figure, killer, amount, blow, survived)
    friend bool operator==(const Dying&, const Dying&) = default;
};
struct WorkerEnter {
    U16 building = 0, figure = 0, player = 0;
    bool cancelled = false;
    static constexpr unsigned kBit = 14;
    KS_RECORD(WorkerEnter, building, figure, player, cancelled)
    friend bool operator==(const WorkerEnter&, const WorkerEnter&) = default;
};
struct WorkerLeave {
    U16 building = 0, figure = 0, player = 0;
    static constexpr unsigned kBit = 15;
    KS_RECORD(WorkerLeave, building, figure, player)
    friend bool operator==(const WorkerLeave&, const WorkerLeave&) = default;
};
struct BuildingRemoved {
    U16 building = 0, player = 0;
    std::uint8_t kind = 0;
    static constexpr unsigned kBit = 18;
    KS_RECORD(BuildingRemoved, building, player, kind)
    friend bool operator==(const BuildingRemoved&, const BuildingRemoved&) = default;
};
struct AuraApply {
    U16 slot = 0, spell = 0, line = 0, caster = 0, target = 0;
    std::uint32_t run = 0;
    bool cancelled = false;
    static constexpr unsigned kBit = 20;
    KS_RECORD(AuraApply, slot, spell, line, caster, target, run, cancelled)
    friend bool operator==(const AuraApply&, const AuraApply&) = default;
};
struct AuraRemove {
    U16 slot = 0, spell = 0, line = 0, caster = 0, target = 0;
    static constexpr unsigned kBit = 21;
    KS_RECORD(AuraRemove, slot, spell, line, caster, target)
    friend bool operator==(const AuraRemove&, const AuraRemove&) = default;
};
struct Dispel {
    U16 slot = 0, spell = 0, line = 0, target = 0;
    bool white = false, ends = false;
    static constexpr unsigned kBit = 22;
    KS_RECORD(Dispel, slot, spell, line, target, white, ends)
    friend bool operator==(const Dispel&, const Dispel&) = default;
};
struct HitPhase {
    std::uint8_t phase = 0;
    U16 attacker = 0, target = 0, damage = 0;
    BlowKind blow;
    KS_RECORD(HitPhase, phase, attacker, target, damage, blow)
    friend bool operator==(const HitPhase&, const HitPhase&) = default;
};
struct DamagePhase {
    U16 source = 0, target = 0, amount = 0;
    static constexpr unsigned kBit = 30;
    KS_RECORD(DamagePhase, source, target, amount)
    friend bool operator==(const DamagePhase&, const DamagePhase&) = default;
};
struct EnchantChance {
    U16 caster = 0, target = 0, spell = 0, line = 0, chance = 0;
    static constexpr unsigned kBit = 31;
    KS_RECORD(EnchantChance, caster, target, spell, line, chance)
    friend bool operator==(const EnchantChance&, const EnchantChance&) = default;
};
struct PhysEffect {
    U16 attacker = 0, target = 0, damage = 0;
    static constexpr unsigned kBit = 32;
    KS_RECORD(PhysEffect, attacker, target, damage)
    friend bool operator==(const PhysEffect&, const PhysEffect&) = default;
};
}  // namespace event

using WorldEvent = std::variant<event::Cast, event::Refresh, event::Stealth, event::Attack, event::MeleeHit,
                                event::RangedHit, event::Dying, event::WorkerEnter, event::WorkerLeave,
                                event::BuildingRemoved, event::AuraApply, event::AuraRemove, event::Dispel,
                                event::HitPhase, event::DamagePhase, event::EnchantChance, event::PhysEffect>;

// The subscription bit of an event: its kind's bit, or (25 + phase) mod 64 for a hit phase.
unsigned event_bit(const WorldEvent& event);

// An immediate question to the scripts: what is asked (`kind`), the blow or spell kind byte,
// the asking figure (caster, attacker or dying figure), the other figure (target or killer) and
// the values of the question.
struct HookQuestion {
    static constexpr std::uint8_t kCast = 0;
    static constexpr std::uint8_t kAttack = 2;
    static constexpr std::uint8_t kMeleeHit = 3;
    static constexpr std::uint8_t kDying = 5;
    std::uint8_t kind = 0;
    std::uint8_t blow = 0;
    U16 figure = 0;
    U16 other = 0;
    U16 amount = 0;
    U16 value = 0;
    friend bool operator==(const HookQuestion&, const HookQuestion&) = default;
};

// The scripts' answer: a flag (cancel the cast, replace an attack's roll or a melee hit's
// damage, or let the dying figure survive) and a value the asking code applies (the new roll or
// damage; for the dying figure the life it keeps). An attack's answer also decides the hit: 0
// miss, 1 hit, 2 keep the rolled one.
struct HookReply {
    bool flag = false;
    U16 value = 0;
    std::uint8_t hit = 2;
    friend bool operator==(const HookReply&, const HookReply&) = default;
};

// The event bit that admits a question kind in `immediate_mask`: the bit of the event kind it
// asks about (a cast bit 0, an attack bit 7, a melee hit bit 8, a dying figure bit 11); 64
// (never) for others.
unsigned question_bit(std::uint8_t kind);

// The scripts' answering object for immediate questions. `wanted` is read once when the hook is
// installed; `ask` answers one question.
class EventHook {
  public:
    virtual ~EventHook() = default;
    virtual std::uint64_t wanted() = 0;
    virtual HookReply ask(const HookQuestion& question) = 0;
};

struct EventList {
    std::vector<WorldEvent> queued;
    std::vector<std::pair<std::uint16_t, std::uint64_t>> survivors;
    std::uint64_t mask = 0;
    std::uint64_t immediate_mask = 0;
    std::unique_ptr<EventHook> hook;
    // The value of the last dying figure's answer (0 without an answer), for the death code.
    std::uint16_t spare_life = 0;

    // Appends the event when its bit is set in `mask`; drops it otherwise.
    void push(const WorldEvent& event) {
        if ((mask >> event_bit(event)) & 1u) queued.push_back(event);
    }
    // Releases the hook held before, then stores the new one (or none) and takes its `wanted`
    // bits as `immediate_mask` (0 without a hook).
    void set_hook(std::unique_ptr<EventHook> new_hook);
    // The hook's answer when a hook is installed and the question's bit is set in
    // `immediate_mask`; none otherwise ("no change"). The hook is held outside the list while it
    // answers, so a hook installed meanwhile replaces it and the answering one is released after.
    std::optional<HookReply> ask(const HookQuestion& question);

  private:
    std::uint64_t hook_generation_ = 0;
};

// The combat list's kinds; the variant's alternatives are in kind order (kind 0 first).
namespace combat {
struct FigureHurt {
    U16 figure = 0;
    KS_RECORD(FigureHurt, figure)
    friend bool operator==(const FigureHurt&, const FigureHurt&) = default;
};
struct Swing {
    U16 attacker = 0;
    U16 target = 0;
    U16 chance = 0;
    bool hit = false;
    U16 raw = 0;
    U16 damage = 0;
    KS_RECORD(Swing, attacker, target, chance, hit, raw, damage)
    friend bool operator==(const Swing&, const Swing&) = default;
};
struct Shot {
    U16 shooter = 0;
    U16 target = 0;
    U16 chance = 0;
    bool hit = false;
    U16 damage = 0;
    std::uint32_t flight = 0;
    KS_RECORD(Shot, shooter, target, chance, hit, damage, flight)
    friend bool operator==(const Shot&, const Shot&) = default;
};
struct MeleeAbility {
    U16 figure = 0;
    U16 spell = 0;
    U16 line = 0;
    U16 ticks = 0;
    KS_RECORD(MeleeAbility, figure, spell, line, ticks)
    friend bool operator==(const MeleeAbility&, const MeleeAbility&) = default;
};
struct SpellResolved {
    U16 caster = 0;
    U16 target = 0;
    U16 spell = 0;
    bool resisted = false;
    U16 damage = 0;
    KS_RECORD(SpellResolved, caster, target, spell, resisted, damage)
    friend bool operator==(const SpellResolved&, const SpellResolved&) = default;
};
struct ManaPaid {
    U16 caster = 0;
    U16 amount = 0;
    KS_RECORD(ManaPaid, caster, amount)
    friend bool operator==(const ManaPaid&, const ManaPaid&) = default;
};
struct CastRefused {
    U16 caster = 0;
    U16 spell = 0;
    KS_RECORD(CastRefused, caster, spell)
    friend bool operator==(const CastRefused&, const CastRefused&) = default;
};
struct SpellAdded {
    U16 slot = 0;
    U16 spell = 0;
    U16 caster = 0;
    U16 target = 0;
    std::uint8_t origin = 0;
    KS_RECORD(SpellAdded, slot, spell, caster, target, origin)
    friend bool operator==(const SpellAdded&, const SpellAdded&) = default;
};
struct Healed {
    U16 caster = 0;
    U16 target = 0;
    U16 amount = 0;
    KS_RECORD(Healed, caster, target, amount)
    friend bool operator==(const Healed&, const Healed&) = default;
};
struct SpellDamage {
    U16 caster = 0;
    U16 target = 0;
    U16 damage = 0;
    KS_RECORD(SpellDamage, caster, target, damage)
    friend bool operator==(const SpellDamage&, const SpellDamage&) = default;
};
struct SpellUnsupported {
    U16 spell = 0;
    KS_RECORD(SpellUnsupported, spell)
    friend bool operator==(const SpellUnsupported&, const SpellUnsupported&) = default;
};
struct Died {
    U16 figure = 0;
    U16 killer = 0;
    KS_RECORD(Died, figure, killer)
    friend bool operator==(const Died&, const Died&) = default;
};
struct BuildingHit {
    U16 attacker = 0;
    U16 building = 0;
    U16 damage = 0;
    KS_RECORD(BuildingHit, attacker, building, damage)
    friend bool operator==(const BuildingHit&, const BuildingHit&) = default;
};
struct DialogStarted {
    U16 avatar = 0;
    U16 npc = 0;
    KS_RECORD(DialogStarted, avatar, npc)
    friend bool operator==(const DialogStarted&, const DialogStarted&) = default;
};
struct ObjectDialogStarted {
    U16 avatar = 0;
    U16 object = 0;
    std::uint32_t script_id = 0;
    KS_RECORD(ObjectDialogStarted, avatar, object, script_id)
    friend bool operator==(const ObjectDialogStarted&, const ObjectDialogStarted&) = default;
};
}  // namespace combat
using CombatEvent =
    std::variant<combat::FigureHurt, combat::Swing, combat::Shot, combat::MeleeAbility, combat::SpellResolved,
                 combat::ManaPaid, combat::CastRefused, combat::SpellAdded, combat::Healed,
                 combat::SpellDamage, combat::SpellUnsupported, combat::Died, combat::BuildingHit,
                 combat::DialogStarted, combat::ObjectDialogStarted>;

// The hero outputs, in kind order. A rune place on a player's board: kind 1 a hero slot, any
// other value a worker slot, and the slot's index; printed as Hero(3) or Worker(2).
namespace hero {
struct RuneSlot {
    std::uint8_t kind = 0;
    std::uint8_t index = 0;
    template <class It>
    It write_text(It out) const {
        return fmt::format_to(out, "{}({})", kind == 1 ? "Hero" : "Worker", index);
    }
    friend bool operator==(const RuneSlot&, const RuneSlot&) = default;
};
struct Placed {
    U16 player = 0;
    RuneSlot slot;
    U16 item = 0;
    KS_RECORD(Placed, player, slot, item)
    friend bool operator==(const Placed&, const Placed&) = default;
};
struct Taken {
    U16 player = 0;
    RuneSlot slot;
    U16 item = 0;
    KS_RECORD(Taken, player, slot, item)
    friend bool operator==(const Taken&, const Taken&) = default;
};
struct Summoning {
    U16 player = 0;
    std::uint8_t slot = 0;
    U16 figure = 0;
    KS_RECORD(Summoning, player, slot, figure)
    friend bool operator==(const Summoning&, const Summoning&) = default;
};
struct Appeared {
    U16 player = 0;
    std::uint8_t slot = 0;
    U16 figure = 0;
    KS_RECORD(Appeared, player, slot, figure)
    friend bool operator==(const Appeared&, const Appeared&) = default;
};
struct Died {
    U16 player = 0;
    std::uint8_t slot = 0;
    U16 figure = 0;
    KS_RECORD(Died, player, slot, figure)
    friend bool operator==(const Died&, const Died&) = default;
};
}  // namespace hero
using HeroEvent = std::variant<hero::Placed, hero::Taken, hero::Summoning, hero::Appeared, hero::Died>;

// The economy outputs, in kind order; every kind names its player first.
namespace economy {
struct Claimed {
    U16 player = 0;
    U16 object = 0;
    KS_RECORD(Claimed, player, object)
    friend bool operator==(const Claimed&, const Claimed&) = default;
};
struct SlotReset {
    U16 player = 0;
    U16 object = 0;
    KS_RECORD(SlotReset, player, object)
    friend bool operator==(const SlotReset&, const SlotReset&) = default;
};
struct PlaceUnbound {
    U16 player = 0;
    std::uint8_t place = 0;
    KS_RECORD(PlaceUnbound, player, place)
    friend bool operator==(const PlaceUnbound&, const PlaceUnbound&) = default;
};
struct Produced {
    U16 player = 0;
    U16 figure = 0;
    KS_RECORD(Produced, player, figure)
    friend bool operator==(const Produced&, const Produced&) = default;
};
struct Delivered {
    U16 player = 0;
    std::uint8_t good = 0;
    std::uint32_t amount = 0;
    KS_RECORD(Delivered, player, good, amount)
    friend bool operator==(const Delivered&, const Delivered&) = default;
};
struct Placed {
    U16 player = 0;
    U16 building = 0;
    KS_RECORD(Placed, player, building)
    friend bool operator==(const Placed&, const Placed&) = default;
};
struct Completed {
    U16 player = 0;
    U16 building = 0;
    KS_RECORD(Completed, player, building)
    friend bool operator==(const Completed&, const Completed&) = default;
};
struct Fallen {
    U16 player = 0;
    U16 building = 0;
    std::uint8_t kind = 0;
    Cell cell;
    KS_RECORD(Fallen, player, building, kind, cell)
    friend bool operator==(const Fallen&, const Fallen&) = default;
};
struct MonumentLost {
    U16 player = 0;
    U16 object = 0;
    U16 kind = 0;
    KS_RECORD(MonumentLost, player, object, kind)
    friend bool operator==(const MonumentLost&, const MonumentLost&) = default;
};
struct UpgradeDone {
    U16 player = 0;
    U16 building = 0;
    U16 upgrade = 0;
    KS_RECORD(UpgradeDone, player, building, upgrade)
    friend bool operator==(const UpgradeDone&, const UpgradeDone&) = default;
};
struct MonumentHit {
    U16 player = 0;
    U16 object = 0;
    U16 kind = 0;
    U16 power = 0;
    U16 max = 0;
    KS_RECORD(MonumentHit, player, object, kind, power, max)
    friend bool operator==(const MonumentHit&, const MonumentHit&) = default;
};
}  // namespace economy
using EconomyEvent =
    std::variant<economy::Claimed, economy::SlotReset, economy::PlaceUnbound, economy::Produced,
                 economy::Delivered, economy::Placed, economy::Completed, economy::Fallen,
                 economy::MonumentLost, economy::UpgradeDone, economy::MonumentHit>;

namespace loot {
struct Coins {
    U16 owner = 0;
    std::uint32_t copper = 0;
    KS_RECORD(Coins, owner, copper)
    friend bool operator==(const Coins&, const Coins&) = default;
};
struct Dropped {
    U16 corpse = 0;
    std::vector<U16> items;
    KS_RECORD(Dropped, corpse, items)
    friend bool operator==(const Dropped&, const Dropped&) = default;
};
struct Taken {
    U16 owner = 0, corpse = 0;
    std::vector<U16> items;
    KS_RECORD(Taken, owner, corpse, items)
    friend bool operator==(const Taken&, const Taken&) = default;
};
}  // namespace loot
using LootOutput = std::variant<loot::Coins, loot::Dropped, loot::Taken>;

namespace trade {
// One trade with a merchant: the price of one piece, the whole price, the item and the count.
struct Deal {
    std::uint32_t unit_price = 0;
    std::uint32_t total = 0;
    U16 item = 0;
    std::uint8_t amount = 0;
    KS_RECORD(Deal, unit_price, total, item, amount)
    friend bool operator==(const Deal&, const Deal&) = default;
};
struct Bought {
    U16 owner = 0, merchant = 0;
    Deal deal;
    KS_RECORD(Bought, owner, merchant, deal)
    friend bool operator==(const Bought&, const Bought&) = default;
};
struct Sold {
    U16 owner = 0, merchant = 0;
    Deal deal;
    KS_RECORD(Sold, owner, merchant, deal)
    friend bool operator==(const Sold&, const Sold&) = default;
};
}  // namespace trade
using TradeOutput = std::variant<trade::Bought, trade::Sold>;

namespace xp {
struct Gained {
    U16 owner = 0;
    std::uint32_t amount = 0;
    KS_RECORD(Gained, owner, amount)
    friend bool operator==(const Gained&, const Gained&) = default;
};
struct LevelUp {
    U16 owner = 0;
    std::uint8_t level = 0;
    KS_RECORD(LevelUp, owner, level)
    friend bool operator==(const LevelUp&, const LevelUp&) = default;
};
struct Lost {
    U16 owner = 0;
    std::uint32_t amount = 0;
    KS_RECORD(Lost, owner, amount)
    friend bool operator==(const Lost&, const Lost&) = default;
};
}  // namespace xp
using XpOutput = std::variant<xp::Gained, xp::LevelUp, xp::Lost>;

}  // namespace ks::game
