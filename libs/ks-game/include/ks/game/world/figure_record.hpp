// FigureRecord: one figure of the world's figure table, field by field in its fixed order.
//
// The figure table (figure_table.hpp) keeps this record by figure id (1..8191). A removed
// figure keeps its entry with `owner` 0xFFFF until its id is reused; every query for live
// figures skips it. The record holds no current life or mana: the Life and Mana stat
// entries hold the maximum before modifiers (`base`) and what is spent (`spent`), so the life
// left is the effective value minus `spent`.
//
// The order of `fields` is the digest's feed order (each field by the feed conventions of
// `digest::feed`) and the text form's order, so it is part of what peers compare; the members
// themselves are laid out for speed and may differ from it. Fields this system does not interpret
// (the unnamed bytes) are kept and carried as they are.
//
// A plain value owned by the world; used on the world's thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "ks/game/grid/grid.hpp"
#include "ks/game/world/text_form.hpp"

namespace ks::game {

// The 17 stat kinds, in entry order.
enum class StatKind : std::uint8_t {
    AC = 0,
    Agility = 1,
    Charisma = 2,
    Dexterity = 3,
    Life = 4,
    Intelligence = 5,
    Mana = 6,
    Stamina = 7,
    Strength = 8,
    Wisdom = 9,
    ResistFire = 10,
    ResistIce = 11,
    ResistMindMagic = 12,
    ResistBlackMagic = 13,
    WalkSpeed = 14,
    FightSpeed = 15,
    CastSpeed = 16,
};
inline constexpr std::size_t kStatCount = 17;

// One stat entry. For Life, Mana and Stamina `spent` is what has been used up (0 = full).
struct FigureStat {
    std::int16_t base = 0;
    std::int16_t bonus = 0;
    std::uint16_t spent = 0;
    std::int8_t percent = 0;

    // 0 when base + bonus <= 0, else (base + bonus) * (100 + percent) / 100 in 32-bit
    // arithmetic, truncating, kept to the low 16 bits. A percent of -100 or below leaves
    // nothing: 0, never the low bits of a negative product.
    std::uint16_t effective() const {
        const std::int32_t sum = std::int32_t{base} + bonus;
        const std::int32_t factor = 100 + std::int32_t{percent};
        if (sum <= 0 || factor <= 0) return 0;
        return static_cast<std::uint16_t>(sum * factor / 100);
    }
    // effective - spent, or 0 when spent is at least the effective value.
    std::uint16_t current() const {
        const std::uint16_t e = effective();
        return e > spent ? static_cast<std::uint16_t>(e - spent) : std::uint16_t{0};
    }

    KS_RECORD(FigureStat, base, bonus, spent, percent)
    friend bool operator==(const FigureStat&, const FigureStat&) = default;
};

// What a job aims at: kind 1 a figure (index = figure id), 2 a building, 3 a map object.
struct JobTarget {
    std::uint16_t index = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint8_t kind = 0;
    std::uint8_t extra = 0;

    KS_RECORD(JobTarget, index, x, y, kind, extra)
    friend bool operator==(const JobTarget&, const JobTarget&) = default;
};

// An order: the run of fields from `job_target` to the byte after `move_mode`.
struct FigureOrder {
    JobTarget job_target;
    Cell walk_to;
    std::uint16_t job = 0;
    std::uint16_t job_flags = 0;
    std::uint16_t stance = 0;
    std::uint16_t stance_arg = 0;
    std::uint8_t kind = 0;
    std::uint8_t pathing_mode = 0;
    std::uint8_t move_mode = 0;
    std::uint8_t extra = 0;

    KS_RECORD(FigureOrder, job_target, walk_to, job, job_flags, stance, stance_arg, kind, pathing_mode,
              move_mode, extra)
    friend bool operator==(const FigureOrder&, const FigureOrder&) = default;
};

// The record's tagged timed state: variant 0 plain, variant 1 carries a tick first.
struct TimedState {
    std::uint64_t variant = 0;
    std::array<std::uint8_t, 32> content{};

    KS_RECORD(TimedState, variant, content)
    friend bool operator==(const TimedState&, const TimedState&) = default;
};

// A job waiting after the current one.
struct QueuedJob {
    std::uint16_t job = 0;
    std::uint16_t job_flags = 0;
    JobTarget job_target;
    Cell walk_to;
    std::uint16_t stance = 0;      // an order's parameter (10000 for attacks, a cast's parameter)
    std::uint16_t stance_arg = 0;  // an order's ability (1 for attacks, the spell of a cast)

    KS_RECORD(QueuedJob, job, job_flags, job_target, walk_to, stance, stance_arg)
    friend bool operator==(const QueuedJob&, const QueuedJob&) = default;
};

// An order given by a player.
struct ManualOrder {
    std::uint16_t target = 0;
    std::uint16_t action = 0;
    std::uint16_t sub = 0;

    KS_RECORD(ManualOrder, target, action, sub)
    friend bool operator==(const ManualOrder&, const ManualOrder&) = default;
};

// One entry of the aggro list; figure 0 marks a free entry.
struct AggroEntry {
    std::uint16_t figure = 0;
    std::uint16_t aggro = 0;
    std::uint16_t memory = 0;

    KS_RECORD(AggroEntry, figure, aggro, memory)
    friend bool operator==(const AggroEntry&, const AggroEntry&) = default;
};

// A min..max pair of 16-bit values (damage, reach).
struct Span16 {
    std::uint16_t min = 0;
    std::uint16_t max = 0;

    KS_RECORD(Span16, min, max)
    friend bool operator==(const Span16&, const Span16&) = default;
};

// The named bits of `state_flags`.
namespace figure_flags {
inline constexpr std::uint32_t kRaceFlag = 0x1;    // from bit 0 of the race's flags
inline constexpr std::uint32_t kInactive = 0x2;    // hidden: takes no part in the world
inline constexpr std::uint32_t kHasAggro = 0x4;    // the aggro list holds a live entry
inline constexpr std::uint32_t kDead = 0x8;
inline constexpr std::uint32_t kRestart = 0x10;    // the job changed this tick
inline constexpr std::uint32_t kExtraShots = 0x20;
inline constexpr std::uint32_t kCarriesEffects = 0x40;
inline constexpr std::uint32_t kWaiting = 0x80;
inline constexpr std::uint32_t kHeld = 0x100;
inline constexpr std::uint32_t kHasLoot = 0x200;
inline constexpr std::uint32_t kUnitFlag = 0x800;  // from bit 0 of the unit row's flags
inline constexpr std::uint32_t kEngaged = 0x1000;
inline constexpr std::uint32_t kRetreating = 0x2000;
inline constexpr std::uint32_t kNoWay = 0x4000;
inline constexpr std::uint32_t kInBuilding = 0x20000;
inline constexpr std::uint32_t kSwapping = 0x40000;
inline constexpr std::uint32_t kBlind = 0x80000;
inline constexpr std::uint32_t kFastFormation = 0x200000;  // halves the formation step interval
inline constexpr std::uint32_t kSeesOwnerZero = 0x1000000;  // from bit 1 of the unit row's flags
inline constexpr std::uint32_t kServed = 0x2000000;         // keeps its own race under a master
inline constexpr std::uint32_t kRegenBonus = 0x8000000;
inline constexpr std::uint32_t kLeftAlone = 0x10000000;  // no fight targets it
inline constexpr std::uint32_t kSpawned = 0x40000000;    // made by `World::spawn_unit`
}  // namespace figure_flags

inline constexpr std::uint16_t kRemovedOwner = 0xFFFF;
inline constexpr std::uint16_t kMaxFigureId = 8191;

struct FigureRecord {
    // Laid out for walks over the table: the fields that whole-table walks and the step read
    // most come first and share one cache line. The feed and text order is `fields` below.
    std::uint32_t state_flags = 0;
    std::uint32_t npc = 0;
    std::uint32_t move_progress = 0;
    Cell cell;
    Cell walk_to;
    std::uint16_t owner = 0;
    std::uint16_t master = 0;
    std::uint16_t unit = 0;
    std::uint16_t job = 0;
    std::uint16_t job_flags = 0;
    std::uint16_t formation = 0;
    std::uint16_t building = 0;
    std::uint16_t step_word = 0;
    std::uint8_t kind = 0;
    std::uint8_t race = 0;
    std::uint8_t level = 0;
    std::uint8_t facing = 0;
    std::uint8_t hold_position = 0;
    std::uint8_t combat_trait = 0;  // the item-set effect of the equipment (2 regen, 3 reflect, ...)
    std::uint8_t set_effect = 0;
    std::uint8_t activity = 0;
    std::uint8_t clan = 0;
    std::uint8_t good = 0;
    TimedState timed_state;
    std::deque<QueuedJob> queued_jobs;
    std::optional<std::vector<Cell>> path;
    std::uint64_t path_index = 0;
    std::uint8_t path_loops = 0;
    std::optional<ManualOrder> manual;
    std::array<FigureStat, kStatCount> stats{};
    std::array<std::uint16_t, 16> equipment{};
    JobTarget job_target;
    std::uint16_t stance = 0;
    std::uint16_t stance_arg = 0;
    std::uint8_t pathing_mode = 0;
    std::uint8_t move_mode = 0;
    std::uint8_t byte_after_move_mode = 0;
    FigureOrder order;
    FigureOrder spare_order;
    Cell second_cell;
    std::uint32_t seen_by = 0;
    std::array<AggroEntry, 10> aggro{};
    std::optional<FigureOrder> kept_order;
    std::uint16_t job_timer = 0;
    std::uint16_t job_carry = 0;
    std::uint16_t job_length = 0;
    std::uint16_t job_rate = 0;
    std::uint16_t leader_link = 0;
    Span16 melee_damage;
    Span16 melee_reach;
    std::uint16_t melee_speed = 0;
    std::uint16_t melee_weapon = 0;
    std::uint16_t melee_material = 0;
    Span16 ranged_damage;
    Span16 ranged_reach;
    std::uint16_t weapon_speed = 0;
    std::uint16_t ranged_weapon_item = 0;
    std::uint16_t ranged_material = 0;
    std::uint16_t head = 0;
    std::uint16_t scaling = 0;
    std::uint8_t ranged_weapon = 0;
    std::uint8_t thrown_weapon = 0;  // 1 when the ranged block came from an item of type 7
    std::uint8_t byte_after_hold = 0;
    std::uint8_t follow_chances = 0;
    std::array<std::uint8_t, 2> ranged_band{};
    std::uint8_t sight_marks = 0;
    std::uint8_t since_contact = 0;
    std::uint8_t previous_facing = 0;
    std::uint8_t step_mark = 0;
    std::int8_t speed_bias = 0;
    std::uint8_t byte_after_clan = 0;

    const FigureStat& stat(StatKind k) const { return stats[static_cast<std::size_t>(k)]; }
    FigureStat& stat(StatKind k) { return stats[static_cast<std::size_t>(k)]; }
    // The follower stance (`World::set_stance`): 1 follows the master into fights, 2 keeps out
    // of them. Kept in the spare byte after `clan`.
    std::uint8_t follow_stance() const { return byte_after_clan; }
    std::uint8_t& follow_stance() { return byte_after_clan; }
    bool removed() const { return owner == kRemovedOwner; }
    bool dead() const { return (state_flags & figure_flags::kDead) != 0; }
    bool hidden() const { return (state_flags & figure_flags::kInactive) != 0; }
    // Current life: effective Life minus the damage taken.
    std::uint16_t life() const { return stat(StatKind::Life).current(); }

    static constexpr std::string_view kTextName = "FigureRecord";
    template <class V>
    void fields(V& v) const {
        v("timed_state", timed_state);
        v("queued_jobs", queued_jobs);
        v("path", path);
        v("path_index", path_index);
        v("path_loops", path_loops);
        v("manual", manual);
        v("stats", stats);
        v("equipment", equipment);
        v("job_target", job_target);
        v("walk_to", walk_to);
        v("job", job);
        v("job_flags", job_flags);
        v("stance", stance);
        v("stance_arg", stance_arg);
        v("kind", kind);
        v("pathing_mode", pathing_mode);
        v("move_mode", move_mode);
        v("byte_after_move_mode", byte_after_move_mode);
        v("order", order);
        v("spare_order", spare_order);
        v("cell", cell);
        v("second_cell", second_cell);
        v("state_flags", state_flags);
        v("npc", npc);
        v("seen_by", seen_by);
        v("aggro", aggro);
        v("move_progress", move_progress);
        v("kept_order", kept_order);
        v("job_timer", job_timer);
        v("job_carry", job_carry);
        v("job_length", job_length);
        v("job_rate", job_rate);
        v("building", building);
        v("owner", owner);
        v("unit", unit);
        v("master", master);
        v("leader_link", leader_link);
        v("melee_damage", melee_damage);
        v("melee_reach", melee_reach);
        v("melee_speed", melee_speed);
        v("melee_weapon", melee_weapon);
        v("melee_material", melee_material);
        v("ranged_damage", ranged_damage);
        v("ranged_reach", ranged_reach);
        v("weapon_speed", weapon_speed);
        v("ranged_weapon_item", ranged_weapon_item);
        v("ranged_material", ranged_material);
        v("head", head);
        v("formation", formation);
        v("scaling", scaling);
        v("ranged_weapon", ranged_weapon);
        v("thrown_weapon", thrown_weapon);
        v("hold_position", hold_position);
        v("byte_after_hold", byte_after_hold);
        v("activity", activity);
        v("follow_chances", follow_chances);
        v("race", race);
        v("level", level);
        v("combat_trait", combat_trait);
        v("set_effect", set_effect);
        v("ranged_band", ranged_band);
        v("sight_marks", sight_marks);
        v("since_contact", since_contact);
        v("facing", facing);
        v("previous_facing", previous_facing);
        v("step_word", step_word);
        v("step_mark", step_mark);
        v("speed_bias", speed_bias);
        v("clan", clan);
        v("byte_after_clan", byte_after_clan);
        v("good", good);
    }
    friend bool operator==(const FigureRecord&, const FigureRecord&) = default;
};

// The small turns of a figure toward a cell.
namespace figure {
// Starts job 103, the turn before a cast: job 103, pathing mode 1, the walk-to cell the figure's
// own cell, the job clock (`move_progress`) 0; the facing turns toward (x, y) unless the figure
// stands on it.
void face_cell(FigureRecord& f, std::uint16_t x, std::uint16_t y);
// Only the facing part of `face_cell`.
void look_at(FigureRecord& f, std::uint16_t x, std::uint16_t y);
}  // namespace figure

}  // namespace ks::game
