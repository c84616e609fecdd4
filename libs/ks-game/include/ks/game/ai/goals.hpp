// The clan goal engine: the periodic pass that adopts figures into their AI clans and carries out
// each clan's goal group by group (`World::step_clan_goals`), the group operations, the walks it
// gives figures, the group step with its activities, and the script bridge.
//
// Clan records are taken out of the world's clan table while a clan is worked on and put back at
// the end, so the operations here take the record by reference beside the world. Every walk over
// members, groups and figures goes in ascending id or key, and every random draw comes from the
// world's generator (scouts may keep their own), so lockstep peers make the same choices.
//
// Runs on the world's thread, inside the world step (phase 0) or between steps (script bridge).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ks/game/grid/grid.hpp"
#include "ks/game/world/ai_state.hpp"

namespace ks::game {

class World;
struct FigureRecord;

namespace goals {

// Step codes of the group step.
inline constexpr std::uint8_t kRunning = 5;
inline constexpr std::uint8_t kDone = 6;

// What the clan goal step hands every group step of one clan.
struct StepParams {
    std::vector<Area> no_scout;
    Cell home;
    std::uint8_t range = 10;
    std::uint8_t spare = 0;
    std::uint8_t clan = 0;
    std::uint8_t enemy = 0;
};

// A figure that takes part in the world: present, not removed, neither hidden nor dead.
bool active(const FigureRecord* f);
// Idle activities (a figure in one may be given a new walk) and fixed ones (it holds its cell).
bool idle_activity(std::uint16_t job);
bool fixed_activity(std::uint16_t job);

// ---- adoption and group operations
// Makes the figure a member of its clan, making the clan's record first when it has none.
void adopt_figure(World& world, std::uint16_t figure, std::uint8_t clan, std::uint8_t race);
// Moves the lowest main-group members into group `key` until it has `size` members.
void fill_group(World& world, ClanAi& clan, std::uint8_t key, std::uint8_t size);
// Hands the group's active members back to the main group and removes the group.
void dissolve_group(World& world, ClanAi& clan, std::uint8_t key);
// Replaces the group's activity and writes its code into every member.
void set_group_activity(World& world, ClanAi& clan, std::uint8_t key, GroupActivity activity);
// The first active member (ascending id) becomes the group's leader.
void elect_leader(World& world, ClanAi& clan, std::uint8_t key);
// Clears the figure's walk state: marks 0x08 and 0x80, its follow link and its guard post.
void drop_walk(World& world, std::uint16_t figure);
// The figure follows another (nothing for itself, an inactive followed one or an unfit follower).
void follow_figure(World& world, std::uint16_t follower, std::uint16_t followed);

// ---- walks
// Queues a walk to (x, y) as the figure's pending order (mode 0 or 2); false when refused.
bool walk_figure_to(World& world, std::uint16_t figure, std::uint16_t x, std::uint16_t y, std::uint8_t mode,
                    bool run);
// Brings the figure toward (x, y): true (and stopped) once within squared distance 26.
bool approach(World& world, std::uint16_t x, std::uint16_t y, std::uint16_t figure);
// The pending order becomes the Stop order (job 42).
void stop_figure(World& world, std::uint16_t figure);
// A free cell for the figure around (x, y) along the shared spiral of offsets, looking at the
// first (2 radius + 1)^2 of them. Strict: nobody stands there; lenient: at most a movable figure.
std::optional<Cell> free_cell_near(const World& world, std::uint16_t figure, std::uint16_t x, std::uint16_t y,
                                   bool skip_centre, std::uint16_t radius, bool strict);
// Puts the figure on the cell at once (its stored route dropped).
void place_figure(World& world, std::uint16_t figure, std::uint16_t x, std::uint16_t y);

// ---- the group step
std::uint8_t step_group(World& world, const StepParams& params, ClanAi& clan, std::uint8_t key);

// ---- goal steps (run by the clan goal step with the record taken out)
void agressive_step(World& world, std::uint8_t clan_number, ClanAi& clan);
void defensive_step(World& world, std::uint8_t clan_number, ClanAi& clan);
// The first staffing of a Defensive clan's posts.
void staff_posts_first(World& world, ClanAi& clan);

// ---- script bridge
void install_script(World& world, AiScript script);
// "CGdsAiChangeGoal": a new goal by script goal number (2 and 10 and above refused).
void set_clan_goal(World& world, std::uint8_t clan, std::uint32_t number);
// "CGdsClanAttack": queues an order for a clan whose goal state is Script.
bool queue_script_order(World& world, std::uint16_t number, std::uint8_t clan, std::uint16_t x, std::uint16_t y,
                        std::uint8_t run);

}  // namespace goals

namespace clan_ai {
// The parties of a team, ascending.
std::vector<std::uint16_t> team_parties(const World& world, std::uint8_t team);
// Whether the party owns a monument of an object type other than 769 and 777.
bool party_has_monument(const World& world, std::uint16_t party);
// The party a wave against enemy `enemy` attacks (teams only, enemy 28 and up).
std::optional<std::uint16_t> attack_party(const World& world, std::uint8_t enemy);
// Standing guard buildings of any owner within 24 cells of (x, y) on both axes.
std::uint32_t defence_near(const World& world, std::uint16_t x, std::uint16_t y);
// A fresh scout state for a quadrant.
ScoutState scout_state(std::uint8_t quadrant, const Area& area, std::uint32_t wait, std::uint16_t seed,
                       std::uint8_t clan, bool world_rng);
// Block rows and columns of an area (32-cell blocks, at most 16 each).
std::pair<std::uint8_t, std::uint8_t> block_counts(const Area& area);
// Moves main-group members into a stroll group: the first always, the others near the group's
// leader cell or of a like march speed.
void fill_stroll_group(World& world, ClanAi& clan, std::uint8_t key, std::uint8_t size);
// Gives the group's members a new formation.
void form_attack_group(World& world, ClanAi& clan, std::uint8_t key);
// Staffs a lookout post from the main group; true when a lookout group was made.
bool staff_post(World& world, ClanAi& clan, std::uint32_t wait, const LookoutPost& post, std::uint8_t index,
                bool restaffed);
// Sends a strike group of a Defensive clan at the alarm cell (or unprovoked).
void defend(World& world, std::uint8_t enemy, ClanAi& clan, Defensive& state, Cell alarm);
// The cell of an enemy figure that the figure sees.
std::optional<Cell> spot_enemy(const World& world, std::uint8_t enemy, std::uint16_t figure);
}  // namespace clan_ai

}  // namespace ks::game
