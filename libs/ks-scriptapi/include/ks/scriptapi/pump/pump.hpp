// The pump area of the script interface: the per-tick run of the non-player characters' state
// machines. `pump::tick` runs once per world tick after `World::step`, in seven phases: "head"
// (tick bookkeeping), "record_npcs" (NPC homes), "apply_due" (the actions of the transitions
// taken one tick earlier), "figure_events" (appearances and deaths, delivered to waiting
// conditions), "pre" (speech end, effect upkeep, value store), "pre_pass" (conditions whose
// check interval ran out are tested again) and "evaluate" (at most one transition per machine).
//
// Time is counted in world ticks of 100 ms: the actions of a transition taken in tick t run in
// tick t + 1 (a walk order already in tick t); the conditions that read script variables, quest
// states or the player's cash see the value read in the previous tick (ValueStore).
//
// PumpState: everything the pump keeps for one map; the play side, the HUD and the scenario
// probes read it. Owned by whoever holds the map's scripts; used on the game's event-loop
// thread only. Nothing here fails: unresolved indices, missing figures and mistyped arguments
// are passed over.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ks/game/world/figure_record.hpp"
#include "ks/scriptapi/faults/faults.hpp"
#include "ks/scriptapi/objects/graph.hpp"
#include "ks/scriptapi/variables/quest_tree.hpp"
#include "ks/scriptapi/variables/variables.hpp"

namespace ks::game {
class World;
}

namespace ks::scriptapi {

class ScriptRuntime;

// ---- the condition value store

// The key of a cached value: a quest id, the player's cash, or a variable of scope 0 or 2.
struct ValueKey {
    enum class Kind : std::uint8_t { Quest, Cash, Variable };
    Kind kind = Kind::Cash;
    std::uint32_t quest = 0;
    std::uint32_t scope = 0;
    std::string name;
    friend bool operator==(const ValueKey&, const ValueKey&) = default;
};

struct StoredEmpty {
    friend bool operator==(const StoredEmpty&, const StoredEmpty&) = default;
};
struct StoredAbsent {
    friend bool operator==(const StoredAbsent&, const StoredAbsent&) = default;
};
struct StoredQuest {
    std::uint8_t state = 0;
    friend bool operator==(const StoredQuest&, const StoredQuest&) = default;
};
struct StoredCash {
    bool present = false;
    std::uint32_t amount = 0;
    friend bool operator==(const StoredCash&, const StoredCash&) = default;
};
using StoredValue = std::variant<std::int64_t, std::string, StoredEmpty, StoredQuest, StoredCash, StoredAbsent>;

struct PendingWrite {
    ValueKey key;
    std::uint64_t due = 0;
    StoredValue value;
};

// The values the store-backed conditions decide on, each read one tick before it is seen.
struct ValueStore {
    std::vector<PendingWrite> pending;
    std::optional<StoredValue> cash;
    std::map<std::uint32_t, std::map<std::string, StoredValue, std::less<>>> by_scope;
    std::map<std::uint32_t, StoredValue> by_quest;

    void write(const ValueKey& key, StoredValue value);
    // Writes every pending entry due at or before the tick, in list order.
    void apply_due(std::uint64_t tick);
    // A copy with every pending write applied.
    ValueStore flattened() const;
    // The stored value of a key; none when the store holds nothing for it.
    const StoredValue* find(const ValueKey& key) const;
    // Drops a cached variable (and its scope once empty) or quest.
    void forget_variable(std::uint32_t scope, std::string_view name);
    void forget_quest(std::uint32_t quest);

    static StoredValue read_current(const ValueKey& key, const VariableStore& variables, const game::World& world);
};

// ---- the pump state

struct EffectEntry {
    std::optional<std::uint64_t> end;
    std::optional<std::uint64_t> stop;
    std::string name;
    std::uint64_t start = 0;
    std::uint32_t effect = 0;
    friend bool operator==(const EffectEntry&, const EffectEntry&) = default;
};

struct CutsceneText {
    std::string text;
    std::string second;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint16_t speaker_found = 0;
    std::uint16_t speaker = 0;
    std::uint32_t npc = 0;
    std::uint32_t extra = 0;
    friend bool operator==(const CutsceneText&, const CutsceneText&) = default;
};

struct CutsceneEvent {
    enum class Kind : std::uint8_t { Start, Stop, CameraScript, Text };
    Kind kind = Kind::Start;
    std::uint64_t tick = 0;
    std::string script;  // CameraScript
    CutsceneText text;   // Text
};

struct DueAction {
    std::uint64_t due = 0;
    std::uint64_t node = 0;
    std::uint32_t npc = 0;
    friend bool operator==(const DueAction&, const DueAction&) = default;
};

struct OwnerRestore {
    std::uint64_t due = 0;
    std::uint32_t npc = 0;
};

// One transition a machine took.
struct TakenTransition {
    std::string transition;
    std::string target;
    std::uint64_t tick = 0;
    std::uint32_t npc = 0;
    friend bool operator==(const TakenTransition&, const TakenTransition&) = default;
};

struct FigureEvent {
    enum Kind : std::uint8_t { DialogSet = 0, DialogCleared = 1, Vanished = 2, Spawned = 3, WalkOrdered = 4 };
    std::uint64_t tick = 0;
    std::uint16_t figure = 0;
    std::uint8_t kind = 0;
    friend bool operator==(const FigureEvent&, const FigureEvent&) = default;
};

struct TalkRequest {
    std::optional<NodeMessage> talk;  // none: the end of a dialog
    std::uint64_t tick = 0;
    std::uint32_t npc = 0;
};

struct Refusal {
    std::uint32_t npc = 0;
    std::string message;
    friend bool operator==(const Refusal&, const Refusal&) = default;
};

struct InterferenceText {
    std::string text;
    std::string second;
    std::uint64_t tick = 0;
    std::uint32_t number = 0;
    std::uint32_t second_number = 0;
    bool flag = false;
};

// What the actions hand to the game side.
struct ScriptOutput {
    enum class Kind : std::uint8_t {
        InfoText,
        Log,
        MinimapAlert,
        UiSound,
        EndGame,
        Reveal,
        BindPoint,
        AiChangeGoal,
        AttackWave,
        AnimType,
    };
    Kind kind = Kind::Log;
    std::string text;
    std::string second;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::uint32_t c = 0;
    bool flag = false;
    friend bool operator==(const ScriptOutput&, const ScriptOutput&) = default;
};

struct AppearedNpc {
    std::uint32_t npc = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    friend bool operator==(const AppearedNpc&, const AppearedNpc&) = default;
};

struct AnnouncedDeath {
    std::uint16_t figure = 0;
    std::uint32_t npc = 0;
};

// Where an NPC's figure was first seen, and what it was last seen as.
struct NpcHome {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t unit = 0;
    std::uint16_t party = 0;
    std::uint8_t clan = 0;
    std::uint8_t race = 0;
    friend bool operator==(const NpcHome&, const NpcHome&) = default;
};

// What the interface tells the conditions that ask about it (filled by the play side).
struct InterfaceFacts {
    std::uint8_t iso_view = 0;
    std::uint8_t info_text = 0;
    std::uint32_t open_inventory_page = 8;  // 8: none open
    std::vector<std::uint32_t> selected_figures;
    std::vector<std::uint32_t> memorized_spells;
    std::vector<std::uint32_t> melee_abilities;
    std::vector<std::uint32_t> creo_ids;
    std::uint8_t building_selected = 0;
    std::uint32_t building_type = 0;
    std::uint8_t monument_selected = 0;
    std::uint16_t monument_x = 0;
    std::uint16_t monument_y = 0;
};

// The transitions taken, newest last: a bounded ring; older records are dropped and counted.
class TakenRing {
  public:
    static constexpr std::size_t kCapacity = 4096;
    void push(TakenTransition record);
    const std::deque<TakenTransition>& entries() const { return entries_; }
    std::uint64_t dropped() const { return dropped_; }

  private:
    std::deque<TakenTransition> entries_;
    std::uint64_t dropped_ = 0;
};

struct PumpState {
    static constexpr std::uint64_t kSpawnPickSeed = 0x9E3779B97F4A7C15ULL;

    std::optional<std::uint64_t> first_tick;
    std::optional<std::uint64_t> cutscene_since;
    std::vector<std::uint32_t> cutscene_actors;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> cutscene_actor_figures;
    std::vector<CutsceneEvent> cutscene_events;
    std::optional<std::pair<std::string, std::uint64_t>> camera_script;
    std::optional<CutsceneText> cutscene_text;
    std::map<std::uint16_t, std::vector<EffectEntry>> effects_by_figure;
    std::map<std::uint32_t, std::vector<EffectEntry>> effects_by_npc;
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::vector<EffectEntry>> effects_by_cell;
    std::optional<std::pair<std::uint16_t, std::uint64_t>> speaking;
    std::optional<std::set<std::uint16_t>> dead_figures;
    std::optional<std::set<std::uint16_t>> living_figures;
    std::vector<DueAction> due;
    std::vector<OwnerRestore> owner_restores;
    TakenRing transitions_taken;
    std::vector<FigureEvent> figure_events;
    std::vector<TalkRequest> talk_queue;
    ValueStore value_store;
    std::vector<Refusal> refusals;
    std::vector<InterferenceText> interference_texts;
    std::vector<std::uint32_t> dead_npcs;
    std::vector<AppearedNpc> appeared_npcs;
    std::vector<AnnouncedDeath> announced_deaths;
    InterfaceFacts interface_facts;
    std::vector<ScriptOutput> outputs;
    std::uint64_t spawn_pick = kSpawnPickSeed;
    std::uint64_t now = 0;
    std::map<std::uint32_t, std::string> effect_names;
    std::map<std::uint16_t, std::uint16_t> tracked_figures;
    std::map<std::uint32_t, game::FigureRecord> vanished_figures;
    std::map<std::uint32_t, NpcHome> npc_homes;
    QuestTree quest_book;
    std::uint64_t xp_total = 0;
    std::uint32_t spawn_scatter = 0;
    std::uint8_t recheck_after_load = 0;

    // Whether the figure carries a live entry of that name (no stop, end not yet reached).
    bool has_live_entry(std::uint16_t figure, std::string_view name, std::uint64_t tick) const;
    // Drops the entries that are over and the keys left without entries.
    void prune_effects(std::uint64_t tick);
    // Carries out one action node that the pump does not carry out itself.
    void apply_action(const ScriptNode& node, std::uint32_t npc, VariableStore& variables, CallCensus& census,
                      game::World& world, std::uint64_t tick);
};

// Removes the entries whose end has come or whose stop is 30 or more ticks old.
void expire_entries(std::vector<EffectEntry>& entries, std::uint64_t tick);

// ---- the condition context

// The NPC id -> figure index of one pump call (the lowest figure id wins), built on first use,
// and the player's hero looked up once.
class NpcIndex {
  public:
    std::optional<std::uint16_t> figure_of(const game::World& world, std::uint32_t npc);
    std::optional<std::uint16_t> hero(const game::World& world);

  private:
    bool built_ = false;
    std::map<std::uint32_t, std::uint16_t> map_;
    std::uint8_t hero_state_ = 2;  // 2 not looked up, 1 found, 0 none
    std::uint16_t hero_ = 0;
};

// Counts an item the player holds: (item, place 0 equipped / 1 stored / 2 everything).
using ItemQuery = std::function<std::uint32_t(const game::World&, std::uint16_t, std::uint8_t)>;

struct ConditionContext {
    game::World* world = nullptr;
    const VariableStore* variables = nullptr;
    const ItemQuery* items = nullptr;
    const InterfaceFacts* facts = nullptr;
    std::uint64_t tick = 0;
    std::uint64_t text_end = 0;
    NpcIndex index;
};

namespace conditions {

// The test of one leaf against the world: 0 false, 1 true, 2 no test for the class.
std::uint8_t test_leaf(const ScriptNode& node, ConditionContext& context);
// The truth of the condition tree at the index.
bool evaluate(std::vector<ScriptNode>& nodes, std::uint64_t index, ConditionContext& context, bool fresh,
              CallCensus& census, ValueStore& store);
// Whether the tree holds a remote leaf evaluated in that tick (its value arrives next tick).
bool awaits_answer(const std::vector<ScriptNode>& nodes, std::uint64_t index, std::uint64_t tick);
// The pre-pass of one tree: leaves whose interval ran out are tested again, store-backed ones
// schedule their value for the next tick.
void prepare(std::vector<ScriptNode>& nodes, std::uint64_t index, ValueStore& store, ConditionContext& context,
             CallCensus& census);
void reset_timers(std::vector<ScriptNode>& nodes, std::uint64_t index);
void clear_fired(std::vector<ScriptNode>& nodes, std::uint64_t index);
void clear_state_fired(ScriptGraph& graph, std::uint64_t state);
std::optional<std::pair<std::uint8_t, std::uint32_t>> event_kind(const ScriptNode& node);

// The cell distances of the conditions.
std::uint32_t octile_distance(game::Cell a, game::Cell b);

}  // namespace conditions

// Marks the waiting event conditions of the machine's current state that match the figure id,
// kind (and, for kind 1, answer number); whether any matched.
bool deliver_event(ScriptRuntime& runtime, std::uint64_t machine, std::uint32_t figure, std::uint32_t kind,
                   std::int32_t answer, std::uint64_t tick);

namespace cutscene {
// The speakers of the cutscene that the action node starts.
std::vector<std::uint32_t> find_actors(const ScriptGraph& graph, std::uint64_t node);
}  // namespace cutscene

namespace pump {

// Speech length in ticks of a speech name; gendered for the player's hero.
using SpeechLength = std::function<std::uint64_t(std::string_view, bool)>;

// One pump pass over the runtime's machines after the world's step. The world's tick is the
// pump's tick.
void tick(PumpState& state, ScriptRuntime& runtime, game::World& world, const ItemQuery& items,
          const SpeechLength& speech);

// The world's step followed by the pump with the world in the current-world slot: how the
// game's tick runs the script side.
template <class Step>
void step_and_pump(game::World& world, Step&& step, PumpState& state, ScriptRuntime& runtime, const ItemQuery& items,
                   const SpeechLength& speech);

// The two census lines of the pump profile (without line ends): the condition classes whose
// nodes lack an interval or carry another than the class default, and the machines whose
// current state carries the most conditions (at most 8).
std::pair<std::string, std::string> census_lines(const ScriptGraph& graph);

// The unit a scripted spawn of the NPC makes: the first CGdsFigureSpawn node whose first
// argument names the NPC decides: the first entry of its number list when that is a unit id
// (1..65535), else the unit last seen for the NPC (`npc_homes`); none for unit 0 or no node.
struct SpawnPair {
    std::uint32_t npc = 0;
    std::uint16_t unit = 0;
    friend bool operator==(const SpawnPair&, const SpawnPair&) = default;
};
std::optional<SpawnPair> spawn_unit_of(const std::vector<ScriptNode>& nodes,
                                       const std::map<std::uint32_t, NpcHome>& homes, std::uint32_t npc);
// The spawn pairs of the NPC ids (0 and those without a unit left out).
std::vector<SpawnPair> spawn_pairs(const std::vector<std::uint32_t>& npcs, const std::vector<ScriptNode>& nodes,
                                   const std::map<std::uint32_t, NpcHome>& homes);
// Every unit id (1..65535, truncated) of the number lists of the CGdsFigureSpawn nodes, in node
// and list order.
std::vector<std::uint16_t> spawnable_unit_ids(const std::vector<ScriptNode>& nodes);
// The equipment slots (ascending) of the figure that hold the item.
std::vector<std::uint8_t> equipment_slots_holding(const game::FigureRecord& figure, std::uint16_t item);

// The figure of an NPC number: 0 (or not a number) is the player's hero, any other the lowest
// figure id carrying it.
std::optional<std::uint16_t> figure_of(const game::World& world, double number);

}  // namespace pump
}  // namespace ks::scriptapi

#include "ks/game/world/world_step.hpp"

namespace ks::scriptapi::pump {

template <class Step>
void step_and_pump(game::World& world, Step&& step, PumpState& state, ScriptRuntime& runtime, const ItemQuery& items,
                   const SpeechLength& speech) {
    step(world);
    struct Slot {
        explicit Slot(game::World& w) { game::world::set_current_slot(w); }
        ~Slot() { game::world::clear_current_slot(); }
    } slot(world);
    tick(state, runtime, world, items, speech);
}

}  // namespace ks::scriptapi::pump
