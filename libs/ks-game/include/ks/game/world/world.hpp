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
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "ks/game/corpse/corpse_pose.hpp"
#include "ks/game/data/battle_rules.hpp"
#include "ks/game/data/job_data.hpp"
#include "ks/game/data/spells.hpp"
#include "ks/game/fog/fog.hpp"
#include "ks/game/grid/footprint.hpp"
#include "ks/game/grid/grid.hpp"
#include "ks/game/grid/quad_tree.hpp"
#include "ks/game/world/ai_state.hpp"
#include "ks/game/world/building_table.hpp"
#include "ks/game/world/figure_record.hpp"
#include "ks/game/world/figure_table.hpp"
#include "ks/game/world/map_objects.hpp"
#include "ks/game/world/map_placements.hpp"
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
    std::array<std::set<std::uint16_t>, 2> economy_sets;
    std::array<std::map<std::uint16_t, std::uint16_t>, 3> economy_maps;
    std::set<Cell> economy_cells;
    std::uint32_t economy_counter = 0;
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
        v("economy_sets", economy_sets);
        v("economy_maps", economy_maps);
        v("economy_cells", economy_cells);
        v("economy_counter", economy_counter);
    }
};

// A party's rune power (current, max); (10000, 10000) when the party has no entry.
std::pair<std::uint32_t, std::uint32_t> rune_power(const RtsState& rts, std::uint16_t party);

// Spell instances as the world's own phases read them: the kind of each running spell and the
// instances on each figure. Stand-in until the spell engine lands with the rest of the running
// spell state (deliveries, building hits, notes, detections, raised figures, chains).
struct SpellInstance {
    std::uint16_t spell = 0;
    std::uint16_t kind = 0;  // 10 blindness, 11 night sight, ...
    std::uint16_t caster = 0;
    std::uint16_t target = 0;
    KS_RECORD(SpellInstance, spell, kind, caster, target)
    friend bool operator==(const SpellInstance&, const SpellInstance&) = default;
};

struct SpellTable {
    std::map<std::uint16_t, SpellInstance> slots;
    std::map<std::uint16_t, std::vector<std::uint16_t>> lists;
    std::uint16_t max_used = 0;
    KS_RECORD(SpellTable, slots, lists, max_used)
};

struct WorldDigest {
    static constexpr std::size_t kSections = 17;
    static constexpr std::array<std::string_view, kSections> kNames = {
        "core", "grid",  "figures", "buildings", "rts",        "players",    "ai",     "spells", "effects",
        "loot", "trade", "xp",      "heroes",    "formations", "visibility", "script", "outputs"};
    std::uint64_t tick = 0;
    std::array<std::uint64_t, kSections> sections{};
    friend bool operator==(const WorldDigest&, const WorldDigest&) = default;
};

class HeroRuneTables;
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
    // The save's clock chunk words and flag (0 or 1); carried through saves, not digested.
    std::array<std::uint16_t, 3> clock_words{};
    std::uint8_t clock_flag = 0;
    AutoAttack auto_attack;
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

    // ---- figures
    FigureTable figures;
    std::map<std::uint16_t, std::vector<std::uint32_t>> figure_lists;
    std::map<std::uint16_t, std::array<std::uint32_t, 2>> food_pools;
    // The corpse pose of each dead figure that has one (corpse/corpse_pose.hpp); an entry goes
    // with its figure's record.
    std::map<std::uint16_t, CorpsePose> corpse_poses;
    std::uint8_t path_throttle = 0;
    std::deque<std::uint16_t> path_queue;

    // ---- buildings
    Buildings buildings;
    std::vector<PortalObject> portals;
    std::map<std::uint16_t, MapObject> map_objects;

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
    std::uint8_t shots_on = 0;
    std::vector<Shot> shots;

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
    // throws); a hook installed meanwhile stays and the taken one is released. Nothing without a
    // hook.
    template <class Fn>
    void with_spell_hook(Fn&& fn);
    // Replaces `spell_links` and `spell_marks` whole, as an applied RTS state image holds them.
    void restore_rts_tables(std::map<std::uint16_t, std::uint16_t> links, std::set<std::uint16_t> marks);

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
    // its timers; `keep_place` makes its walk target its own cell. Nothing for an absent figure.
    void set_idle_job(std::uint16_t figure, bool keep_place);
    // Starts job 39 toward (x, y), keeping the job target; the reach band comes from the reach pair
    // of the figure's stance, each byte at least 1 and at most 255.
    void walk_figure_to(std::uint16_t figure, std::uint16_t x, std::uint16_t y);
    // Starts job 40 against the target figure in melee stance.
    void start_attack(std::uint16_t figure, std::uint16_t target);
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
    std::tuple<bool, std::uint16_t, std::uint16_t> free_cell_near_figure(std::uint16_t figure,
                                                                         std::uint16_t x, std::uint16_t y,
                                                                         std::uint16_t rings) const;
    // The cell of another live figure of that clan (owned figures count as clan 28) that the
    // figure sees at the world's tick: within its near range, or within its sight range and on its
    // sight field; the highest id wins. None without battle rules, for clan 0 or absent figures.
    std::optional<Cell> sighted_clan(std::uint16_t figure, std::uint8_t clan) const;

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

  private:
    std::uint64_t spell_hook_generation_ = 0;
};

template <class Fn>
void World::with_spell_hook(Fn&& fn) {
    if (!spell_hook) return;
    struct PutBack {
        World& world;
        std::unique_ptr<SpellHook> held;
        std::uint64_t generation;
        ~PutBack() {
            if (world.spell_hook_generation_ == generation) world.spell_hook = std::move(held);
        }
    } guard{*this, std::move(spell_hook), spell_hook_generation_};
    fn(*guard.held);
}

}  // namespace ks::game
