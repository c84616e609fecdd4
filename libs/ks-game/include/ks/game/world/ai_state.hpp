// AiState: the clan AI block of the world, the state behind the "ai" section of its digest.
//
// Creatures and troops that belong to no player are organised in AI clans (numbers 1..27 set
// up by the map's scripts, 0 for unowned creatures). Each clan has a goal, the state of that
// goal and groups of member figures, each group busy with one activity. The world also keeps
// the AI script's parameter tables (`AiScript`), which figures belong to which clan, the clans
// that have no record yet, the figures' sight lists and the computer seats.
//
// These are plain records; the clan goal engine changes them inside phase 0 of the step and
// the script bridge and the save loader between steps. Their text forms (type name, fields in
// declaration order) feed the digest, so names and field orders are part of what peers compare.
// Tagged unions are std::variant over small structs named after their variants.
//
// Owned by the world; used on the world's thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ks/game/data/game_tables.hpp"
#include "ks/game/grid/grid.hpp"
#include "ks/game/world/ai_goal_params.hpp"
#include "ks/game/world/digest.hpp"
#include "ks/game/world/text_form.hpp"

namespace ks::game {

// Text forms of the AI script's tables and of the defensive camp records (declared with their
// readers), so that they print inside the records below like any other world record.
namespace ai_text {

struct LookoutPostText {
    const LookoutPost& p;
    static constexpr std::string_view kTextName = "LookoutPost";
    template <class V>
    void fields(V& v) const {
        v("cell", p.cell);
        v("group_size", p.group_size);
        v("unit", p.unit);
        v("spread", p.spread);
        v("fight", p.fight);
    }
};

struct DefensiveText {
    const Defensive& d;
    static constexpr std::string_view kTextName = "Defensive";
    template <class V>
    void fields(V& v) const {
        v("configured", d.configured);
        v("min_crew", d.min_crew);
        v("alarmed_wait", d.alarmed_wait);
        v("update_wait", d.update_wait);
        v("first_attack_wait", d.first_attack_wait);
        v("attack_size", d.attack_size);
        v("attack_frequency", d.attack_frequency);
        v("range", d.range);
        v("posts", d.posts);
        v("saved_byte", d.saved_byte);
        v("last_staffing", d.last_staffing);
        v("ready_since", d.ready_since);
        v("last_attack", d.last_attack);
        v("alarm_at", d.alarm_at);
    }
};

// A number in its shortest round-trip form, a text quoted, a table as {"key": value}.
template <class It>
It write_value(It out, const AiValue& value) {
    if (const double* n = value.as_number()) return text::write(out, *n);
    if (const std::string* t = value.as_text()) return text::write(out, *t);
    if (const AiTable* table = value.as_table()) return text::write(out, table->entries());
    return text::put(out, "None");
}

}  // namespace ai_text
}  // namespace ks::game

template <>
struct fmt::formatter<ks::game::AiValue> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    template <class Ctx>
    auto format(const ks::game::AiValue& v, Ctx& ctx) const {
        return ks::game::ai_text::write_value(ctx.out(), v);
    }
};

template <>
struct fmt::formatter<ks::game::AiTable> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    template <class Ctx>
    auto format(const ks::game::AiTable& t, Ctx& ctx) const {
        return ks::game::text::write(ctx.out(), t.entries());
    }
};

template <>
struct fmt::formatter<ks::game::LookoutPost> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    template <class Ctx>
    auto format(const ks::game::LookoutPost& p, Ctx& ctx) const {
        return ks::game::text::write(ctx.out(), ks::game::ai_text::LookoutPostText{p});
    }
};

template <>
struct fmt::formatter<ks::game::Defensive> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    template <class Ctx>
    auto format(const ks::game::Defensive& d, Ctx& ctx) const {
        return ks::game::text::write(ctx.out(), ks::game::ai_text::DefensiveText{d});
    }
};

namespace ks::game {

// The AI script state: one table per clan and the two free tables.
struct AiScript {
    std::map<std::uint8_t, AiTable> clans;
    std::int32_t random = 0;
    std::int32_t random_seed = 0;
    std::optional<AiTable> free_agressive;
    std::optional<AiTable> free_defensive;
    KS_RECORD(AiScript, clans, random, random_seed, free_agressive, free_defensive)
};

// An order queued for a clan whose goal is Script.
struct ClanAttackRequest {
    std::uint16_t number = 0;  // members of the order's group
    Cell target;
    bool run = false;
    KS_RECORD(ClanAttackRequest, number, target, run)
    friend bool operator==(const ClanAttackRequest&, const ClanAttackRequest&) = default;
};

// The orders of a Script goal; `pending` is set when a new request was queued.
struct ScriptGoal {
    std::vector<ClanAttackRequest> queue;
    bool pending = false;
    static constexpr std::string_view kTextName = "Script";
    template <class V>
    void fields(V& v) const {
        v("queue", queue);
        v("pending", pending);
    }
    friend bool operator==(const ScriptGoal&, const ScriptGoal&) = default;
};

// The state of an aggressive camp (goals Agressive and AgressiveMp).
struct Agressive {
    bool configured = false;
    std::uint32_t min_crew = 0;
    std::uint32_t max_crew = 0;
    std::uint32_t standby_crew = 0;
    std::uint32_t scout_size = 0;
    std::uint32_t max_scouts = 0;
    std::uint32_t alarmed_wait = 0;
    std::uint32_t attack_wait = 0;
    std::uint32_t attack_frequency = 0;
    std::uint32_t attack_size = 0;
    Area area;
    std::array<Area, 4> quadrants{};
    std::vector<Area> no_scout;
    std::int32_t random = 0;
    std::uint16_t seed = 0;
    std::array<bool, 4> done{};
    std::uint64_t scouts_since = 0;
    std::uint64_t last_wave = 0;
    bool ready = false;
    std::uint8_t saved_byte = 0;
    std::uint32_t saved_word = 0;
    static constexpr std::string_view kTextName = "Agressive";
    template <class V>
    void fields(V& v) const {
        v("configured", configured);
        v("min_crew", min_crew);
        v("max_crew", max_crew);
        v("standby_crew", standby_crew);
        v("scout_size", scout_size);
        v("max_scouts", max_scouts);
        v("alarmed_wait", alarmed_wait);
        v("attack_wait", attack_wait);
        v("attack_frequency", attack_frequency);
        v("attack_size", attack_size);
        v("area", area);
        v("quadrants", quadrants);
        v("no_scout", no_scout);
        v("random", random);
        v("seed", seed);
        v("done", done);
        v("scouts_since", scouts_since);
        v("last_wave", last_wave);
        v("ready", ready);
        v("saved_byte", saved_byte);
        v("saved_word", saved_word);
    }
    friend bool operator==(const Agressive&, const Agressive&) = default;
};

namespace ai_goal {

// No goal state (Default, Idle, None, and goals whose parameters were not found).
struct Plain {
    static constexpr std::string_view kTextName = "Plain";
    template <class V>
    void fields(V&) const {}
    friend bool operator==(const Plain&, const Plain&) = default;
};

// The area a Nomadic clan strolls in.
struct Nomadic {
    Area range;
    KS_RECORD(Nomadic, range)
    friend bool operator==(const Nomadic&, const Nomadic&) = default;
};

}  // namespace ai_goal

// The state of a clan's goal; tags 0 Plain, 1 Nomadic, 2 Agressive, 3 Defensive, 4 Script.
using GoalState = std::variant<ai_goal::Plain, ai_goal::Nomadic, Agressive, Defensive, ScriptGoal>;

// What a clan does as a whole. Scripts number their goals 0..9 with 2 (stroll along) unused;
// `clan_goal_from_script` maps them.
enum class ClanGoal : std::uint8_t {
    Default = 0,
    Idle = 1,
    Nomadic = 2,
    Agressive = 3,
    Defensive = 4,
    Script = 5,
    AgressiveMp = 6,
    DefensiveMp = 7,
    None = 8,
};

// The goal of a script goal number 0..9; none for 2 and for numbers outside the range.
std::optional<ClanGoal> clan_goal_from_script(std::uint32_t number);

// A goal's name as its text form prints it.
std::string_view clan_goal_name(ClanGoal goal);

// Prints a ClanGoal by its name inside a record's text form.
struct ClanGoalText {
    ClanGoal goal;
    template <class It>
    It write_text(It out) const {
        return text::put(out, clan_goal_name(goal));
    }
};

struct ScoutState {
    std::array<std::uint8_t, 256> visits{};  // 16 x 16 blocks of 32 cells; 255 closed or used
    Area area;
    std::uint64_t alarm_tick = 0;
    std::uint32_t wait = 0;
    std::uint32_t rng = 0;
    std::uint8_t quadrant = 0;
    std::uint8_t phase = 0;  // 0 scouting, 1 holding
    bool returning = false;
    bool world_rng = false;
    KS_RECORD(ScoutState, visits, area, alarm_tick, wait, rng, quadrant, phase, returning, world_rng)
    friend bool operator==(const ScoutState&, const ScoutState&) = default;
};

struct LookoutState {
    std::uint64_t alarm_tick = 0;
    Cell post;
    std::uint32_t lookout_word = 0;  // kept for the save
    std::uint32_t wait = 0;
    Cell sighted;
    std::uint32_t fight = 0;
    std::uint8_t post_index = 0;
    std::uint8_t spread = 0;
    std::uint8_t phase = 0;  // 0 watching, 1 holding
    bool restaffed = false;
    bool returning = false;
    static constexpr std::string_view kTextName = "LookoutState";
    template <class V>
    void fields(V& v) const {
        v("alarm_tick", alarm_tick);
        v("post", post);
        v("lookout_word", lookout_word);
        v("wait", wait);
        v("sighted", sighted);
        v("fight", fight);
        v("post_index", post_index);
        v("spread", spread);
        v("phase", phase);
        v("restaffed", restaffed);
        v("returning", returning);
    }
    friend bool operator==(const LookoutState&, const LookoutState&) = default;
};

namespace ai_activity {

struct NoActivity {
    static constexpr std::string_view kTextName = "None";
    template <class V>
    void fields(V&) const {}
    friend bool operator==(const NoActivity&, const NoActivity&) = default;
};

struct Idle {
    std::uint8_t counter = 0;
    KS_RECORD(Idle, counter)
    friend bool operator==(const Idle&, const Idle&) = default;
};

struct Stroll {
    Cell target;
    std::pair<std::int32_t, std::int32_t> momentum{};  // the last step's start minus its target
    KS_RECORD(Stroll, target, momentum)
    friend bool operator==(const Stroll&, const Stroll&) = default;
};

struct Attack {
    std::uint8_t enemy = 0;
    Cell target;  // (0, 0) none
    Area area;
    // Kept with the activity for the save and written back unchanged.
    std::uint16_t word_a = 0;
    std::uint8_t byte = 0;
    std::uint32_t word_b = 0;
    KS_RECORD(Attack, enemy, target, area, word_a, byte, word_b)
    friend bool operator==(const Attack&, const Attack&) = default;
};

struct Scout {
    ScoutState state;
    KS_RECORD(Scout, state)
    friend bool operator==(const Scout&, const Scout&) = default;
};

struct Goto {
    Cell target;
    KS_RECORD(Goto, target)
    friend bool operator==(const Goto&, const Goto&) = default;
};

struct Lookout {
    LookoutState state;
    KS_RECORD(Lookout, state)
    friend bool operator==(const Lookout&, const Lookout&) = default;
};

}  // namespace ai_activity

// What a group does; tags 0 None, 1 Idle, 2 Stroll, 3 Attack, 4 Scout, 5 Goto, 6 Lookout.
using GroupActivity =
    std::variant<ai_activity::NoActivity, ai_activity::Idle, ai_activity::Stroll, ai_activity::Attack,
                 ai_activity::Scout, ai_activity::Goto, ai_activity::Lookout>;

// The activity code a group's activity writes into its members (the engine never writes 5).
std::uint8_t activity_code(const GroupActivity& activity);

struct ClanGroup {
    std::set<std::uint16_t> members;
    GroupActivity activity;
    Cell leader_cell;
    std::uint16_t leader = 0;
    std::uint16_t leader_speed = 0;
    std::uint16_t formation = 0;
    std::uint8_t kind = 0;  // 0 main pool, 2 script order, 5 scout, 7 idle or stroll, 8 attack, 9 lookout
    std::uint8_t limit = 0;
    std::uint8_t status = 4;
    std::uint8_t result = 0;
    bool alarmed = false;
    static constexpr std::string_view kTextName = "ClanGroup";
    template <class V>
    void fields(V& v) const {
        v("members", members);
        v("activity", activity);
        v("leader_cell", leader_cell);
        v("leader", leader);
        v("leader_speed", leader_speed);
        v("formation", formation);
        v("kind", kind);
        v("limit", limit);
        v("status", status);
        v("result", result);
        v("alarmed", alarmed);
    }
    friend bool operator==(const ClanGroup&, const ClanGroup&) = default;
};

// One clan's record: its goal, the goal's state and its groups.
struct ClanAi {
    GoalState goal_state;
    std::map<std::uint8_t, ClanGroup> groups;
    bool configured = false;
    ClanGoal goal = ClanGoal::Default;
    std::uint8_t main_group = 0;
    std::uint8_t group_size = 0;
    std::uint8_t join_count = 0;
    std::set<std::uint16_t> members;
    Cell home;
    std::uint8_t range = 10;
    std::uint8_t spare = 0;
    std::uint8_t race = 255;
    std::uint8_t enemy = 0;

    // Stores a new empty group under the smallest free key of 0..254 other than the main
    // group's (255 when all are taken, replacing what was there) and answers the key.
    std::uint8_t new_group(GroupActivity activity, std::uint8_t kind, std::uint8_t limit);
    static constexpr std::string_view kTextName = "ClanAi";
    template <class V>
    void fields(V& v) const {
        v("goal_state", goal_state);
        v("groups", groups);
        v("configured", configured);
        v("goal", ClanGoalText{goal});
        v("main_group", main_group);
        v("group_size", group_size);
        v("join_count", join_count);
        v("members", members);
        v("home", home);
        v("range", range);
        v("spare", spare);
        v("race", race);
        v("enemy", enemy);
    }
    friend bool operator==(const ClanAi&, const ClanAi&) = default;
};

// The head of a clan's record as the goal builder makes it (`World::build_clan_goal`): the
// goal's state, the groups with the first group, the configured flag, the goal, the home group,
// the clan's group size limit and the join count.
struct ClanHead {
    GoalState goal_state;
    std::map<std::uint8_t, ClanGroup> groups;
    bool configured = false;
    ClanGoal goal = ClanGoal::Default;
    std::uint8_t main_group = 0;
    std::uint8_t group_size = 5;
    std::uint8_t join_count = 0;

    // Replaces the clan's head fields (dropping its old goal state and groups) by this head.
    void apply_to(ClanAi& clan) &&;
    friend bool operator==(const ClanHead&, const ClanHead&) = default;
};

// The AI section's three per-figure id lists: what each figure sees (`seen`) and two further
// lists kept by the sight update (`second`, read by the play scene, and `third`). A figure has
// an entry in a map only while its list there is not empty.
struct SightLists {
    std::map<std::uint16_t, std::vector<std::uint16_t>> seen;
    std::map<std::uint16_t, std::vector<std::uint16_t>> second;
    std::map<std::uint16_t, std::vector<std::uint16_t>> third;

    // A non-empty list replaces the figure's list; an empty one removes its entry.
    void set_seen(std::uint16_t figure, std::vector<std::uint16_t> ids) {
        insert_list(seen, figure, std::move(ids));
    }
    void set_second(std::uint16_t figure, std::vector<std::uint16_t> ids) {
        insert_list(second, figure, std::move(ids));
    }
    void set_third(std::uint16_t figure, std::vector<std::uint16_t> ids) {
        insert_list(third, figure, std::move(ids));
    }
    // Removes the figure's entry from all three maps.
    void forget(std::uint16_t figure) {
        seen.erase(figure);
        second.erase(figure);
        third.erase(figure);
    }
    // The figure's `second` list; empty when it has none.
    std::vector<std::uint16_t> second_of(std::uint16_t figure) const { return list_of(second, figure); }
    friend bool operator==(const SightLists&, const SightLists&) = default;
};

// A computer player's seat.
struct ComputerSeat {
    Cell home;
    std::uint8_t race = 0;
    std::uint8_t difficulty = 0;
    friend bool operator==(const ComputerSeat&, const ComputerSeat&) = default;
};

// The computer seats by owner and the economy session flag.
struct ComputerSeats {
    bool session = false;
    std::map<std::uint16_t, ComputerSeat> seats;
    friend bool operator==(const ComputerSeats&, const ComputerSeats&) = default;
};

struct AiState {
    AiScript script;
    std::map<std::uint8_t, ClanAi> clans;
    std::map<std::uint16_t, std::uint8_t> figure_clans;  // the clan whose members list the figure
    std::map<std::uint8_t, std::uint8_t> pending_clans;  // clans without a record yet -> race
    std::set<std::uint16_t> settled;                     // figures at the last membership rebuild
    SightLists sight_lists;
    // The world's sight switch: while set, sight marks who sees whom (seen-by masks, alarm and
    // contact marks). Set when the game tables are attached to the world.
    std::uint8_t sight_enabled = 0;
    ComputerSeats seats;
    std::optional<std::array<std::uint8_t, 3>> pending_request;  // dropped after every periodic pass
    std::uint8_t enabled = 0;                                    // the goal engine runs only while it is 1
    bool drop_clan_zero = false;  // next tick: drop pending clans whose race is 0
    bool rebuild = false;         // next tick: rebuild clan membership from the figures
    // The world's hold (`World::set_hold`): a network free game waits while it is set; the
    // figures waiting for it are listed in `hold_pending`.
    bool hold = false;
    std::vector<std::uint16_t> hold_pending;
};

namespace digest {

// The three sight list maps, each as a length and its entries (key, then the list).
void ai_maps_feed(DigestHasher& h, const SightLists& lists);
// The session flag as one word, then the seat map.
void ai_counts_feed(DigestHasher& h, const ComputerSeats& seats);
// A clan record's own finished 64-bit value, from a fixed start that depends on its goal state.
std::uint64_t ai_record_hash(const ClanAi& clan);
// The whole AI section, in tagged parts 0x5a01..0x5a08.
void ai_state_feed(DigestHasher& h, const AiState& ai);

}  // namespace digest
}  // namespace ks::game
