// The world area of the simulation: the World and what it is made of and made from — its
// records and events, the step with its own phases and the engine seam, the queries and hooks,
// the clans' AI block, the random generator, tuning and the game rules, the digest hasher and
// text forms, and the map files, placements, objects and buildings a world is built from. The
// figure, order, spell, goal and economy engines live in areas of their own beside this one.
//
// World: the whole simulation state of one running map, grouped by the 17 digest sections.
//
// Exactly one World exists per running map. `World::create` builds it empty around the map's
// cell grid and job table; the map builder or the save loader fills it; `World::step` (see
// world_step.hpp) advances it one tick at a time. The figure table is a dense table indexed by
// figure id (figure_table.hpp); every other keyed collection is an ordered map and every set an
// ordered set. Iteration is by ascending key everywhere: the step walks figures by id and the
// digest hashes maps entry by entry.
//
// The figure, order, spell, AI-goal and economy engines plug in through `WorldEngines`
// (world_engines.hpp); until they are installed their services do nothing.
//
// Owned by the thread that steps it (the event-loop thread); no member is locked or atomic. A
// world is moved, never copied: it owns its dice and its script hooks.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "ks/game/corpse/corpse_pose.hpp"
#include "ks/game/data/battle_rules.hpp"
#include "ks/game/data/job_data.hpp"
#include "ks/game/data/spells.hpp"
#include "ks/game/figures/map_object_table.hpp"
#include "ks/game/fog/fog.hpp"
#include "ks/game/grid/footprint.hpp"
#include "ks/game/grid/grid.hpp"
#include "ks/game/grid/quad_block.hpp"
#include "ks/game/grid/quad_tree.hpp"
#include "ks/game/orders/commands.hpp"
#include "ks/game/spells/spell_jobs.hpp"
#include "ks/game/world/ai_state.hpp"
#include "ks/game/world/building_table.hpp"
#include "ks/game/world/figure_record.hpp"
#include "ks/game/world/figure_table.hpp"
#include "ks/game/world/map_objects.hpp"
#include "ks/game/world/map_placements.hpp"
#include "ks/game/world/progression.hpp"
#include "ks/game/world/rng.hpp"
#include "ks/game/world/rules.hpp"
#include "ks/game/world/text_form.hpp"
#include "ks/game/world/world_events.hpp"
#include "ks/game/world/world_queries.hpp"
#include "ks/game/world/world_records.hpp"
#include "ks/game/world/world_spells.hpp"

namespace ks::game {

class WorldEngines;
class RoutePlanner;
class EngineIdMap;
class DigestHasher;
struct MapFile;

// A stand cell next to a building: the figure holding it (0 free) and the direction code a
// figure there takes to face the building (0, 2, 4 or 6).
struct BuildingSlot {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t occupant = 0;
    std::uint8_t facing = 0;
    friend bool operator==(const BuildingSlot&, const BuildingSlot&) = default;
};

// One walk a group walk gave: the figure and the cell it walks to.
struct GroupWalkOrder {
    std::uint16_t figure = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    friend bool operator==(const GroupWalkOrder&, const GroupWalkOrder&) = default;
};

// The RTS economy state (members the economy engine owns are kept, fed and compared here).
// `from_map` and `digest` live in rts_state.cpp.
struct RtsState {
    MapObjects resources;
    std::vector<EconomyEvent> economy_out;
    std::map<std::uint16_t, OwnerStock> owner_stocks;
    // Each building's production orders, in the order they were given.
    std::map<std::uint16_t, std::vector<QueuedUnit>> building_queues;
    std::map<std::uint16_t, Monument> monuments;
    std::map<std::uint16_t, std::vector<std::uint8_t>> building_bytes;
    std::map<std::uint16_t, std::uint16_t> building_links;
    std::map<std::uint16_t, BuildingRecord> building_records;
    std::map<std::tuple<std::uint16_t, std::uint16_t, std::uint16_t>, std::uint16_t> load_reservations;
    std::map<std::uint16_t, WorkerData> workers;
    std::set<std::uint16_t> production_off;
    std::map<std::uint16_t, std::vector<std::uint16_t>> production_lists;
    std::map<std::uint16_t, std::pair<std::uint32_t, std::uint32_t>> rune_power;
    std::map<std::tuple<std::uint16_t, std::uint8_t, std::uint8_t>, std::uint8_t> slot_marks;
    std::map<std::pair<std::uint16_t, std::uint8_t>, std::uint8_t> seat_marks;
    std::map<std::uint16_t, BuildingData> building_data;
    std::map<std::uint16_t, std::uint8_t> party_bytes;
    std::map<std::uint16_t, std::uint64_t> removal_ticks;
    std::map<std::uint16_t, std::map<std::uint16_t, std::uint8_t>> party_upgrades;
    std::map<std::uint16_t, BuildingUpgrade> upgrades;
    std::uint8_t top_up_hold = 0;
    std::set<std::uint16_t> top_up_exempt;
    std::uint8_t economy_flag = 0;
    // The resource objects that workers have claimed, and the buildings closed to more builders.
    std::set<std::uint16_t> claimed_resources;
    std::set<std::uint16_t> closed_buildings;
    // Worker -> the figure its hunting job aims at; carcass -> food left on it; worker -> the
    // figure its target-figure job aims at.
    std::map<std::uint16_t, std::uint16_t> job_target_figures;
    std::map<std::uint16_t, std::uint16_t> food_left;
    std::map<std::uint16_t, std::uint16_t> target_figures;
    // Cells that workers have claimed (each also carries grid flag 0x0100).
    std::set<Cell> claimed_cells;
    std::uint32_t economy_counter = 0;
    // Each builder's queue of building sites (at most 3).
    std::map<std::uint16_t, std::deque<std::uint16_t>> site_queues;
    // Shared read-only handles (not digested): the engine id tables and the world builder's.
    std::shared_ptr<const EngineIdMap> engine_ids;
    std::shared_ptr<const void> builder_data;

    // A new RTS state for a map: its objects (with the engine id tables' object amounts) and a
    // monument for each special object, whose timer is `monument_timer`.
    static RtsState from_map(const MapFile& map, std::shared_ptr<const EngineIdMap> engine_ids,
                             std::shared_ptr<const void> builder_data, std::uint16_t monument_timer,
                             const MapPlacementChunks& chunks = {});
    // Feeds the RTS section of the world digest.
    void digest(DigestHasher& h) const;

    static constexpr std::string_view kTextName = "RtsState";
    template <class V>
    void fields(V& v) const {
        v("resources", resources);
        v("economy_out", economy_out);
        v("owner_stocks", owner_stocks);
        v("building_queues", building_queues);
        v("monuments", monuments);
        v("building_bytes", building_bytes);
        v("building_links", building_links);
        v("building_records", building_records);
        v("load_reservations", load_reservations);
        v("workers", workers);
        v("production_off", production_off);
        v("production_lists", production_lists);
        v("rune_power", rune_power);
        v("slot_marks", slot_marks);
        v("seat_marks", seat_marks);
        v("building_data", building_data);
        v("party_bytes", party_bytes);
        v("removal_ticks", removal_ticks);
        v("party_upgrades", party_upgrades);
        v("upgrades", upgrades);
        v("top_up_hold", top_up_hold);
        v("top_up_exempt", top_up_exempt);
        v("economy_flag", economy_flag);
        v("claimed_resources", claimed_resources);
        v("closed_buildings", closed_buildings);
        v("job_target_figures", job_target_figures);
        v("food_left", food_left);
        v("target_figures", target_figures);
        v("claimed_cells", claimed_cells);
        v("economy_counter", economy_counter);
        v("site_queues", site_queues);
    }
};

// A party's rune power (current, max); (10000, 10000) when the party has no entry.
std::pair<std::uint32_t, std::uint32_t> rune_power(const RtsState& rts, std::uint16_t party);

struct WorldDigest {
    static constexpr std::size_t kSections = 17;
    static constexpr std::array<std::string_view, kSections> kNames = {
        "core", "grid",  "figures", "buildings", "rts",        "players",    "ai",     "spells", "effects",
        "loot", "trade", "xp",      "heroes",    "formations", "visibility", "script", "outputs"};
    std::uint64_t tick = 0;
    std::array<std::uint64_t, kSections> sections{};
    friend bool operator==(const WorldDigest&, const WorldDigest&) = default;
};

// A spell bar: ten item ids, positions 0..9; 0 an empty position.
using PlayerSlotEntry = std::array<std::uint16_t, 10>;

class HeroRuneTables;
namespace ai_save {
struct ClanRecord;
struct ImageRecords;
struct Strategy;
}  // namespace ai_save
struct GatherChain;
struct PlaceResult;
struct ProduceAnswer;
struct FigureTables;
struct RuneSlot;

class World {
  public:
    // ---- core
    std::uint64_t tick = 0;
    Tuning tuning;
    std::vector<std::string> mods;
    std::string mod_set;
    GameRng rng;
    std::uint8_t tick_roll = 0;
    WeatherScheduler weather;
    InfoText info_text;
    JobTable jobs;
    std::uint32_t platform = 0;
    std::uint16_t fog_mark = 0;
    std::uint8_t ai_mode = 0;
    // The GameMode setting (0, 1 or 2) copied in from the game settings; mode 2 strengthens the
    // blows of ownerless figures, mode 1 raises the hit chance of owned ones.
    std::uint8_t game_mode = 0;
    // The save's clock chunk words and flag (0 or 1); carried through saves, not digested.
    std::array<std::uint16_t, 3> clock_words{};
    std::uint8_t clock_flag = 0;
    AutoAttack auto_attack;
    // The avatar chase switch (0 off), copied in from the game settings, and the chase anchor:
    // the cell the avatar's chase started from, set by the goal engine while a chase runs.
    // Neither is digested.
    std::uint8_t avatar_chase = 0;
    std::optional<Cell> chase_anchor;
    std::map<std::uint16_t, std::pair<std::uint16_t, std::uint16_t>> pair_table;
    std::vector<BindPoint> bind_points;
    std::map<std::uint16_t, std::vector<BindPoint>> markers;
    std::optional<Cell> pending_cell;
    std::vector<PendingRespawn> respawns;
    std::vector<std::pair<std::uint16_t, BindPoint>> remote_respawns;  // not digested
    std::optional<MapChange> map_change;
    // Where the hero arrives on this map (written by the world build): mark 1 means the
    // arrival cell holds.
    std::uint16_t arrival_mark = 0;
    Cell arrival_cell;

    // ---- grid
    MapGrid grid;
    QuadTree quad;
    QuadBlockCache block_cache;  // derived from the grid with `quad`; not digested, never saved

    // ---- figures
    FigureTable figures;
    std::map<std::uint16_t, std::vector<std::uint32_t>> figure_lists;
    std::map<std::uint16_t, std::array<std::uint32_t, 2>> food_pools;
    // The corpse pose of each dead figure that has one (corpse/corpse_pose.hpp); an entry goes
    // with its figure's record.
    std::map<std::uint16_t, CorpsePose> corpse_poses;
    std::uint8_t path_throttle = 0;
    std::deque<std::uint16_t> path_queue;
    // The last striker of each flinching figure (figure -> attacker), kept from the flinch until
    // the figure's next flinch step or its return to rest.
    std::map<std::uint16_t, std::uint16_t> attack_memory;
    // Figures chasing a target: their strikes keep the carried fraction of the swing.
    std::set<std::uint16_t> chase_set;
    // Who attacks whom, written when a swing starts in reach: attacker id -> target id (an
    // insert replaces).
    std::map<std::uint16_t, std::uint16_t> attack_map;

    // ---- buildings
    Buildings buildings;
    std::vector<PortalObject> portals;
    MapObjectTable map_objects;
    // The map objects each figure is still to visit, in order (figure id -> object ids); the
    // selection's order markers show them.
    std::map<std::uint16_t, std::vector<std::uint16_t>> visit_queues;
    bool dialog_marks_off = false;  // while set, `MapObjectTable::mark_dialogs` marks nothing
    std::vector<PlacedMarker> value_list;  // the map's value list as the world was built

    // ---- rts
    RtsState rts;

    // ---- players
    std::optional<BattleRules> battle_rules;
    std::map<std::uint16_t, std::uint8_t> party_teams;
    std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint16_t>> player_triples;
    std::map<std::uint16_t, StartPlace> start_places;
    bool start_setup_open = false;
    PlayerStatsTable player_stats;
    std::map<std::uint16_t, std::set<std::uint16_t>> in_production;  // unit ids per owner
    std::map<std::pair<std::uint16_t, std::uint8_t>, std::uint8_t> army_levels;  // (owner, group)

    // ---- ai
    AiState ai;

    // ---- spells
    SpellTable spell_table;
    std::unique_ptr<Dice> dice = std::make_unique<Dice>();
    std::map<std::uint16_t, std::vector<std::uint16_t>> figure_spells;
    std::map<std::uint16_t, RecastStamps> recast_stamps;
    std::map<std::uint16_t, std::uint16_t> spell_links;
    std::set<std::uint16_t> spell_marks;
    std::uint32_t spell_counter = 0;
    SpellTables spell_tables;  // not digested
    std::array<std::uint8_t, 2> spell_flags{};
    std::unique_ptr<SpellHook> spell_hook;  // not digested
    // The resist rule of spells; never null (not digested: equal on every peer).
    std::shared_ptr<ResistRule> resist_rule = std::make_shared<ResistRule>();
    // Race -> (normal, lines 61 and 143) percentages of spell damage; (100, 100) without a row.
    // Game data (not digested); the retail rows are not known, so it starts empty.
    std::map<std::uint8_t, std::pair<std::uint8_t, std::uint8_t>> spell_sensitivities;
    std::uint8_t shots_on = 0;
    std::vector<Shot> shots;
    // Arrows in flight: each lands at its due tick (the pending-hits phase applies them).
    std::vector<PendingHit> pending_hits;
    std::uint32_t shot_counter = 0;  // shots fired, wrapping

    // ---- effects
    VisualEffects visual_effects;

    // ---- loot
    std::optional<LootTables> loot_tables;  // not digested: the game data's, equal on every peer
    std::vector<PendingDrop> pending_drops;
    std::vector<LootOutput> loot_out;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> loot_pairs;
    std::map<std::uint16_t, std::vector<std::uint16_t>> corpse_items;
    std::map<std::uint16_t, std::vector<std::uint16_t>> stored_items;
    std::map<std::uint16_t, std::uint32_t> purses;  // never holds 0
    std::map<std::uint16_t, Inventory> inventories;
    std::map<std::uint16_t, std::uint16_t> loot_links;
    GameRng loot_rng{0, 1000, 2000};
    std::uint8_t loot_hand_over = 0;  // not digested

    // ---- trade
    std::vector<TradeOutput> trade_out;
    std::map<std::uint16_t, std::map<std::uint16_t, std::uint16_t>> trade_stock;
    std::shared_ptr<const MerchantTable> merchant_tables;  // not digested

    // ---- xp
    std::vector<XpOutput> xp_out;
    std::map<std::uint16_t, HeroProgress> progress;
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::uint32_t> xp_pairs;
    std::map<std::uint16_t, std::vector<std::array<std::uint8_t, 3>>> skills;
    std::shared_ptr<const ExperienceTables> xp_tables;  // not digested; absent: no experience

    // ---- heroes
    std::vector<HeroEvent> hero_out;
    std::map<std::uint16_t, RuneBoard> rune_boards;
    std::map<std::pair<std::uint16_t, std::uint8_t>, HeroRecord> hero_records;
    std::map<std::pair<std::uint16_t, std::uint8_t>, std::uint16_t> hero_figures;
    std::map<std::pair<std::uint16_t, std::uint8_t>, std::array<std::uint16_t, 16>> hero_equipment;
    std::map<std::pair<std::uint16_t, std::uint8_t>, std::array<std::uint16_t, 10>> hero_spells;
    std::shared_ptr<const HeroRuneTables> rune_tables;  // not digested; absent: no rune lookups

    // ---- formations
    Formations formations;

    // ---- visibility
    Visibility visibility;

    // ---- script
    std::vector<ScheduledDialog> scheduled_dialogs;
    ModJobTable mod_jobs;
    std::set<std::uint16_t> script_marks;
    EventList events;

    // ---- outputs
    std::vector<CombatEvent> combat_events;
    std::vector<std::uint16_t> out_ids;
    std::vector<std::pair<std::uint16_t, Cell>> out_cells;

    // ---- outside every section (rebuilt within a tick)
    std::optional<std::set<std::uint16_t>> path_grants;
    std::uint16_t path_budget = 0;
    std::uint16_t path_searches = 0;

    // Shared read-only tables (not digested); absent until the game tables are attached.
    std::shared_ptr<const FigureTables> figure_tables;  // without it no figure is built from a unit
    std::shared_ptr<const OutlineTables> outline_tables;
    // Without it every engine-id translation answers its input.
    std::shared_ptr<const EngineIdMap> engine_ids;
    // The game data's item tables (items, requirements, sets, changes); absent: every lookup
    // answers as for an unknown item.
    std::shared_ptr<const ItemTables> item_tables;

    // ---- commands (not digested: inputs of a tick, and the answers to them)
    // The batch the next step applies before its phases, with the stamp of each command.
    std::vector<std::pair<PlayerCommand, std::uint64_t>> command_batch;
    // The outcomes of the batch the last step applied.
    std::vector<std::pair<std::uint64_t, CommandOutcome>> command_outcomes;
    // Commands refused by the authority rule, the latest 256.
    std::vector<RefusedCommand> refused_commands;

    // The engines of figures, orders, spells, AI goals and economy; never null.
    std::shared_ptr<WorldEngines> engines;

    // An empty world around the grid (and its quad tree) with the job table.
    static World create(MapGrid grid, JobTable jobs);

    // The figure record, or none for an absent id (a removed record is answered): an index into
    // the figure table.
    const FigureRecord* figure(std::uint16_t id) const { return figures.get(id); }
    FigureRecord* figure(std::uint16_t id) { return figures.get(id); }
    // ---- the figure table (figure_queries.cpp)
    // The smallest id 1..8191 that is absent or removed: (true, id); (false, 8192) when every
    // id holds a live figure.
    std::pair<bool, std::uint16_t> free_figure_id() const;
    // The first live figure in id order with that script id; none for npc 0.
    std::optional<std::uint16_t> find_figure_by_npc_id(std::uint32_t npc) const;
    // The owner's lead figure: its first figure of kind 10, else (owners 1..0xFFFE) its first
    // figure with unit 0, race 0 and a kind other than 9.
    std::optional<std::uint16_t> owner_leader(std::uint16_t owner) const;
    // The leader's race when it is not 0, else the race of the owner's first live figure with one.
    std::optional<std::uint8_t> owner_race(std::uint16_t owner) const;
    // FNV-1a over the tick and, per live figure in id order, id, cell, owner, job and state flags.
    std::uint64_t figures_fingerprint() const;
    // The owner's colour team 0..3: 0 for owner 0, owners above 199, unlisted owners and listed
    // bytes of 4 or more.
    std::uint8_t party_team(std::uint16_t owner) const;
    // A copy of the owner's goods (all 0 without an entry).
    OwnerStock stock_of(std::uint16_t owner) const;
    // The owner's goods for change, inserted all 0 when missing.
    OwnerStock& stock_entry(std::uint16_t owner) { return rts.owner_stocks[owner]; }
    // Drops what the world keeps beside the figure table for a figure id, so a figure made
    // under a reused id starts clean.
    void forget_figure(std::uint16_t id);

    // ---- free cells and spawning (figure_spawn.cpp)
    // The first cell, ring by ring from `min` to `max` around (x, y), that is inside the grid,
    // linked, without flags 0x4 and 0x100 and not the cell of a live, not dead figure other
    // than `excluded`.
    std::optional<Cell> free_cell_near_excluding(std::uint16_t x, std::uint16_t y, std::uint16_t min,
                                                 std::uint16_t max, std::uint16_t excluded) const;
    std::optional<Cell> free_cell_near(std::uint16_t x, std::uint16_t y, std::uint16_t min,
                                       std::uint16_t max) const {
        return free_cell_near_excluding(x, y, min, max, 0xFFFF);
    }
    // Nearest first along the spiral of offsets: a linked cell of the sector (0xFFFF: of any
    // sector but 0) without flags 0x10 and 0x100 where no live, shown, not dead figure stands.
    std::optional<Cell> free_cell_in_sector(std::uint16_t x, std::uint16_t y, std::uint16_t min,
                                            std::uint16_t max, std::uint16_t sector) const;
    // The small fixed search (the 3 x 3 block, then rings 2 to 4): a linked cell not in `taken`
    // and without a live, not dead figure; flags are not tested.
    std::optional<Cell> find_free_cell_near(std::uint16_t x, std::uint16_t y, const std::vector<Cell>& taken) const;
    // A figure of the unit exactly on (x, y) under the smallest free id, stopped: (true, id);
    // (false, 8192) when the table is full.
    std::pair<bool, std::uint16_t> spawn_unit(std::uint16_t unit, std::uint16_t x, std::uint16_t y,
                                              std::uint16_t owner);
    // The production path: a unit near (x, y) in the cell's sector (else any), its stats scaled
    // to its level by `scale`; whether a figure was made.
    bool spawn_unit_near(std::uint16_t owner, std::uint8_t race, std::uint16_t unit, std::uint16_t x,
                         std::uint16_t y, std::uint16_t scale);
    // The hero's first cell on a new map: the arrival cell (mark 1, map 100 or above, no start
    // object), else two cells above the first start object (kind 2435), else the first start
    // place; then a free cell within `bind_search_radius` of it.
    std::optional<Cell> hero_start_cell(const std::vector<PlacedEntity>& objects,
                                        const std::vector<Cell>& start_list) const;
    // Raises the owner's `largest_army` to its weighted army count.
    void note_largest_army(std::uint16_t owner);

    // ---- figure operations (figure_ops.cpp)
    // Job 42 with its standard length, pathing mode 1, walk to its own cell; stance words of
    // 0 with a companion of 0 become 0xFFFF.
    void stop_figure(std::uint16_t id);
    bool can_serve(std::uint16_t figure, std::uint16_t master) const;
    // Guarded with a master: only when `can_serve`; otherwise clears the master.
    bool set_master(std::uint16_t figure, bool guarded, std::uint16_t master);
    // Takes the figure out of every aggro list (its own is emptied).
    void clear_references(std::uint16_t id);
    void set_figure_race(std::uint16_t id, std::uint8_t race);
    void set_figure_excluded(std::uint16_t id, bool excluded);
    // Marks the figure dead on job 105 (600 ticks when the job table gives none).
    void kill_figure(std::uint16_t id);
    // Relative: the figure loses `value` life (down to 0); absolute: its life becomes `value`
    // (at most its maximum).
    void set_figure_life(std::uint16_t id, std::uint16_t value, bool relative);

    // ---- production orders (figure_production.cpp)
    // 255 accepted; 0 no production row, 2 already in production, 3 not the owner's building,
    // 4 wrong building type, 5 building destroyed, 6 stock short.
    std::uint8_t queue_unit(std::uint16_t owner, std::uint16_t building, std::uint16_t unit);
    bool unit_in_production(std::uint16_t owner, std::uint16_t unit) const;
    std::uint8_t count_race_workers(std::uint16_t owner, std::uint8_t race) const;
    // The head of a clan's record for the goal `kind`, from the AI script's parameters for the
    // clan (or the free-game tables for the free goals) and the grid width. Writes the clan's
    // home point, home range and enemy clan where the goal's reader sets them. Script values
    // are untrusted: non-finite numbers count as absent, everything is clamped to the map.
    ClanHead build_clan_goal(std::uint8_t clan, ClanAi& state, ClanGoal kind) const;
    // Clan groups. `join_group` adds a figure to a group (false when the group is missing or a
    // limited task group is already above its limit); `move_to_group` moves an active figure
    // from one group into another, leaving the old group only when the new one accepted it.
    bool join_group(ClanAi& clan, std::uint8_t group, std::uint16_t figure);
    bool move_to_group(ClanAi& clan, std::uint16_t figure, std::uint8_t from, std::uint8_t to);
    // Moves up to `count` (0: no limit) home-group members into `group`: the most tired first
    // (current Stamina, then id, then cell), only those in the first one's sector.
    void draw_from_home(ClanAi& clan, std::uint8_t group, std::uint8_t count);
    // Forms an attack group of the defensive goal from the home group when its size and the
    // attack frequency allow; a target of (0, 0) means the wave is the goal's own.
    void launch_defensive_attack(ClanAi& clan, Defensive& goal, std::uint8_t order, std::uint16_t x,
                                 std::uint16_t y);
    // True when figure `a`, an owner's avatar without a manual order, may go on chasing `b`.
    bool may_chase(std::uint16_t a, std::uint16_t b) const;
    // ---- the clan goal engine (src/ai/, ks/game/ai/goals.hpp)
    // Phase 0: the save's two requests every tick, and every `ai_period` ticks the periodic
    // pass (membership, then each clan's goal group by group). Nothing while the goal engine's
    // switch is off or the world has no battle rules.
    void step_clan_goals();
    // The clan number of a spawned figure (28 for a player's figure): (found, clan).
    std::pair<bool, std::uint8_t> assign_ai_clan(std::uint16_t figure);
    // ---- fight decisions (src/ai/fight.cpp)
    // The figure a fighting figure attacks: (target, 0 melee / 1 ranged / 2 none). `threat` is
    // set when a threat entry was considered; every candidate is appended to `seen` once.
    std::pair<std::uint16_t, std::uint8_t> choose_target(std::uint16_t figure, bool exclude, std::uint16_t excluded,
                                                         bool& threat, std::vector<std::uint16_t>& seen);
    // Enemies attacking damaged buildings of the figure's side within its sight.
    std::vector<std::uint16_t> building_attackers_in_sight(std::uint16_t figure) const;
    bool ready_to_fight(std::uint16_t figure, bool forced) const;
    // Allied figures in sight with 1 when they are fighting.
    std::vector<std::pair<std::uint16_t, std::uint8_t>> allies_in_sight(std::uint16_t figure) const;
    // A partyless group that lost too much gives up its fight; true when it did.
    bool group_retreat_check(std::uint16_t figure);
    // What a live figure does about combat this tick: (result code 0..8, chosen target).
    std::pair<std::uint16_t, std::uint16_t> fight_step(std::uint16_t figure);
    // The shorter fight step of spell code.
    void caster_fight_step(std::uint16_t figure);
    // Whether (x, y) lies within the chase limit of the figure's post (or cell).
    bool within_chase(std::uint16_t figure, std::uint16_t x, std::uint16_t y, std::uint16_t extra) const;
    // The building or monument a figure without a figure target attacks: (found, id).
    std::pair<bool, std::uint16_t> choose_building_target(std::uint16_t figure) const;
    std::pair<bool, std::uint16_t> choose_monument_target(std::uint16_t figure) const;
    // ---- hero progress (src/world/progression.cpp; world/progression.hpp)
    // Adds experience to the owner (at most one level per award; a level-up gives 5 attribute
    // and 2 ability points); records `Gained`, then `LevelUp`. Nothing without tables or leader.
    void award_xp(std::uint16_t owner, std::uint32_t amount);
    // A kill of a unit credited to the figure: counts it for the figure's owner and awards the
    // kill's experience when the figure may gain experience and the unit has a row.
    void credit_kill(std::uint16_t figure, std::uint16_t unit);
    std::optional<HeroProgress> hero_progress(std::uint16_t figure) const;
    // (XP into the level, XP span of the level).
    std::optional<std::pair<std::uint32_t, std::uint32_t>> level_progress(std::uint16_t figure) const;
    bool spend_stat_point(std::uint16_t owner, std::uint8_t stat);
    std::optional<AbilityCheck> ability_slot_info(std::uint16_t owner, std::size_t slot) const;
    bool learn_ability(std::uint16_t owner, std::size_t slot);
    std::optional<AbilityCheck> new_ability_info(std::uint16_t owner, std::uint8_t ability,
                                                 std::uint8_t specialisation) const;
    bool add_ability(std::uint16_t owner, std::uint8_t ability, std::uint8_t specialisation);

    // ---- the AI chunk of saves (src/save/ai_chunk.cpp; save/ai_chunk.hpp)
    // The whole chunk, image then trailer, for the current AI state.
    std::vector<std::uint8_t> ai_save_chunk() const;
    // Replaces the AI state, the computer seats, `ai_mode` and entries of `party_teams` by the
    // chunk's; the script, the engine switch and the hold stay. A failed read changes nothing.
    Result<void> load_ai_chunk(std::span<const std::uint8_t> bytes);
    ai_save::ImageRecords ai_image_records() const;
    // A live clan from its record (built by the clan goal reader, then laid over by the record).
    Result<ClanAi> clan_from_record(std::uint8_t clan, std::uint8_t race, const ai_save::Strategy& strategy) const;
    ai_save::ClanRecord clan_record(std::uint8_t clan, const ClanAi& record) const;
    // Kind 0: the army level's percent; kind 1: 50/40/30/20 by the largest finished head
    // building; 0 otherwise or without a race.
    std::uint16_t owner_percent(std::uint16_t owner, std::uint8_t kind) const;

    // ---- owner records (owner_records.cpp)
    void open_start_setup(bool open);
    bool set_start_place(std::uint16_t owner, std::uint8_t race, std::uint16_t x, std::uint16_t y,
                         std::uint8_t slot);
    void set_owner_team(std::uint16_t owner, std::uint8_t team) { party_teams.insert_or_assign(owner, team); }
    // The team of an owner: 255 for owner 0, its listed team, else min(owner, 255).
    std::uint8_t owner_team(std::uint16_t owner) const;
    // 255 for owner 0, its listed team, else 0.
    std::uint8_t listed_team(std::uint16_t owner) const;
    bool add_own_bind_point(BindPoint point);
    bool add_bind_point(std::uint16_t owner, BindPoint point);
    std::vector<BindPoint> owner_bind_points(std::uint16_t owner) const;
    // (amount, out of range): out of range for good >= 20 or block >= 2.
    std::pair<std::uint32_t, bool> owner_stock(std::uint16_t owner, std::uint64_t block, std::uint8_t good) const;
    // Adds (saturating; answers the amount asked when it was added, 0 when out of range) or
    // takes (answers what was taken). Creates the owner's entry either way.
    std::uint32_t change_owner_stock(std::uint16_t owner, std::uint64_t block, std::uint8_t good,
                                     std::uint32_t amount, bool add);
    bool owner_has_building(std::uint16_t owner, std::uint8_t type) const;
    std::uint32_t count_owner_buildings(std::uint16_t owner, std::uint8_t type, bool finished_only) const;
    std::pair<bool, std::uint16_t> change_building_owner(std::uint16_t x, std::uint16_t y, std::uint16_t owner);
    bool set_building_race(std::uint16_t x, std::uint16_t y, std::uint8_t race);
    // The party's (slot, item) pairs of an inventory category, ascending.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> party_items(std::uint16_t party,
                                                                     std::uint8_t category) const;
    // ---- party blueprints (party_blueprints.cpp)
    // The inventory category of an item entry: its own byte, else the one its item type gives.
    std::uint8_t item_category(const InventoryEntry& entry) const;
    // Lays the set's blueprints into the party's list: each id (as its plan) goes to its race's
    // category at the slot of its place in the record, taking over a matching entry.
    void set_party_blueprints(std::uint16_t party, const BlueprintSet& set);
    // Gives the party the plans of the races that borrow from base races, each once.
    void grant_alias_blueprints(std::uint16_t party);
    // Consumes one of the party's runes (item type 6 or 7) and adds its plan unless held.
    bool use_blueprint_item(std::uint16_t party, std::uint16_t item);
    // Stores a finished list as the party's item list.
    void order_entries(std::uint16_t party, Inventory list) { inventories.insert_or_assign(party, std::move(list)); }

    // True for a running effect whose source or target figure is absent, removed, or lying dead
    // on job 105 outside timed state 1.
    bool effect_endpoint_gone(const VisualEffect& effect) const;

    // The first figure in ascending id with that party and kind 10.
    std::optional<std::uint16_t> party_avatar(std::uint16_t party) const;
    // ---- read-only grid and chest lookups (world_accessors.cpp): 0, false or none outside
    // the map (x or y not below the width, or an index past the array read) or for an absent chest.
    std::uint16_t cell_flags(std::uint16_t x, std::uint16_t y) const;
    std::uint8_t cell_tile(std::uint16_t x, std::uint16_t y) const;
    std::uint16_t height_at(std::uint16_t x, std::uint16_t y) const;
    bool cell_in_map(std::uint16_t x, std::uint16_t y) const;
    // The items stored for the chest, in stored order; an emptied chest gives an empty list.
    const std::vector<std::uint16_t>* chest_items(std::uint16_t chest) const;
    // The rune of that kind (ItemType2) among the player's hero slots; none without rune
    // tables or a board (world_runes.cpp).
    std::optional<std::uint16_t> rune_of_kind(std::uint16_t player, std::uint8_t kind) const;
    // Where a rune of that kind goes on the player's board (see rune_tables.hpp).
    RuneSlot rune_slot_for_kind(std::uint16_t player, std::uint8_t kind) const;
    // True when the party owns a finished building of that kind (`owner_has_building`).
    bool party_has_building(std::uint16_t party, std::uint8_t kind) const { return owner_has_building(party, kind); }
    // The party's team (`owner_team`).
    std::uint8_t team_of(std::uint16_t party) const { return owner_team(party); }
    // The effective race: the master's when the figure has a live master and bit 25 is clear.
    std::uint8_t figure_race(const FigureRecord& figure) const;
    // The first figure in ascending id, other than `ignore` (0: none ignored), that stands on
    // (x, y) and is neither removed, hidden nor dead.
    std::optional<std::uint16_t> figure_at(std::uint16_t x, std::uint16_t y, std::uint16_t ignore = 0) const;
    // The enemy test of spells and figures: without battle rules, figures of different parties
    // are enemies; with them, two non-zero parties of different teams are, and otherwise the
    // aggression between the effective races decides (negative: enemies) (world_hostile.cpp).
    bool figures_hostile(const FigureRecord& a, const FigureRecord& b) const;
    // Appends the marker to the party's `markers` unless an equal one is listed; whether it was
    // added.
    bool record_map_marker(std::uint16_t party, BindPoint marker);
    // With `on`, holds the world when its platform is 0 or 6666 (otherwise nothing changes);
    // without, releases the hold and drops the figures waiting for it.
    void set_hold(bool on);
    // Takes the figure out of its formation; nothing when it has none.
    void leave_formation(std::uint16_t figure);
    // The next waypoint of a formation on its route of quad-tree regions toward the target:
    // a cell of the next region, or the target itself from the region before the target's;
    // none without the formation or a route (world_formation_route.cpp).
    std::optional<Cell> formation_waypoint(std::uint16_t formation, Cell target) const;
    // The path-search gate of the per-figure step: while searches are rationed, queues the
    // figure and answers whether it may search now (granted, or within the tick's budget).
    bool path_search_gate(std::uint16_t figure);
    // A live figure's sight radius at a daylight value (0..256): 8, or from its race's day and
    // night ranges; full light with a night-sight spell or for the light-bearing units; at
    // most 3 when blinded.
    std::uint16_t sight_radius(std::uint16_t id, std::uint32_t daylight) const;
    // Appends the event when its kind's bit is set in the event list's mask.
    void push_event(const WorldEvent& event) { events.push(event); }
    // The death code's question about a dying figure (world_hooks.cpp): asks the event hook once
    // per figure and tick, keeps the answer's value in `events.spare_life`, offers the `Dying`
    // event and answers whether the figure survives (then listed among this tick's survivors).
    bool ask_dying(std::uint16_t figure, std::uint16_t killer, std::uint16_t amount, BlowKind blow);

    // ---- queries (world_queries.cpp)
    // The party's copper; 0 without an entry.
    std::uint32_t purse(std::uint16_t party) const;
    // Stores a non-zero amount, removes the entry for 0.
    void set_purse(std::uint16_t party, std::uint32_t copper);
    // The items lying in the figure's corpse, as stored; empty without an entry.
    std::vector<std::uint16_t> corpse_loot(std::uint16_t figure) const;
    // The lowest number of the page that no entry holds on the same effective page; appends the
    // entry (number, item, count, page) and answers the number. None (nothing appended) for a
    // page without slots or a full page.
    std::optional<std::uint16_t> free_number_for_kind(Inventory& inventory, std::uint16_t item,
                                                      std::uint16_t count, std::uint8_t page) const;
    // A concrete item for a placeholder loot item that fits the receiver's skills, drawn from
    // `loot_rng`; none (the caller keeps the placeholder) without a level for the item, without
    // a fitting item or when the chosen item has no substitution.
    std::optional<std::uint16_t> roll_loot_item(std::uint16_t item,
                                                const std::vector<std::array<std::uint8_t, 3>>& skills);

    // ---- spell state (world_spells.cpp)
    // Releases the hook held before (its clean-up runs), then stores the new one.
    void set_spell_hook(std::unique_ptr<SpellHook> hook);
    // Runs `fn` with the hook taken out of the world and puts it back afterwards (also when `fn`
    // throws); a hook installed meanwhile is dropped. Nothing without a hook.
    template <class Fn>
    void with_spell_hook(Fn&& fn);
    // Replaces `spell_links` and `spell_marks` whole, as an applied RTS state image holds them.
    void restore_rts_tables(std::map<std::uint16_t, std::uint16_t> links, std::set<std::uint16_t> marks);

    // ---- running spells (src/spells/running_spells.cpp)
    // The running spell of a key, or none.
    RunningSpell* running_spell(std::uint16_t key);
    const RunningSpell* running_spell(std::uint16_t key) const;
    // Appends the key to the figure's list (no duplicate).
    void link_figure_to_spell(std::uint16_t figure, std::uint16_t key);
    // Removes the key from the figure's list, dropping an emptied entry; whether it was there.
    bool unlink_figure_from_spell(std::uint16_t figure, std::uint16_t key);
    // The figures whose list holds the key, ascending.
    std::vector<std::uint16_t> figures_of_spell(std::uint16_t key) const;
    // The figure's keys in linking order; empty without an entry.
    std::vector<std::uint16_t> spells_of_figure(std::uint16_t figure) const;
    // The job a spell of the line runs: a script-registered job first, else the line's job (0
    // when no row lists the line).
    std::uint16_t job_for_line(std::uint16_t line) const;
    // Starts a spell: (true, key) with the smallest free key 1..798; (false, 0) for an unknown
    // spell, a figure target that is no valid spell target, or a full table.
    std::pair<bool, std::uint16_t> start_spell(std::uint16_t spell, SpellTarget caster, SpellTarget target);
    // Ends the figure's older spells that the new spell of `key` replaces; false when the new one
    // is refused.
    bool settle_spell_stacking(std::uint16_t key);
    // The script observer's verdict on a stacking rule (the default without one); queues the
    // request as a `Refresh` event.
    std::uint8_t stacking_verdict(std::uint16_t key, std::uint16_t spell, std::uint16_t line, std::uint16_t figure,
                                  const std::vector<std::uint16_t>& older, std::uint8_t verdict, std::uint8_t rule);
    // Reports the end of a running spell (reason 1 death or removal, 2 finished).
    void report_spell_end(std::uint16_t key, std::uint8_t reason);
    // Removes a running spell: reports a custom job's end to the hook, releases the figures
    // linked to it. Nothing when the key does not run.
    void end_spell(std::uint16_t key);
    // Takes back what the spell's effect kind changed on figures and ends its visuals.
    void undo_spell(std::uint16_t key);
    // Reports the end (reason 2) and undoes the spell; the record stays.
    void finish_spell(std::uint16_t key);
    void release_hold_flags(std::uint16_t key);
    void release_status_flags(std::uint16_t key);
    // Ends the figure's spells on its death or removal; the kept lines stay running, unlinked.
    void end_figure_spells(std::uint16_t figure);
    // Spell status holds (0x01 -> 0x100, 0x02 -> 0x20, 0x04 -> 0x40).
    void hold_for_spell(std::uint16_t figure, std::uint16_t key);
    void drop_spell_holds(std::uint16_t key, std::uint16_t figure, std::uint8_t bits);
    void drop_target_holds(std::uint16_t key, std::uint32_t mask, std::uint8_t bits);
    void release_spell_figures(std::uint16_t key, bool include_entranced);
    void release_spell_figures_control(std::uint16_t key, bool include_entranced);
    std::uint8_t bump_spell_runs(std::uint16_t key);
    void set_spell_variable(std::uint16_t key, std::uint8_t var, std::uint32_t value);
    void end_hold_spell(std::uint16_t key);
    void end_aura_spell(std::uint16_t key, const RunningSpell& copy);
    // Ends a figure's running aura when the spell is an aura (not a siege aura).
    void replace_running_aura(std::uint16_t figure, std::uint16_t spell);
    // Percent changes of stat blocks (stamina and wisdom rescale the lost life and mana).
    void change_stat_percent(std::uint16_t figure, std::uint64_t stat, std::int8_t delta);
    void apply_stat_changes(const std::map<std::uint8_t, std::uint32_t>* vars, const SpellRecord& record,
                            std::uint16_t figure, const std::vector<StatEntry>& list, bool positive);
    void apply_spell_stat_change(std::uint16_t key, std::uint16_t spell, const std::vector<std::uint64_t>& stats,
                                 std::uint8_t index, bool positive);
    void add_agility_fight_speed(std::int8_t agility, std::int8_t fight_speed, std::uint16_t figure);
    void lower_dexterity_fight_speed(std::int8_t dexterity, std::int8_t fight_speed, std::uint16_t figure);
    // Adds the signed low byte of `amount` to the fight and cast speed percent of every living
    // figure linked to the spell (the feet of clay's loss and its return).
    void add_fight_cast_speed(std::uint16_t key, std::uint32_t amount);

    // ---- life, mana and loyalty operations of spells (src/spells/spell_transfers.cpp,
    // src/spells/spell_control.cpp)
    // Mana used plus a signed delta, kept within 0..maximum mana.
    void add_mana_used(std::uint16_t figure, std::int32_t delta);
    // Heals `percent` of the target's maximum life (not past its loss) and reports it; nothing
    // for a missing, unhurt or no-heal (line 41) target.
    void heal_percent(std::uint16_t caster, const RunningSpell& spell, std::uint16_t target, std::uint32_t percent);
    // Whether a charm holds another period; spends Params[5] of the caster's mana when it does.
    bool charm_keep_roll(std::uint16_t caster, std::uint16_t target, const SpellRecord& spell);
    // Frees a charmed figure from the spell's caster and ends the spell.
    void release_charmed(std::uint16_t key, std::uint16_t figure);
    void forget_attacker_everywhere(std::uint16_t attacker);
    void prune_aggro_after_side_change(std::uint16_t figure, std::uint16_t new_master);
    void forget_attacker_by_level(std::uint16_t attacker, const std::array<std::uint32_t, 4>& levels,
                                  const std::array<std::uint32_t, 4>& chances);
    void undo_mutation(const std::map<std::uint8_t, std::uint32_t>& vars, std::uint16_t figure);
    // Queries of the spells holding a figure.
    bool figure_has_spell_of_line(std::uint16_t figure, std::uint16_t line) const;
    std::uint16_t figure_spell_of_line(std::uint16_t figure, std::uint16_t line, std::uint16_t except) const;
    // (line, hostile mark) of the status spells on the figure, in list order.
    std::vector<std::pair<std::uint16_t, std::uint8_t>> figure_status_lines(std::uint16_t figure) const;
    // A copy of a figure-targeted spell and its record; ends the spell (none) when its target is
    // no living figure (strict: no valid spell target) or its record is missing.
    std::optional<std::pair<RunningSpell, SpellRecord>> load_figure_spell(std::uint16_t key, bool strict);
    bool figure_rooted(std::uint16_t figure) const;
    bool figure_in_amok(std::uint16_t figure) const;
    bool figure_veiled(std::uint16_t figure) const;
    // Bit 0x08 of the race flags of the figure's effective race (its master's when lent).
    bool figure_has_animal_race(std::uint16_t figure) const;
    // Maximum less used mana; 0 when not positive or for an absent figure.
    std::uint16_t figure_mana_left(std::uint16_t figure) const;
    // Octagonal cell distance × 1400 / 5000, at least 1 (1 when either figure is absent).
    std::int16_t flight_ticks_between(std::uint16_t a, std::uint16_t b);
    // Sends the figure to rest unless its unit is 1925 or its job is a casting or posing one.
    void interrupt_figure(std::uint16_t figure);
    // The figure's own race byte; none when absent or removed.
    std::optional<std::uint8_t> figure_race_byte(std::uint16_t figure) const;
    // Whether the caster sees the target's cell for the spell's range: 1 on the centre, else the
    // sight field's byte at the caster's cell (0 outside it or without either figure).
    std::uint8_t cast_sight(std::uint16_t caster, std::uint16_t target, const SpellRecord& spell) const;
    // A siege aura's pulse: the nearest qualifying building with life within reach + 10 takes
    // `damage` 20 ticks later.
    void siege_aura_pulse(std::uint16_t reach, std::uint16_t damage, std::uint16_t effect_spell,
                          std::uint16_t aura_line, std::uint16_t carrier, std::uint32_t mode);
    // Visual effects of spells.
    std::uint32_t start_spell_visual(std::uint16_t effect, const RunningSpell& spell, std::uint16_t figure,
                                     std::uint32_t duration);
    void end_visual(std::uint32_t effect) { visual_effects.stop(effect, tick); }
    void end_spell_visuals(std::uint16_t key) { visual_effects.stop_slot(key, tick); }
    // Appends a spell output of kind 4.
    void push_spell_output4(std::uint8_t flag, std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d);
    // The spell trace: appends while it is on; turning it on empties it.
    void trace_spell(std::uint16_t spell, std::uint16_t line, std::uint16_t figure, std::string_view what,
                     std::int64_t value, std::string_view source);
    void set_spell_trace(bool on);

    // ---- the spell step and the spell hook (src/spells/spell_step.cpp)
    // Phase 7: runs every due running spell once, in ascending key order.
    void spell_step();
    // Applies what the spell hook answered for the spell of `key`.
    void apply_spell_outcome(std::uint16_t key, SpellOutcome outcome);
    // One action (the key matters only for PlaceFigure); a list stops at tag 255.
    void apply_spell_action(std::uint16_t key, const SpellAction& action);
    void apply_spell_actions(std::vector<SpellAction> actions);

    // ---- spell hits (src/spells/spell_hits.cpp)
    // A spell hit of `amount` on the target (attacker 0: none).
    void apply_spell_hit(std::uint16_t attacker, std::uint16_t target, std::uint16_t amount, bool push_output,
                         std::uint8_t damage_kind);
    // The amount after the target's resistance and race sensitivity; 0 without the target.
    std::uint16_t resisted_damage(std::uint16_t line, std::uint16_t caster, std::uint16_t target,
                                  std::uint32_t amount) const;
    std::optional<std::uint32_t> shield_strength(std::uint16_t figure) const;
    std::uint16_t spell_resist_chance(std::uint16_t caster, std::uint16_t target, std::uint16_t spell) const;
    // Whether the target resists the running spell (the resist rule's verdict).
    bool resist_roll(const RunningSpell& spell, std::uint16_t target);
    // A figure hit by a spell of a caster that is not its ally turns on the caster.
    void spell_relation_step(std::uint16_t caster, std::uint16_t target);
    // Runs a ranged hit through the event list: (landed, damage).
    std::pair<bool, std::uint16_t> report_ranged_hit(std::uint16_t attacker, std::uint16_t target,
                                                     std::uint16_t damage);
    void land_missile_hit(const PendingMissileHit& hit, std::uint16_t target);
    // Phase 9: lands the travelling hits due before this tick.
    void step_pending_hits();

    // ---- cast checks and orders (src/spells/cast_checks.cpp)
    // The `CastRefusal` code, or 255 when the cast may go ahead. Reads only.
    std::uint8_t check_cast(std::uint16_t caster, std::uint16_t spell, std::uint16_t target) const;
    std::optional<std::uint8_t> caster_check(std::uint16_t caster, const SpellRecord& record) const;
    std::uint8_t caster_refusal(std::uint16_t caster, std::uint16_t spell) const;
    std::uint64_t recharge_left(std::uint16_t figure, std::uint16_t spell) const;
    std::uint64_t spell_recharge_left(std::uint16_t figure, std::uint16_t spell) const;
    // Cast orders: the check, the aura replacement, then the order; the code or 255.
    std::uint8_t order_cast(std::uint16_t caster, std::uint16_t spell, std::uint16_t target, bool queued = false);
    std::uint8_t order_cast_at_cell(std::uint16_t caster, std::uint16_t spell, std::uint16_t x, std::uint16_t y,
                                    bool queued = false);
    void order_cast_at_cell_unchecked(std::uint16_t caster, std::uint16_t spell, std::uint16_t x, std::uint16_t y);

    // ---- orders: relations, job starts and tasks, searches and sight (src/orders/)
    // Friends: never across two non-zero owners of different teams; without battle rules equal
    // non-zero owners, with them a positive aggression between the effective races.
    bool figures_allied(const FigureRecord& a, const FigureRecord& b) const;
    // The scripts' hostility test: false when either figure is absent or both have the same
    // owner, otherwise not allied (a neutral pair counts as hostile).
    bool check_hostile(std::uint16_t a, std::uint16_t b) const;
    // The ids of the unremoved figures within octagonal distance `radius` of (x, y), ordered by
    // (y / 8, x / 8, id): 8-cell block rows first, then block columns, then id.
    std::vector<std::uint16_t> figures_around(std::uint16_t x, std::uint16_t y, std::uint16_t radius) const;
    // Returns the figure to rest: job 106 for kind 12, else 42, with the rest job's whole ticks as
    // its timers; `keep_place` makes its walk target its own cell; its attack memory goes; then
    // its first queued job, if any, starts. Nothing for an absent figure.
    void set_idle_job(std::uint16_t figure, bool keep_place);
    // Starts job 39 toward (x, y), keeping the job target; the reach band comes from the reach pair
    // of the figure's stance, each byte at least 1 and at most 255.
    void walk_figure_to(std::uint16_t figure, std::uint16_t x, std::uint16_t y);
    // Starts the first swing (job 40) against the target figure in melee stance, timed from the
    // job table's swing length, the weapon and fight speeds and the race's fight speed, with the
    // carried fraction (src/figures/swing.cpp): (ticks, the target was missing).
    std::pair<std::uint16_t, bool> start_attack(std::uint16_t figure, std::uint16_t target);
    // Whether an attack order of the attacker on the target may be given; `forced` attacks
    // anyone not protected by status bit 0x10000000, otherwise only hostile figures.
    bool can_attack_figure(std::uint16_t attacker, std::uint16_t target, bool forced) const;
    // Overwrites the figure's task: drops its stored route (also for an absent figure), then
    // writes job, flags, target and destination, the stop band 1..reach with pathing mode 2 (or
    // mode 1 for reach 0), clears the queued order, the job clock and the waiting bit, and sets
    // both timers to `duration` (0: status bit 0x10, the task ends at once).
    void set_figure_task(std::uint16_t figure, std::uint16_t job, std::uint16_t flags, std::uint64_t target,
                         std::uint16_t x, std::uint16_t y, std::uint8_t reach, std::uint16_t duration);
    // Parks the figure in the wait job 1 on its own cell for job 1's whole ticks (at least 1).
    void idle_in_place(std::uint16_t figure);
    // The nearest cell of the sector in square rings 1..20 around (x, y) (the start cell itself
    // when it is of the sector), inside the grid's inner border and not stood on by another
    // unremoved figure than `ignore`.
    std::optional<Cell> nearest_cell_in_sector(std::uint16_t x, std::uint16_t y, std::uint16_t sector,
                                               std::uint16_t ignore) const;
    // The first cell along the first (2 rings + 1)^2 spiral offsets around (x, y) that lies in the
    // figure's own sector, has a tile, is not ring-blocked and carries no figure of a blocking
    // job: (true, cell), else (false, the last cell examined); (true, x, y) for rings 0.
    // `skip_centre` passes over (x, y) itself; `skip_own` passes over the figure's own cell.
    std::tuple<bool, std::uint16_t, std::uint16_t> free_cell_near_figure(std::uint16_t figure,
                                                                         std::uint16_t x, std::uint16_t y,
                                                                         std::uint16_t rings,
                                                                         bool skip_centre = false,
                                                                         bool skip_own = false) const;
    // The cell of another live figure of that clan (owned figures count as clan 28) that the
    // figure sees at the world's tick: within its near range, or within its sight range and on its
    // sight field; the highest id wins. None without battle rules, for clan 0 or absent figures.
    std::optional<Cell> sighted_clan(std::uint16_t figure, std::uint8_t clan) const;

    // ---- figures: blows, hits and building occupants (src/figures/)
    // A figure inside a building (`in_building` without `dead`) is kept on the building's cell
    // and taken off what it was doing; true when the per-figure step must stop for it. An idle
    // occupant without formation, path or master keeps its building-bound job (false).
    bool building_occupant_check(std::uint16_t figure);
    // The melee blow of a swing at its hit moment, on the swinger's `job_target` (a figure, a
    // building or a map object).
    void melee_hit(std::uint16_t figure);
    // Job 71: shoots at the job target (and at extra targets for units that fan their shots),
    // then pauses in job 74. A target gone stops the shooter.
    void ranged_shot(std::uint16_t figure);
    // Job 40's step: checks the strike target, closes in or gives up, else starts one strike.
    void job_step_40(std::uint16_t figure);
    // Job 111's step after a flinch: strikes back at the remembered attacker, flees, or rests.
    void job_step_111(std::uint16_t figure);

    // The band a figure stops in to cast: (0, the smallest "RangeMax" of its unit's spells).
    void reset_cast_band(std::uint16_t figure);
    // Bits 0-15 the light at the figure (0..256: the hour, or 256 under a light spell), bits
    // 16-23 the game mode, bit 24 a fog spell on a figure with bit 0x20, bit 32 a control spell on
    // such a figure that has a master.
    std::uint64_t light_at_figure(std::uint16_t figure) const;
    // One arrow from the attacker at the target: rolls, damage, the shot record and (when it
    // does damage) a flying effect and a pending hit. Answers the attacker's unit id (0 absent).
    std::uint16_t fire_projectile(std::uint16_t attacker, std::uint16_t target);
    // Reports a rolled attack to the scripts' hook (which may replace roll and hit) and records
    // the attack event with the dice's last raw roll, which is then reset.
    struct AttackVerdict {
        bool replaced = false;
        std::uint16_t roll = 0;
        std::uint8_t hit = 2;  // 0 miss, 1 hit, 2 keep the rolled bit
    };
    AttackVerdict record_attack(std::uint16_t attacker, std::uint16_t target, std::uint8_t mode,
                                std::uint16_t chance, std::uint16_t roll, bool hit);
    // Records a landed melee blow; the hook may change the damage, which is answered.
    std::uint16_t record_melee_hit(std::uint16_t attacker, std::uint16_t target, std::uint16_t damage,
                                   bool countered);
    // Whether the building is the figure's own party's or its team's (ownerless: never).
    bool building_allied(std::uint16_t figure, std::uint16_t building) const;
    // A building brought down: effects end, figures inside die, workers outside go idle, the
    // unfinished share of its cost comes back, statistics count it and it is listed for removal.
    void destroy_building(std::uint16_t building);
    // A party tearing down its own standing building; false (nothing done) otherwise.
    bool destroy_building_command(std::uint16_t party, std::uint16_t building);

    // One blow that is not a spell: life lost, death, flinch (job 111) and attack memory.
    // Attacker 0 is a blow without a striking figure.
    void apply_hit(std::uint16_t attacker, std::uint16_t target, std::uint16_t amount);
    // Notes the attacker in the target's aggro slots (when it may answer and they are not allied)
    // and wakes a resting target.
    void hit_reaction(std::uint16_t attacker, std::uint16_t target, std::uint16_t damage, bool may_answer);
    // `hit_reaction` with the answer rule of a hit; `force_hit_reaction` always answers.
    void answer_hit(std::uint16_t attacker, std::uint16_t target, std::uint16_t damage);
    void force_hit_reaction(std::uint16_t attacker, std::uint16_t target, std::uint16_t damage);
    // The answer rule: absent figures answer; a last stand against an owned attacker, a walk in
    // job 38 and a handed-over task do not.
    bool may_answer_hit(std::uint16_t attacker, std::uint16_t target) const;
    // The scripts' last word on a dying figure (once per figure and tick): kept alive with the
    // life they give (1..maximum), then it reacts to the attacker. True when kept alive.
    bool death_veto(std::uint16_t target, std::uint16_t attacker, std::uint16_t damage, std::uint8_t kind);
    // The clean-up of a dead figure: traces in other figures, its spell effects, worker records.
    void clear_after_death(std::uint16_t figure);
    // Takes the figure out of every aggro slot and sends to rest the live figures that strike or
    // chase it (figures in jobs 13, 14 and 42 keep their jobs).
    void forget_figure_everywhere(std::uint16_t figure);
    // Starts one strike toward (x, y): mode, length and end of the strike into the timing words.
    void strike_at(std::uint16_t figure, std::uint16_t x, std::uint16_t y);
    // ---- figures: sight, flight and retreat (src/figures/)
    // True when the figure is in the table, not removed, neither hidden, dead nor left alone,
    // and carries no Invisibility (line 86) or Feign Death (line 93).
    bool figure_targetable(std::uint16_t figure) const;
    // The walk order: a live figure outside buildings walks (job 38) to (x, y) when that cell
    // lies inside the map and in the sector of the figure's cell; false (nothing changes)
    // otherwise.
    bool order_walk(std::uint16_t figure, std::uint16_t x, std::uint16_t y, std::uint8_t move_mode = 0);
    // The friends the figure sees and can count on: its friendly sight list without the left
    // alone, invisible or feigning ones and without those it remembers as enemies, then itself.
    std::vector<std::uint16_t> visible_friends(std::uint16_t figure) const;
    // A cell of the figure's sector away from the centre of the enemies it knows of.
    std::optional<Cell> retreat_cell(std::uint16_t figure) const;
    // Whether a hurt figure retreats (by its health, its race's chances and the retreats of the
    // friends it saw); a retreating figure walks (job 38) to its retreat cell when there is one.
    bool try_retreat(std::uint16_t figure);
    // ---- figures: cell refresh (src/figures/cell_refresh.cpp)
    // Bit of `job_flags` held by a figure with an entry in `figure_lists` (its pending route).
    static constexpr std::uint16_t kPendingRouteFlag = 0x0400;
    // Brings walk links, sectors, quad tree and block cache up to date after cell flags changed
    // in the rectangle (inclusive; a high bound of 0xFFFF reaches the map's edge). When a link
    // changed, every pending route is dropped.
    void refresh_cells_in_rect(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1, std::uint16_t y1);
    void refresh_cells_in_rect(const Area& rect);
    // Removes every entry of `figure_lists` and clears the pending-route bit of its figure.
    void drop_pending_routes();

    // ---- figures: map object footprints (src/figures/map_footprints.cpp)
    // Lifts the footprint of `before` and stamps the one of `after` at the anchor, then refreshes
    // the cells of both. A lift keeps cells that another object's footprint or a building holds.
    // Nothing without outline tables.
    void restamp_map_object(std::uint16_t x, std::uint16_t y, std::optional<ObjectLook> before,
                            std::optional<ObjectLook> after);
    // `MapObjectTable::place_at` / `set_kind_at` followed by the restamp.
    bool place_map_object(std::uint16_t x, std::uint16_t y, std::uint16_t kind, std::uint16_t angle, bool remove,
                          bool kill);
    bool set_map_object_kind(std::uint16_t x, std::uint16_t y, std::uint16_t kind, bool set_angle,
                             std::uint16_t angle);
    // Brings the footprints of an earlier table (`previous`) to the objects now in the table.
    void sync_map_object_footprints(const std::vector<PlacedLook>& previous);
    // Brings the building footprints of the grid from the current buildings to the saved ones.
    void restore_building_footprints(const std::map<std::uint16_t, BuildingRecord>& saved);
    // A new object table and value list from the map's lists; the grid is not touched.
    void reset_map_objects(const MapPlacements& placements);

    // ---- figures: resource objects (src/figures/resource_objects.cpp)
    // A resource object (a planted field, a harvestable object) with its map object and mark on
    // a free cell: stage 1, the kind's starting amount. None when refused.
    std::optional<std::uint16_t> add_resource_object(std::uint16_t kind, std::uint16_t x, std::uint16_t y);
    // A growing object (kinds 512..767) at a given stage; below stage 100 it gets a regrowth
    // entry unless its cell has one.
    std::optional<std::uint16_t> place_resource_object(std::uint16_t kind, std::uint16_t x, std::uint16_t y,
                                                       std::uint16_t angle, std::uint8_t stage);
    // Removes the object, its map object, its claim and its whole footprint; a felled growing
    // object waits in `trees` to grow back.
    void remove_resource_object(std::uint16_t id);
    // Whether a growing object may appear on the cell: free flags there and around, no figure
    // standing around it.
    bool tree_cell_free(std::uint16_t x, std::uint16_t y) const;
    // After loading: tops up depleted objects and regrows part of the waiting entries.
    void regrow_at_load();

    // ---- figures: portals and bindstones (src/figures/portals.cpp)
    // (found, index) of the first portal on the cell.
    std::pair<bool, std::size_t> portal_at(std::uint16_t x, std::uint16_t y) const;
    // (found, index) of the nearest portal within the radius; ties go to the lower index.
    std::pair<bool, std::size_t> nearest_portal(std::uint16_t x, std::uint16_t y, float radius) const;
    // Sends the figure to the portal; false for an index beyond the list or a missing figure.
    bool order_to_portal(std::uint16_t figure, std::uint64_t index);
    // Checks the ground, takes a fresh object id, stamps type 769 and enters the bindstone into
    // the monument table: (placed, id, x, y).
    std::tuple<bool, std::uint16_t, std::uint16_t, std::uint16_t> place_bindstone(std::uint16_t x, std::uint16_t y);

    // ---- figures: the workers' jobs (src/figures/work_*.cpp, production.cpp, harvest.cpp,
    // field_jobs.cpp, target_jobs.cpp, shrine_jobs.cpp). A worker's `WorkerData` entry in
    // `rts.workers` serves as its work slot: `area` the claimed cell, `target` the claimed
    // object, `deliver_to` the delivery building, `phase` the stroke count, `ring` the farmland
    // search offset, `plants` the flag byte of the target-figure jobs.
    // The ticks a job runs for: the job table's whole ticks, at least 1 (1 beyond the table).
    std::uint16_t work_length(std::uint16_t job) const;
    // Sets the figure's timers to the work length of its current job: it waits one more period.
    void rearm_job(std::uint16_t figure);
    // The next job after a walking or carrying job, by the walk's answer (0 under way: nothing;
    // 1 arrived; 2 given up).
    void advance_work_job(std::uint16_t figure, std::uint16_t job, std::uint8_t walk_answer);
    void send_worker_home(std::uint16_t figure);
    void feed_home_building(std::uint16_t figure);
    void deposit_and_rest(std::uint16_t figure);
    void unload_and_rest(std::uint16_t figure);
    void start_harvest(std::uint16_t figure);
    void send_worker_to_figure(std::uint16_t figure, std::uint16_t target);
    // Delivers the carried good as 20 food and rests (job 19).
    void hand_over_load(std::uint16_t figure);
    // Delivers the carried good as 10 food to the owner's stock and the delivery building.
    void deposit_good(std::uint16_t figure);
    // Adds 10 of the good to the owner's stock block of the race, its statistics and events.
    void credit_stock(std::uint16_t owner, std::uint8_t race, std::uint8_t good);
    // The owner's standing finished building of the kind within 25 cells of (x, y) that should
    // take a load: (1, id), or (0, 0) with none.
    std::pair<std::uint16_t, std::uint16_t> pick_nearest_entry(std::uint16_t x, std::uint16_t y, std::uint8_t kind,
                                                               std::uint16_t owner) const;
    // Production cycles of sawyers, smelters and storekeepers, and the feeding workers.
    void start_production(std::uint16_t figure, std::uint16_t work_job);
    void finish_production(std::uint16_t figure, std::uint16_t wait_job);
    void worker_home_tick(std::uint16_t figure);
    void wake_consumers(std::uint16_t owner, std::uint8_t race, const std::vector<std::uint8_t>& goods,
                        std::uint8_t count, bool flag);
    void wake_consumers_for_queue();
    BuildingData building_data(std::uint16_t building) const;
    // Harvest and gathering strokes, and the hunt.
    void finish_harvest(std::uint16_t figure);
    void finish_gather_stroke(std::uint16_t figure);
    void refresh_job_target_figures();
    bool carcass_has_food(std::uint16_t figure) const;
    // Residents of buildings: (made, figure id).
    std::pair<std::uint16_t, std::uint16_t> spawn_building_resident(std::uint16_t building);
    void spawn_missing_residents();
    bool can_attack_building(std::uint16_t figure, std::uint16_t building) const;
    // Builders: (kind << 8) | 1 refusals (1025 NoBuilder), or the new building id << 16.
    std::uint32_t build_with(std::uint16_t owner, std::uint8_t kind, std::uint16_t x, std::uint16_t y,
                             std::uint32_t placement, bool skip_builder_check,
                             const std::vector<std::uint16_t>& builders);
    std::vector<std::uint16_t> pick_builders(std::uint16_t owner, std::uint16_t x, std::uint16_t y, std::size_t count,
                                             const std::set<std::uint16_t>& excluded) const;
    bool has_free_work_place(std::uint16_t owner, bool skip, std::uint16_t excluded) const;
    void close_building(std::uint16_t building) { rts.closed_buildings.insert(building); }
    // Farmers and gatherers.
    std::uint8_t tile_plant_bits(std::uint8_t tile) const;
    void farmer_find_work(std::uint16_t figure);
    void farmer_plant(std::uint16_t figure);
    void gatherer_find_work(std::uint16_t figure);
    void gatherer_next(std::uint16_t figure);
    // Jobs aimed at another figure.
    void face_work_cell(std::uint16_t figure);
    void release_target(std::uint16_t figure);
    void face_target(std::uint16_t figure);
    void approach_target(std::uint16_t figure, std::uint16_t target);
    void step_to_target(std::uint16_t figure, std::uint16_t target);
    void rebuild_target_figures();
    // Shrine workers and the gatherers of resource kind 0.
    std::optional<std::pair<std::uint16_t, Cell>> nearest_resource(std::uint16_t figure, Cell home, Cell from,
                                                                   std::uint8_t kind);
    bool route_within(Cell from, Cell to) const;
    void shrine_worker_search_for_work(std::uint16_t figure);
    void shrine_worker_check_mana(std::uint16_t figure);
    void shrine_worker_take_mana(std::uint16_t figure);
    void shrine_worker_check_drop(std::uint16_t figure);
    void gatherer_search_resource(std::uint16_t figure);
    void gatherer_check_resource(std::uint16_t figure);
    void gatherer_work(std::uint16_t figure);
    void gatherer_check_drop(std::uint16_t figure);
    // The cells on which live figures stand (leaving out `excluded`; 0 leaves out none), each
    // marked 1 when its figure's job makes the cell unusable for the spiral search, else 0.
    std::map<Cell, std::uint8_t> figure_cells(std::uint16_t excluded) const;
    // The script pump's take of the pending kill cell: clears it and kills the first scripted
    // live figure standing there (nothing when none).
    void run_pending_kill();
    // A free cell near (x, y) for the figure: `a` skips the centre, `b` is the radius, `c` a
    // strict search (`WorldEngines::reserve_cell`, by default `orders::reserve_free_cell`).
    std::optional<Cell> reserve_cell(std::uint16_t figure, std::uint16_t x, std::uint16_t y, std::uint16_t a,
                                     std::uint16_t b, std::uint8_t c);
    // The end of a worker's job step by job code (figures/work_dispatch.hpp): runs the handler
    // of the figure's current job; `walk_answer` is the job movement step's answer for walking
    // jobs. False when the job is not a work job.
    bool work_job_step(std::uint16_t figure, std::uint8_t walk_answer);

    // ---- economy: the end of a worker's job, gathering, employment and construction
    // (src/economy/; the chains and tables in ks/game/economy/economy.hpp)
    // What a figure does after its job ended, by the code of that job: true when handled (the
    // figure has its next job), false when the per-figure step's own handling should run.
    bool activity_end(std::uint16_t figure, RoutePlanner& planner);
    // One walk step toward the job's destination: 0 under way, 1 arrived, 2 given up.
    std::uint8_t walk_step(std::uint16_t figure, RoutePlanner& planner);
    // The blacksmith's, priest's and club maker's wait-and-produce pair inside the workplace.
    void workshop_step(std::uint16_t figure);
    // The site workers' gathering cycle: the next site, one stroke, the delivery.
    void gather_next_site(std::uint16_t figure, const GatherChain& chain);
    void gather_stroke(std::uint16_t figure, const GatherChain& chain);
    void count_delivery(std::uint16_t figure, std::uint8_t variant);
    void deliver_goods(std::uint16_t figure);
    void release_site(std::uint16_t figure);
    // The best cell beside (x, y) for the figure: a free one nearest to it, else an occupied one.
    std::optional<Cell> free_cell_beside(std::uint16_t figure, std::uint16_t x, std::uint16_t y) const;
    // A cell around (x, y) for the figure along the spiral within `radius` (nothing is written).
    std::optional<Cell> find_reserved_cell(std::uint16_t figure, std::uint16_t x, std::uint16_t y, bool skip_centre,
                                           std::uint16_t radius, bool strict) const;
    // Where the figure enters the building: a free cell of its sector near the building's entry.
    std::optional<Cell> building_entry_cell(std::uint16_t figure, std::uint16_t building) const;
    // The two hand items by index into the race's held-item row (index above 21: empty).
    void set_held_items(std::uint16_t figure, std::uint16_t first, std::uint16_t second);
    // Puts an employed worker into the first job of its trade at its workplace.
    void start_work(std::uint16_t figure);
    // Gather commands of the player and the computer player; true when the worker was sent.
    bool gather_at_site(std::uint16_t figure, std::uint16_t site);
    bool gather_at_cell(std::uint16_t figure, std::uint16_t x, std::uint16_t y, std::uint8_t variant);
    void keep_or_release(std::uint16_t figure, std::uint8_t variant);
    // Ends the worker's employment and gives back all it reserved; the worker becomes free.
    void release_worker(std::uint16_t figure);
    // Before an order: an indoor worker walks out of its building (true), others are released.
    bool release_for_order(std::uint16_t figure);
    // Placing a building: 255 when the owner may build the type now, else the refusal code.
    std::uint8_t building_requirement(std::uint16_t owner, std::uint8_t type) const;
    // Places a building for the owner: the new id, or the refusal code (see economy.hpp).
    PlaceResult place_building(std::uint16_t owner, std::uint8_t type, std::uint16_t x, std::uint16_t y,
                               std::uint16_t rotation, const std::vector<std::uint16_t>& builders);
    void send_builders(const std::vector<std::uint16_t>& builders, std::uint16_t building);
    // Construction, repair and employment.
    void builder_step(std::uint16_t figure);
    void start_site_work(std::uint16_t figure);
    void builder_next_work(std::uint16_t figure);
    void finish_building(std::uint16_t building);
    bool employ_worker(std::uint16_t figure, std::uint16_t building);
    bool start_special_walk(std::uint16_t figure);
    // The economy phase of the rest phase: production power, monument power, fields, regrowth,
    // young trees, then the monuments' production queues.
    void step_economy();
    // Monument production: the hidden figure's id, or why not.
    ProduceAnswer order_production(std::uint16_t player, std::uint16_t monument, const ProductionItem& item);
    bool cancel_last_production(std::uint16_t player, std::uint16_t monument);
    // Caps: the worker cap (20..50) and the highest army level (0, 4, 6, 9) of a player's race;
    // raising an army level pays good 5 of the side's stock.
    std::uint16_t worker_cap(std::uint16_t player, std::uint8_t race) const;
    std::uint8_t army_level_cap(std::uint16_t player, std::uint8_t race) const;
    bool raise_army_level(std::uint16_t player, std::uint8_t side, std::uint8_t level);
    // The unit of a player's worker of the race, and a visible new worker near the cell.
    std::uint16_t worker_unit(std::uint16_t player, std::uint8_t race) const;
    std::optional<std::uint16_t> spawn_worker(std::uint16_t player, std::uint8_t race, Cell near);

    // ---- figures: the per-figure step, swings, formation moves, idle jobs and walking
    // (src/figures/)
    // One tick of one figure: the order step, the blow of a swing, the job timer, the formation
    // slot, path and pursuit, the combat reaction and the job's handler, in passes (at most 100)
    // while a job change asks for another. Called by the world step in ascending id order.
    void step_figure(std::uint16_t figure, RoutePlanner& planner);
    // The job-74 pause after a shot: at timer 0, engages the target again when the attack
    // repeats and the target is alive, else back to idle with a restart.
    void after_shot(std::uint16_t figure);
    // Swinging in reach, otherwise walking up to the job-target figure (job 39); a shooter at
    // `shoot_from` or farther keeps to its shooting band.
    void engage_target(std::uint16_t figure);
    // Job 38 toward the slot, taking up enemies when the mode is 0 or 2; answers `follow`.
    bool formation_slot_move(std::uint16_t figure, std::uint16_t x, std::uint16_t y, std::uint8_t mode,
                             bool follow);
    // Job 42: idle timing by the generator's low bit and, for unowned creatures, watching the
    // nearest figure of the aggro list within sight.
    void idle_step(std::uint16_t figure);
    // Job 139 toward the master when a way leads there; a kind-12 figure dies without one.
    void follow_master_step(std::uint16_t figure);
    // Job 102: walks to the map object and notes its use on arrival.
    void object_job_step(std::uint16_t figure, RoutePlanner& planner);
    // Work when the economy has some, else the idle task (workers) or job 42.
    void next_idle_job(std::uint16_t figure);
    // Abandons the job: route state dropped, back to idle with `no_way`.
    void give_up_job(std::uint16_t figure);
    // The job ended: the next queued job starts, else the figure falls back to its idle job.
    void finish_job(std::uint16_t figure, RoutePlanner& planner);
    // ---- orders given to figures (src/orders/give_order.cpp)
    // `order` is the 64-bit order word: tag in bits 0-15, a in 16-31, b in 32-47, c in 48-63.
    // Checks the order against the world, then stores it (`set_order`); true when taken.
    bool give_order(std::uint16_t figure, std::uint64_t order, bool queue);
    // Stores the order without checking its target: as the pending order (replacing order,
    // queue and route), or, queued, as the pending order of an idle figure or at the back of the
    // queue (at most 16 entries, at most 10 walk legs); false when absent or a limit is reached.
    bool set_order(std::uint16_t figure, std::uint64_t order, bool queue);
    // The pending-order record an order word makes for a figure standing on (x, y).
    FigureOrder order_task(std::uint64_t order, std::uint16_t x, std::uint16_t y, std::uint16_t figure) const;
    // Makes the route point `path_index` the figure's pending walk (with the run bit).
    void start_next_waypoint(std::uint16_t figure);
    // The next queued order becomes the pending order (the kept order refills an empty queue);
    // orders whose building or figure is gone are skipped. False when none was taken.
    bool take_next_order(std::uint16_t figure);
    // Whether any walk leg of the figure (pending or current walk, queued walks) ends at (x, y).
    bool walks_to(std::uint16_t figure, std::uint16_t x, std::uint16_t y) const;
    // Cancels the figure's walk to (x, y): the current one (then the next order is taken) or
    // the last queued one; false when there is none.
    bool cancel_walk_to(std::uint16_t figure, std::uint16_t x, std::uint16_t y);
    // ---- relations between parties, figures and buildings (src/world/party_relations.cpp)
    // 0 friendly, 1 neutral, 2 hostile: parties of different teams are hostile; otherwise the
    // battle rules' aggression of race 0 toward the race decides by its sign (1 without rules).
    std::uint8_t party_relation(std::uint16_t viewer, std::uint16_t other, std::uint8_t race) const;
    // The same for a figure: its party and its effective race (`figure_race`).
    std::uint8_t relation_to_figure(std::uint16_t viewer, const FigureRecord& figure) const;
    // Whether the figure's party owns the building or shares its owner's team (owner 0: never).
    bool figure_allied_to_building(std::uint16_t figure, std::uint16_t building) const;
    // Whether an undead figure of another non-zero party and another team exists.
    bool enemy_figure_exists(std::uint16_t party) const;
    // Whether a standing unowned building exists whose race race 0 regards with aggression.
    bool hostile_neutral_building_exists() const;
    // Bit 3 of the race flags of the figure's effective race.
    bool figure_race_flag(const FigureRecord& figure) const;
    // The figures building at or working in the building (jobs 17 and 18).
    std::uint64_t builders_at(std::uint16_t building) const;

    // ---- building footprints, the placement check and building slots
    // (src/world/building_slots.cpp)
    // The cells a building type covers or rings around its anchor at the rotation, as (dx, dy,
    // bits) in window order; [(0, 0, 1)] for a type without a usable outline.
    std::vector<FootprintCell> building_footprint(std::uint8_t type, std::uint16_t rotation) const;
    // Why the building may not stand at (x, y) (the first failing footprint cell's reason, then a
    // resource beside the anchor); none when it may.
    std::optional<std::string_view> building_placement_problem(std::uint8_t type, std::uint16_t x, std::uint16_t y,
                                                               std::uint16_t rotation) const;
    std::optional<std::string_view> check_building_placement(std::uint8_t type, std::uint16_t x, std::uint16_t y,
                                                             std::uint16_t rotation) const;
    bool can_place_building(std::uint8_t type, std::uint16_t x, std::uint16_t y, std::uint16_t rotation) const;
    // The first live figure (ascending id) standing on the footprint.
    std::optional<std::uint16_t> figure_on_footprint(std::uint8_t type, std::uint16_t x, std::uint16_t y,
                                                     std::uint16_t rotation) const;
    // The cells around a type's footprint (at most 255), else the row's MaxWorkers or WorkerPlaces.
    std::uint8_t building_type_slot_count(std::uint8_t type) const;
    // The building's slot count, or its type's when it has no slots.
    std::uint8_t building_slot_count(std::uint16_t building, std::uint8_t type) const;
    // Whether the figure is live and one of its task targets names the building.
    bool holds_slot_of(std::uint16_t figure, std::uint16_t building) const;
    // Every stand cell touching the building with its holder; none when the building or the
    // outline tables are missing, empty for a type without a usable outline.
    std::optional<std::vector<BuildingSlot>> building_slots(std::uint16_t building) const;
    // Writes the holder into the building's slot block (rebuilt when invalid) and the
    // reservation map (also when the building is gone).
    void set_slot_occupant(std::uint16_t building, std::uint16_t x, std::uint16_t y, std::uint16_t figure);
    void restore_slot_reservations(
        std::map<std::tuple<std::uint16_t, std::uint16_t, std::uint16_t>, std::uint16_t> reservations);
    // The nearest slot of the figure's sector that is free (or its own; any slot with `any`):
    // (1, cell), (0, -) none, (2, -) no slot list or no figure.
    std::pair<std::uint8_t, Cell> nearest_free_slot(std::uint16_t building, std::uint16_t figure, bool any) const;
    std::optional<Cell> claim_nearest_slot(std::uint16_t building, std::uint16_t figure);
    // ---- group walks and figure switches (src/orders/group_walk.cpp)
    // The formation the figures make up exactly (the first one's formation, every figure a
    // member, as many figures as members), or none.
    std::optional<std::uint16_t> formation_of_group(std::span<const std::uint16_t> figures) const;
    // The first cell in spiral order around (x, y) (at most 501 offsets) inside the map, enterable,
    // standable and in the figure's sector, and not taken by a figure that stands there for good
    // (a fixed job or inside a building); none when the figure is absent or nothing qualifies.
    std::optional<Cell> free_cell_for(std::uint16_t figure, std::uint16_t x, std::uint16_t y) const;
    // A whole formation gets the target (nothing when it lies in another sector than the lead);
    // any other group is spread over the free cells around (x, y), each figure walking (mode byte
    // in the order) to its cell or the nearest usable one. Answers the walks that were taken.
    std::vector<GroupWalkOrder> group_walk(std::span<const std::uint16_t> figures, std::uint16_t x,
                                           std::uint16_t y, std::uint8_t mode);
    // The figure's `hold_position` byte (bit 0: keeps its place) and follower stance (1 follows
    // its master into fights, 2 keeps out of them); nothing for an absent figure.
    void set_hold(std::uint16_t figure, std::uint8_t value);
    void set_stance(std::uint16_t figure, std::uint8_t value);
    // The wrappers of the computer player and scripts, none queued.
    bool order_stop(std::uint16_t figure);
    bool give_order_on(std::uint16_t figure, std::uint16_t building);
    bool order_attack_monument(std::uint16_t figure, std::uint16_t monument);
    bool order_attack_monument_forced(std::uint16_t figure, std::uint16_t monument, std::uint8_t force);
    // Walk to (x, y) with the mode byte (bit 0 runs); the answer of `give_order`.
    bool order_walk_to(std::uint16_t figure, std::uint16_t x, std::uint16_t y, std::uint8_t mode);
    // The thin order wrappers of scripts, smoke passes and the computer player.
    void order_cast_unchecked(std::uint16_t caster, std::uint16_t spell, std::uint16_t target);
    void order_attack(std::uint16_t figure, std::uint16_t target);
    void order_attack_with(std::uint16_t figure, std::uint16_t target, std::uint8_t forced, std::uint8_t extra);
    void order_talk_to(std::uint16_t figure, std::uint16_t target);
    // Only at a map object that carries a script and opens a dialog.
    bool order_talk_to_object(std::uint16_t figure, std::uint16_t object);
    // Starts the first queued job, if any; whether one started.
    bool start_queued_job(std::uint16_t figure);
    // Takes up the figure's pending order: 0 nothing (absent), 1 a walking job (the step goes
    // on), 2 done for this tick.
    std::uint8_t take_next_job(std::uint16_t figure);
    // The approach steps of jobs 39, 125, 141 and 8: true while the figure must walk on.
    bool chase_step(std::uint16_t figure);
    bool range_approach_step(std::uint16_t figure);
    bool building_approach_step(std::uint16_t figure);
    bool site_approach_step(std::uint16_t figure);
    void after_range_walk(std::uint16_t figure);
    // One step of a walk toward the job target: 0 under way (stepped, swapped or waiting),
    // 1 arrived, 2 given up.
    std::uint8_t step_to_job_target(std::uint16_t figure, RoutePlanner& planner);
    // What to do about the next cell: (0 step, 1 wait, 2 swap, 3 give up; direction; partner).
    std::tuple<std::uint8_t, std::uint8_t, std::uint16_t> resolve_blocked_step(std::uint16_t figure,
                                                                              std::uint8_t dir,
                                                                              std::uint32_t route,
                                                                              bool fresh);
    // Clears the route state; `forget` also drops the pending route and its mark.
    void drop_route(std::uint16_t figure, bool forget);
    // Where the walk goes next: (0 step in the direction keeping the value as the rest of the
    // route, 1 at the goal, 2 no way, 3 nothing this tick).
    std::tuple<std::uint8_t, std::uint8_t, std::uint32_t> route_step(std::uint16_t figure, RoutePlanner& planner);
    // Stores the route as the figure's pending route; an empty one removes the entry.
    void set_pending_route(std::uint16_t figure, std::vector<std::uint32_t> route);
    // Job 39 toward the target figure's cell (x, y) with the stop band of the stance's reach.
    void send_figure_to(std::uint16_t figure, std::uint16_t target, std::uint16_t x, std::uint16_t y);
    // Back to the idle job of the figure's kind (1; 106 for kind 12, 142 for kind 28; the rest
    // job for army kinds 9, 10, 11 and 17), its route and order memory dropped.
    void reset_to_idle(std::uint16_t figure);
    // The end of a fight: back to the post (the figure's `second_cell`) by job 6 to a free cell
    // within a random radius of 0..15, or to idle.
    void return_to_post(std::uint16_t figure);
    // The first free cell of the figure's sector within `radius` of (x, y), nearest first;
    // (0, 0) when none.
    Cell free_cell_near_for(std::uint16_t figure, std::uint16_t x, std::uint16_t y, std::uint16_t radius) const;
    // Job 106: follows the master, else pauses for job 106's ticks plus the generator's low bit.
    void idle_pause(std::uint16_t figure);
    // The time of the figure's next step from terrain, turn, diagonal, tiredness, wounds, speed
    // and running; stores it as the job timer: (cost, 16.16 time).
    std::pair<std::uint32_t, std::uint32_t> step_timing(std::uint16_t figure);
    // Job 105: the dead figure's record is cleared and removed.
    void job_step_105(std::uint16_t figure);

    // ---- commands (src/orders/command_applier.cpp; see orders/commands.hpp)
    // The control check: true for an absent figure; false for kind 12; a figure inside a
    // building only while it is dead; true otherwise.
    bool figure_takes_commands(std::uint16_t figure) const;
    // The authority rule: script commands always; a party's only when every acting operand is
    // its own.
    bool command_authorised(const PlayerCommand& command) const;
    // Applies one command (refused ones are logged in `refused_commands`, answer nothing).
    std::optional<CommandOutcome> apply_command(PlayerCommand command);
    // Applies `command_batch` into `command_outcomes` (the step's first act).
    void apply_queued_commands();
    const ItemTables& item_tables_or_empty() const;

    // ---- walk orders (src/orders/group_walk.cpp)
    // A walk to (x, y) with the mode byte; an unusable cell is first replaced by the nearest
    // usable one of the figure's sector (`free_cell_for`). The answer of `give_order`.
    bool walk_figure(std::uint16_t figure, std::uint16_t x, std::uint16_t y, std::uint8_t mode);
    // The first live, shown figure in id order on (x, y) other than `excluded`.
    std::optional<std::uint16_t> figure_on_cell(std::uint16_t x, std::uint16_t y, std::uint16_t excluded) const;
    // Job 39 up to the target (standing on (x, y)); a shooter keeps its shooting band.
    void approach_to_shoot(std::uint16_t figure, std::uint16_t target, std::uint16_t x, std::uint16_t y);

    // ---- spell bars, spellbook and figure spell lists (src/spells/spell_bars.cpp)
    PlayerSlotEntry player_slot_entry(std::uint16_t party, std::uint8_t slot) const;
    bool has_player_slot_entry(std::uint16_t party, std::uint8_t slot) const;
    void store_player_slot_entry(std::uint16_t party, std::uint8_t slot, bool refresh, std::uint16_t figure,
                                 const PlayerSlotEntry& entry);
    // The figure's spell list from the bar: each item's spell (0 for none), trailing zeros dropped.
    void refresh_figure_spell_list(std::uint16_t party, std::uint8_t slot, std::uint16_t figure);
    // Ok(position) or Err(2 not in the spellbook, 3 no spell, 4 requirements, 5 not for a bar,
    // 6 bad position, 7 bar full).
    tl::expected<std::uint8_t, std::uint8_t> place_on_spell_bar(std::uint16_t party, std::uint8_t slot,
                                                                 std::uint16_t figure, std::uint16_t item,
                                                                 bool explicit_place, std::uint8_t position,
                                                                 const ItemTables& tables);
    std::uint8_t swap_spell_bar_places(std::uint16_t party, std::uint8_t slot, std::uint16_t figure, std::uint8_t i,
                                       std::uint8_t j);
    std::uint8_t clear_spell_bar_place(std::uint16_t party, std::uint8_t slot, std::uint16_t figure, std::uint8_t i);
    // The class of an item by its item types (0 without item tables or an unknown item).
    std::uint8_t item_class(std::uint16_t item) const;
    std::uint8_t bag_entry_class(const InventoryEntry& entry) const;
    // The items of the party's class-9 entries, by number, then item.
    std::vector<std::uint16_t> spellbook_items(std::uint16_t party) const;
    // Adds a spellbook entry unless known; false when nothing was added.
    bool add_spellbook_item(std::uint16_t party, std::uint16_t item, const ItemTables& tables);
    // Ok(the learnt item) or Err(8 no bag, 0 no scroll there, 1 known, 9 no free spellbook number).
    tl::expected<std::uint16_t, std::uint8_t> learn_from_scroll(std::uint16_t party, std::uint16_t index,
                                                                const ItemTables& tables);
    std::vector<std::uint16_t> figure_spell_list(std::uint16_t figure) const;
    void set_figure_spell_list(std::uint16_t figure, std::vector<std::uint16_t> spells);
    // The figure's own list without zeros, else its unit's list; empty when unknown.
    std::vector<std::uint16_t> figure_spell_ids(std::uint16_t figure) const;
    void rebuild_figure_spell_lists();
    std::optional<std::uint16_t> best_spell_variant(std::uint16_t spell, std::uint8_t level) const;
    // Adds the items the owner's skill levels grant and it lacks; answers those that entered
    // the spellbook.
    std::vector<std::uint16_t> grant_skill_spells(std::uint16_t owner);
    bool skill_spells_missing(std::uint16_t owner) const;

    // The computer spell choice and its cast order for a computer-controlled caster fighting
    // `current_target` (src/spells/ai/); true when an order was given.
    bool ai_cast_at(std::uint16_t caster, std::uint16_t current_target);

    // ---- casting and dialog jobs (src/spells/casting_jobs.cpp, src/spells/talk_jobs.cpp)
    void cast_begin_step(std::uint16_t caster);
    void cast_release_step(std::uint16_t caster);
    void cast_step(std::uint16_t caster);
    // Job 110: true while the figure still has to walk.
    bool talk_approach_step(std::uint16_t figure);
    void open_due_dialogs();
    bool can_talk_to(std::uint16_t figure) const;
    const MapObject* dialog_object(std::uint16_t object) const;
    std::optional<std::pair<std::uint16_t, std::uint32_t>> nearest_dialog_object(std::uint16_t x, std::uint16_t y,
                                                                                std::uint32_t limit) const;

    // Advances the world by one tick in the fixed phase order (world_step.cpp). The planner is
    // passed through to the per-figure step.
    void step(RoutePlanner& planner);
    // The world being stepped on this thread, or none between steps.
    static World* current();

    // One 64-bit value per section, each from a fresh hasher.
    WorldDigest digest() const;
    // The value lockstep peers compare: the first sixteen section digests folded in order.
    std::uint64_t digest_value() const;
    // The value of one section (index into WorldDigest::kNames).
    std::uint64_t section_digest(std::size_t section) const;

};

template <class Fn>
void World::with_spell_hook(Fn&& fn) {
    if (!spell_hook) return;
    // The taken hook always goes back; one the running hook installed is dropped.
    struct PutBack {
        World& world;
        std::unique_ptr<SpellHook> held;
        ~PutBack() { world.spell_hook = std::move(held); }
    } guard{*this, std::move(spell_hook)};
    fn(*guard.held);
}

}  // namespace ks::game
