// World records: the named records that the world's members hold, with their text forms.
//
// Each record lists its fields in declaration order through `fields`; its text form (type name,
// field names, decimal values) feeds the world digest, so names and order are part of what
// peers compare. Records refer to each other by id. Tagged unions are std::variant over small
// structs named after their variants.
//
// Plain values owned by the world; used on the world's thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "ks/game/grid/grid.hpp"
#include "ks/game/world/text_form.hpp"

namespace ks::game {

// Declares a record's text name and field list in one line each.
#define KS_TEXT_NAME(Name) static constexpr std::string_view kTextName = #Name

// The auto-attack settings: the avatar's and the heroes' modes (0..2; a new world's heroes 2),
// the avatar's attack switch and its latch.
struct AutoAttack {
    std::uint8_t avatar = 0;
    std::uint8_t hero = 2;
    std::uint8_t avatar_attack_on = 0;
    std::uint16_t auto_attack_latch = 0;
    KS_RECORD(AutoAttack, avatar, hero, avatar_attack_on, auto_attack_latch)
    friend bool operator==(const AutoAttack&, const AutoAttack&) = default;
};

struct BindPoint {
    std::uint32_t platform = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    KS_RECORD(BindPoint, platform, x, y)
    friend auto operator<=>(const BindPoint&, const BindPoint&) = default;
};

struct PendingRespawn {
    std::uint16_t player = 0;
    std::uint64_t due = 0;
    std::uint8_t requested = 0;
    KS_RECORD(PendingRespawn, player, due, requested)
    friend bool operator==(const PendingRespawn&, const PendingRespawn&) = default;
};

struct MapChange {
    std::uint16_t portal_id = 0;
    std::uint16_t player = 0;
    KS_RECORD(MapChange, portal_id, player)
    friend bool operator==(const MapChange&, const MapChange&) = default;
};

// When the next weather change is rolled and the current weather (slot 255 before the first).
struct WeatherScheduler {
    std::uint32_t last_roll_step = 0;
    std::uint32_t next_roll_step = 0;
    std::uint32_t min_spacing = 600;
    std::uint32_t max_spacing = 1800;
    std::uint8_t slot = 255;
    std::vector<std::uint8_t> roulette;
    KS_RECORD(WeatherScheduler, last_roll_step, next_roll_step, min_spacing, max_spacing, slot, roulette)
    friend bool operator==(const WeatherScheduler&, const WeatherScheduler&) = default;
};

// Queued info texts and the one shown; the figure code fills it. The field names are fixed; their
// widths are the figure engine's and may change when it lands.
struct InfoText {
    std::uint64_t until = 0;
    std::optional<std::uint32_t> shown;
    std::uint32_t shown_tag = 0;
    std::deque<std::uint32_t> queue;
    std::uint64_t shown_until = 0;
    KS_RECORD(InfoText, until, shown, shown_tag, queue, shown_until)
    friend bool operator==(const InfoText&, const InfoText&) = default;
};

// A packed route leg: its text form is the type name with the number in parentheses.
struct FormationPathCode {
    std::uint32_t value = 0;
    template <class It>
    It write_text(It out) const {
        return fmt::format_to(out, "PathCode({})", value);
    }
    friend bool operator==(const FormationPathCode&, const FormationPathCode&) = default;
};

// A formation member: offset and slot in 16.16 cells relative to the lead cell.
struct FormationMember {
    std::pair<std::int32_t, std::int32_t> offset{};
    std::pair<std::int32_t, std::int32_t> slot{};
    bool refresh = false;
    KS_TEXT_NAME(Member);
    template <class V>
    void fields(V& v) const {
        v("offset", offset);
        v("slot", slot);
        v("refresh", refresh);
    }
    friend bool operator==(const FormationMember&, const FormationMember&) = default;
};

struct Formation {
    std::uint16_t id = 0;
    std::pair<std::uint16_t, std::uint16_t> leader{};
    std::pair<std::uint16_t, std::uint16_t> target{};  // x = 0: none
    std::uint16_t countdown = 0;
    std::uint16_t fraction = 0;
    FormationPathCode path;
    std::uint8_t last_step = 0;
    std::uint8_t heading = 0;
    std::uint8_t flags = 0;  // bit 0: set up
    std::uint8_t kind = 0;   // shape kind 1..5
    std::uint8_t mode = 0;
    std::uint16_t field_2a = 0;
    std::map<std::uint16_t, FormationMember> members;
    std::deque<std::uint8_t> history;
    std::vector<std::uint32_t> route;
    KS_TEXT_NAME(Formation);
    template <class V>
    void fields(V& v) const {
        v("id", id);
        v("leader", leader);
        v("target", target);
        v("countdown", countdown);
        v("fraction", fraction);
        v("path", path);
        v("last_step", last_step);
        v("heading", heading);
        v("flags", flags);
        v("kind", kind);
        v("mode", mode);
        v("field_2a", field_2a);
        v("members", members);
        v("history", history);
        v("route", route);
    }
    friend bool operator==(const Formation&, const Formation&) = default;
};

class World;

// The formations as a save carries them: the records in ascending id order, last id and pace.
struct FormationTable {
    std::vector<Formation> records;
    std::uint16_t last_id = 0;
    std::uint8_t pace = 0;
    friend bool operator==(const FormationTable&, const FormationTable&) = default;
};

struct Formations {
    std::map<std::uint16_t, Formation> map;
    std::uint16_t last_id = 0;
    std::uint8_t pace = 0;
    std::uint8_t table = 0;
    KS_RECORD(Formations, map, last_id, pace, table)
    // The formation, or none.
    const Formation* get(std::uint16_t id) const;
    // A new formation of that kind under the next free id after `last_id` (wrapping past
    // 65535 to 1): (true, id); (false, the last candidate) with nothing changed when no id is
    // free.
    std::pair<bool, std::uint16_t> create(std::uint8_t kind);
    // The table from saved records (a repeated id keeps the last record) and the saved word:
    // `last_id` in bits 0-15, `pace` in 16-23, `table` in 24-31.
    static Formations from_saved(const std::vector<Formation>& records, std::uint32_t word);
    // The save chunk (formation_chunk.cpp), at version 4 (with the pace byte) or 3.
    static FormationTable table_from_world(const Formations& formations);
    static Result<std::vector<std::uint8_t>> write_chunk(const FormationTable& table, std::uint16_t version);
    static Result<FormationTable> read_chunk(std::span<const std::uint8_t> bytes, std::uint16_t version);
    // Gives the member figures their formation id and replaces the world's formations.
    static void install(const FormationTable& table, World& world);
    friend bool operator==(const Formations&, const Formations&) = default;
};

// One RTS building. `carried` holds the load records: bytes 4-5 the record count, then 7-byte
// records from byte 6 (figure u16, place u16, one byte, load word u16).
struct BuildingRecord {
    Cell cell;
    std::uint16_t owner = 0;
    std::uint8_t kind = 0;
    std::uint8_t race = 0;
    std::uint8_t flags = 0;
    std::uint16_t build_up = 0;
    std::uint16_t build_max = 0;
    std::uint16_t health = 0;
    std::uint16_t life_current_max = 0;
    std::uint16_t life_max = 0;
    std::uint16_t angle = 0;
    std::uint8_t workers = 0;
    std::uint8_t max_workers = 0;
    std::uint8_t level = 0;
    std::uint16_t life_carry = 0;
    std::vector<std::uint8_t> carried;
    KS_TEXT_NAME(BuildingRecord);
    template <class V>
    void fields(V& v) const {
        v("cell", cell);
        v("owner", owner);
        v("kind", kind);
        v("race", race);
        v("flags", flags);
        v("build_up", build_up);
        v("build_max", build_max);
        v("health", health);
        v("life_current_max", life_current_max);
        v("life_max", life_max);
        v("angle", angle);
        v("workers", workers);
        v("max_workers", max_workers);
        v("level", level);
        v("life_carry", life_carry);
        v("carried", carried);
    }
    friend bool operator==(const BuildingRecord&, const BuildingRecord&) = default;
};

struct BuildingData {
    std::uint16_t loads = 0;
    bool has_work = false;
    std::uint16_t fed = 0;
    std::uint32_t anim_start = 0;
    std::uint16_t anim_length = 0;
    KS_RECORD(BuildingData, loads, has_work, fed, anim_start, anim_length)
    friend bool operator==(const BuildingData&, const BuildingData&) = default;
};

struct BuildingUpgrade {
    std::uint16_t upgrade = 0;
    std::uint16_t ticks = 0;
    std::uint8_t summons = 0;
    KS_RECORD(BuildingUpgrade, upgrade, ticks, summons)
    friend bool operator==(const BuildingUpgrade&, const BuildingUpgrade&) = default;
};

// A map building (the building table's entry).
struct WorldBuilding {
    Cell cell;
    std::uint16_t owner = 0;
    std::uint8_t kind = 0;
    KS_TEXT_NAME(Building);
    template <class V>
    void fields(V& v) const {
        v("cell", cell);
        v("owner", owner);
        v("kind", kind);
    }
    friend bool operator==(const WorldBuilding&, const WorldBuilding&) = default;
};

struct HeroRecord {
    std::uint16_t creo = 0;
    std::uint8_t level = 0;
    std::uint8_t head = 0;
    std::uint8_t byte4 = 0;
    std::string name;
    std::array<std::uint16_t, 14> stats{};
    std::uint16_t scaling = 0;
    std::array<std::array<std::uint8_t, 3>, 10> abilities{};
    std::uint32_t flags = 0;
    KS_RECORD(HeroRecord, creo, level, head, byte4, name, stats, scaling, abilities, flags)
    friend bool operator==(const HeroRecord&, const HeroRecord&) = default;
};

// A player's rune board. The hero slots are six (0 to 5); every reader stays within them.
struct RuneBoard {
    std::array<std::uint16_t, 6> heroes{};
    std::array<std::uint16_t, 6> workers{};
    KS_RECORD(RuneBoard, heroes, workers)
    friend bool operator==(const RuneBoard&, const RuneBoard&) = default;
};

struct ScheduledDialog {
    std::uint64_t due = 0;
    std::uint16_t avatar = 0;
    std::uint16_t npc = 0;
    std::optional<std::uint16_t> object;
    KS_RECORD(ScheduledDialog, due, avatar, npc, object)
    friend bool operator==(const ScheduledDialog&, const ScheduledDialog&) = default;
};

// A shot of the start protection.
struct Shot {
    std::uint64_t due = 0;
    Cell from;
    std::uint16_t target = 0;
    std::uint16_t life = 0;
    std::uint16_t mana = 0;
    KS_RECORD(Shot, due, from, target, life, mana)
    friend bool operator==(const Shot&, const Shot&) = default;
};

// An arrow in flight: it lands at `due` on the target (kind 1: a figure) with its damage.
struct PendingHit {
    std::uint64_t due = 0;
    std::uint16_t kind = 1;
    std::uint16_t damage = 0;
    std::uint16_t spare = 0;
    Cell cell;  // the target's cell when the arrow left
    std::uint16_t attacker = 0;
    std::uint16_t target = 0;
    std::uint32_t value = 0x10000;
    KS_RECORD(PendingHit, due, kind, damage, spare, cell, attacker, target, value)
    friend bool operator==(const PendingHit&, const PendingHit&) = default;
};

struct Route {
    std::vector<Cell> points;
    std::uint64_t next = 0;
    bool patrol = false;
    KS_RECORD(Route, points, next, patrol)
    friend bool operator==(const Route&, const Route&) = default;
};

// Where a visual effect starts or where it ends or sits: nothing, a figure, a cell or a map
// object. Saved tags other than 1..3 read as `Nothing`.
namespace effect_target {
struct Nothing {
    template <class It>
    It write_text(It out) const {
        return text::put(out, "Nothing");
    }
    friend bool operator==(const Nothing&, const Nothing&) = default;
};
struct Figure {
    std::uint16_t figure = 0;
    template <class It>
    It write_text(It out) const {
        return fmt::format_to(out, "Figure({})", figure);
    }
    friend bool operator==(const Figure&, const Figure&) = default;
};
struct AtCell {
    Cell cell;
    template <class It>
    It write_text(It out) const {
        return fmt::format_to(out, "Cell({})", cell);
    }
    friend bool operator==(const AtCell&, const AtCell&) = default;
};
struct Object {
    std::uint16_t object = 0;
    template <class It>
    It write_text(It out) const {
        return fmt::format_to(out, "Object({})", object);
    }
    friend bool operator==(const Object&, const Object&) = default;
};
}  // namespace effect_target
using EffectTarget =
    std::variant<effect_target::Nothing, effect_target::Figure, effect_target::AtCell, effect_target::Object>;

// A short-lived visual effect: what it is, where it runs, and when it began and stopped.
struct VisualEffect {
    std::uint16_t kind = 0;
    std::uint16_t line = 0;   // spell line; 0 none
    std::uint16_t spell = 0;  // 0 none
    std::uint16_t slot = 0;   // grouping key; 0 none
    EffectTarget source;
    EffectTarget target;
    std::uint64_t start = 0;
    std::uint32_t length = 0;  // 0: until stopped
    std::optional<std::uint64_t> stopped;
    KS_RECORD(VisualEffect, kind, line, spell, slot, source, target, start, length, stopped)

    // The opacity while drawing at `now` (which may lie between ticks): 1 while running; a
    // stopped effect fades out linearly over the 30 ticks after its stop.
    static float fade(std::optional<std::uint64_t> stopped, double now);
    friend bool operator==(const VisualEffect&, const VisualEffect&) = default;
};

// The world's visual effects by id, and the id given out last.
struct VisualEffects {
    std::map<std::uint32_t, VisualEffect> records;
    std::uint32_t next = 0;
    KS_RECORD(VisualEffects, records, next)
    // Stores the effect under the next id (after 4294967295 comes 0), replacing a record that
    // holds it, and answers the id.
    std::uint32_t add(VisualEffect e);
    // Sets the stop tick of a running effect; a stopped or absent one is left alone.
    void stop(std::uint32_t id, std::uint64_t tick);
    // Stops every running effect of the slot; slot 0 stops nothing.
    void stop_slot(std::uint16_t slot, std::uint64_t tick);
    // Stops, in id order, every running effect of the kind whose source or target is the cell.
    void end_at_cell(std::uint16_t kind, std::uint16_t x, std::uint16_t y, std::uint64_t tick);
    // A table from saved records (a repeated id keeps the later record); `next` is the larger
    // of the saved value and the largest id.
    static VisualEffects from_saved(const std::vector<std::pair<std::uint32_t, VisualEffect>>& saved,
                                    std::uint32_t next);
    friend bool operator==(const VisualEffects&, const VisualEffects&) = default;
};

// What one player did in a game. Counters saturate at their maximum.
struct PlayerStats {
    std::array<std::uint32_t, 7> resources{};  // one per resource kind
    std::uint32_t created_units = 0;
    std::uint32_t lost_units = 0;
    std::uint64_t defeated_credit = 0;  // 16.16 fixed point: one enemy is 65536
    std::uint32_t buildings_produced = 0;
    std::uint32_t buildings_lost = 0;
    std::uint32_t buildings_destroyed = 0;
    std::uint32_t largest_army = 0;
    std::uint32_t lobby_team = 0;
    std::uint32_t lobby_slot = 0;
    KS_RECORD(PlayerStats, resources, created_units, lost_units, defeated_credit, buildings_produced,
              buildings_lost, buildings_destroyed, largest_army, lobby_team, lobby_slot)

    // Won fights (whole defeats, a half counting as one, plus buildings destroyed) in percent of
    // all fights (won, units lost, buildings lost); 0 with none.
    std::uint32_t battle_percent() const;
    // 10 per defeat, 50 per building destroyed, 5 per unit created, 20 per building produced and
    // a tenth of the resources; every step saturates at 4294967295.
    std::uint32_t score() const;
    friend bool operator==(const PlayerStats&, const PlayerStats&) = default;
};

struct PlayerStatsTable {
    std::map<std::uint16_t, PlayerStats> players;
    std::uint16_t building_attacker = 0;  // the player credited during a hit on a building
    KS_RECORD(PlayerStatsTable, players, building_attacker)

    const PlayerStats* get(std::uint16_t player) const;
    // The player's record, inserted with every counter 0 when absent.
    PlayerStats& entry(std::uint16_t player) { return players[player]; }
    void set(std::uint16_t player, const PlayerStats& stats) { players.insert_or_assign(player, stats); }
    friend bool operator==(const PlayerStatsTable&, const PlayerStatsTable&) = default;
};

// Where an owner starts a strategy game.
struct StartPlace {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint8_t race = 0;
    std::uint8_t slot = 0;
    KS_RECORD(StartPlace, x, y, race, slot)
    friend bool operator==(const StartPlace&, const StartPlace&) = default;
};

// An owner's goods: two blocks of 20 amounts, block 0 for races 1 to 3 and block 1 for the
// others, indexed by good kind (5 is food).
struct OwnerStock {
    static constexpr std::size_t kGoods = 20;
    static constexpr std::uint8_t kFood = 5;
    std::array<std::array<std::uint32_t, kGoods>, 2> blocks{};
    KS_RECORD(OwnerStock, blocks)
    // The block of a race: 0 for races 1 to 3, else 1.
    static std::size_t block_of(std::uint8_t race) { return race >= 1 && race <= 3 ? 0 : 1; }
    friend bool operator==(const OwnerStock&, const OwnerStock&) = default;
};

// The blueprints a party is given, per race: building blueprints first, then unit blueprints;
// each race record names a race index (only 0 to 5 count) and its item ids in slot order.
struct RaceBlueprints {
    std::uint8_t race_index = 0;
    std::vector<std::uint16_t> items;
};
struct BlueprintSet {
    std::vector<RaceBlueprints> buildings;
    std::vector<RaceBlueprints> units;
};

// One production order waiting at a building: the unit, its time in ticks and the count byte.
struct QueuedUnit {
    std::uint16_t unit = 0;
    std::uint16_t time = 0;
    std::uint8_t count = 0;
    KS_RECORD(QueuedUnit, unit, time, count)
    friend bool operator==(const QueuedUnit&, const QueuedUnit&) = default;
};

// When spells may be cast again: the tick per spell, and one tick for every spell.
struct RecastStamps {
    std::map<std::uint16_t, std::uint64_t> spells;
    std::uint64_t global = 0;
    KS_RECORD(RecastStamps, spells, global)
    friend bool operator==(const RecastStamps&, const RecastStamps&) = default;
};

struct PendingDrop {
    std::uint64_t due = 0;
    std::uint16_t corpse = 0;
    std::vector<std::uint16_t> items;
    std::uint8_t keep = 0;
    KS_RECORD(PendingDrop, due, corpse, items, keep)
    friend bool operator==(const PendingDrop&, const PendingDrop&) = default;
};

struct HeroProgress {
    std::uint8_t level = 0;
    std::uint32_t xp = 0;
    std::uint16_t stat_points = 0;
    std::uint16_t ability_points = 0;
    KS_RECORD(HeroProgress, level, xp, stat_points, ability_points)
    friend bool operator==(const HeroProgress&, const HeroProgress&) = default;
};

// What a monument's production entry makes: a worker, an army unit (its unit row) or a hero
// (its place on the rune board).
namespace production {
struct Worker {
    template <class It>
    It write_text(It out) const {
        return text::put(out, "Worker");
    }
    friend bool operator==(const Worker&, const Worker&) = default;
};
struct Unit {
    std::uint16_t row = 0;
    template <class It>
    It write_text(It out) const {
        return fmt::format_to(out, "Unit({})", row);
    }
    friend bool operator==(const Unit&, const Unit&) = default;
};
struct Hero {
    std::uint8_t place = 0;
    template <class It>
    It write_text(It out) const {
        return fmt::format_to(out, "Hero({})", place);
    }
    friend bool operator==(const Hero&, const Hero&) = default;
};
}  // namespace production
using ProductionItem = std::variant<production::Worker, production::Unit, production::Hero>;

// One entry of a monument's production queue.
struct Production {
    ProductionItem item;
    std::uint16_t figure = 0;  // created hidden for this entry
    std::uint16_t creo = 0;    // the unit whose production time applies
    std::uint8_t tag = 0;
    KS_RECORD(Production, item, figure, creo, tag)
    friend bool operator==(const Production&, const Production&) = default;
};

// A monument of the RTS state, made from a special object of the map.
struct Monument {
    std::uint16_t object = 0;  // the special object's id, also its key
    std::uint16_t kind = 0;
    Cell cell;
    std::uint16_t angle = 0;
    std::uint16_t owner = 0;
    std::uint8_t capacity = 0;
    std::uint16_t timer = 0;
    std::optional<Cell> exit;    // the rally point
    std::uint16_t progress = 0;  // ticks left of the running production
    std::uint16_t duration = 0;
    std::uint16_t power = 1000;
    std::uint16_t power_max = 1000;
    std::deque<Production> queue;
    KS_TEXT_NAME(Monument);
    template <class V>
    void fields(V& v) const {
        v("object", object);
        v("kind", kind);
        v("cell", cell);
        v("angle", angle);
        v("owner", owner);
        v("capacity", capacity);
        v("timer", timer);
        v("exit", exit);
        v("progress", progress);
        v("duration", duration);
        v("power", power);
        v("power_max", power_max);
        v("queue", queue);
    }
    friend bool operator==(const Monument&, const Monument&) = default;
};

// A detection held in the spells section: when, the ping kind, whose, and where.
struct Detection {
    std::uint64_t tick = 0;
    std::uint8_t ping = 0;
    std::uint16_t owner = 0;
    Cell cell;
    KS_RECORD(Detection, tick, ping, owner, cell)
    friend bool operator==(const Detection&, const Detection&) = default;
};

// The four areas of a clan goal, printed as a list.
using GoalAreas = std::array<Area, 4>;

// An economy worker's record.
struct WorkerData {
    Cell area;
    std::uint16_t target = 0;  // the object worked
    std::uint16_t work = 0;    // accumulated work
    std::uint8_t phase = 0;
    std::uint16_t deliver_to = 0;
    std::uint16_t ring = 0;
    std::uint8_t plants = 0;
    std::uint8_t repair_strokes = 0;
    KS_RECORD(WorkerData, area, target, work, phase, deliver_to, ring, plants, repair_strokes)
    friend bool operator==(const WorkerData&, const WorkerData&) = default;
};

// A portal object of the map.
struct PortalObject {
    Cell cell;
    std::uint16_t angle = 0;
    std::uint16_t portal_id = 0;
    KS_RECORD(PortalObject, cell, angle, portal_id)
    friend bool operator==(const PortalObject&, const PortalObject&) = default;
};

// A mod's declaration of a job line.
struct ModJob {
    std::uint16_t job = 0;
    std::uint16_t line = 0;
    std::vector<std::uint8_t> mod_id;
    bool replaces_vanilla = false;
    std::optional<std::uint16_t> vanilla_job;
    KS_RECORD(ModJob, job, line, mod_id, replaces_vanilla, vanilla_job)
    friend bool operator==(const ModJob&, const ModJob&) = default;
};

// The job lines declared by mods. The first registration of a line wins; custom jobs are
// numbered from 256 and stay at 65535 once the numbers run out.
struct ModJobTable {
    static constexpr std::uint16_t kFirstCustom = 256;
    std::vector<std::uint16_t> lines;
    std::map<std::uint16_t, std::uint16_t> jobs;
    std::map<std::uint16_t, ModJob> entries;
    std::uint16_t next_custom = 0;

    std::uint16_t register_line(std::uint16_t line, std::vector<std::uint8_t> mod_id, bool replaces_vanilla,
                                std::optional<std::uint16_t> vanilla_job);
    friend bool operator==(const ModJobTable&, const ModJobTable&) = default;
};

#undef KS_TEXT_NAME

}  // namespace ks::game
