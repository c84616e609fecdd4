// WorldEngines: the one seam through which the world step reaches the figure, order, spell,
// AI-goal and economy engines.
//
// The step and its own phases (formations, visibility, regeneration and start protection, the
// rest phase) call these services at fixed points. Each engine overrides what it provides; the
// base class runs the sight pass of phase 3, the world's own per-figure step in phase 4 and the
// spell engine's phases (7 and 9, which are `World` operations); everything else does nothing and
// answers "nothing there" (no figures produced, no work slots, no spawn, no claim, no target), so
// a world stepped without engines advances its own phases honestly. A world always holds an
// engine object (`NoEngines` by default).
//
// The seam keeps the step's phase entries. The other entries are questions about the world or
// operations on it that the step needs before their engines exist; each is marked with the area
// that will own it, and becomes a `World` operation of that area when the area is built.
//
// Called on the world's thread, inside the step, with the world being stepped.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "ks/game/grid/grid.hpp"
#include "ks/game/grid/route.hpp"

namespace ks::game {

class World;
struct Monument;

// Plans a figure's route for the per-figure step; passed through the step unchanged. The base
// planner searches the world's grid (src/figures/route_planner.cpp): pathing mode 1 a figure route
// to the goal cell around the cells other figures hold, modes 2 and 3 a route to the nearest cell
// of the stop band (`ranged_band`) around the goal. Tests replace it to script routes.
class RoutePlanner {
  public:
    virtual ~RoutePlanner() = default;
    virtual RouteStep plan_route(const World& world, std::uint16_t figure, Cell goal);
};

// A viewer of the visibility pass: bits 0-15 x, 16-31 y, 32-47 radius, 48-63 eye height.
struct Viewer {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t radius = 0;
    std::uint16_t eye_height = 0;
    std::uint64_t packed() const {
        return std::uint64_t{x} | std::uint64_t{y} << 16 | std::uint64_t{radius} << 32 |
               std::uint64_t{eye_height} << 48;
    }
    friend bool operator==(const Viewer&, const Viewer&) = default;
};

// A cell offset of a building footprint.
struct FootprintOffset {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::uint32_t extra = 0;
};

class WorldEngines {
  public:
    virtual ~WorldEngines() = default;

    // Phase 0: the goals of the computer-controlled clans (`World::step_clan_goals`).
    virtual void step_clan_goals(World& world);
    // Phase 3: the sight of the figures due this tick.
    virtual void sight_update(World&);
    // Phase 4: one figure's step (absent, removed and hidden figures do nothing): the world's
    // per-figure step (src/figures/).
    virtual void step_figure(World& world, std::uint16_t figure, RoutePlanner& planner);
    // Questions and handlers of the per-figure step whose engines are not built yet.
    // The target a pursuing figure takes up: (figure, 0 melee / 1 ranged / 2 none)
    // (`World::choose_target`).
    virtual std::pair<std::uint16_t, std::uint8_t> choose_target(World& world, std::uint16_t figure);
    // The figures a fighting figure may take on (the spell choice's enemies in reach): the
    // candidates `World::choose_target` lists.
    virtual std::vector<std::uint16_t> target_candidates(World& world, std::uint16_t figure);
    // The fight reaction of a reactive figure (5: it retreats) (`World::fight_step`).
    virtual std::uint8_t combat_reaction(World& world, std::uint16_t figure);
    // The computer spell choice: lets the caster cast a spell at the target; true when one was
    // cast (`World::ai_cast_at`).
    virtual bool ai_cast_at(World& world, std::uint16_t caster, std::uint16_t target);
    // The economy's job step, offered every figure first; true when it handled it. Owner: economy.
    // The base runs `World::activity_end`.
    virtual bool economy_job_step(World& world, std::uint16_t figure, RoutePlanner& planner);
    // The economy's job 41; true when the job ended. Owner: economy. (The casting jobs 7, 43
    // and 103 and the talk job 110 are `World` operations.)
    virtual bool job_step(World&, std::uint16_t /*figure*/, std::uint16_t /*job*/, RoutePlanner&) {
        return false;
    }

    // Phase 7: the spell step (`World::spell_step`).
    virtual void run_spell_effects(World&);
    virtual void run_due_spell_items(World&) {}
    // Phase 8: bit 27 of the figures by the RTS cell index.
    virtual void refresh_figure_bonus_flags(World&) {}
    // Phase 9: the pending hits (`World::step_pending_hits`).
    virtual void step_projectiles(World&);
    // Phase 10: farming and regrowth.
    virtual void step_farming(World& world);  // the base runs `World::step_economy`

    // Blows and deaths (called by the figures' hit code). The damage a blow of `amount` does
    // after the target's defences and running spell effects; kind 0 a blow that is no spell; 0 no
    // damage. Owner: economy (damage application). Without it the amount is the damage.
    virtual std::uint16_t hit_damage(World&, std::uint16_t /*attacker*/, std::uint16_t /*target*/,
                                     std::uint16_t amount, std::uint8_t /*kind*/) {
        return amount;
    }
    // The armour routine after the rolls (melee or ranged mode). Owner: economy.
    virtual std::uint16_t damage_after_rolls(World&, std::uint16_t /*attacker*/, std::uint16_t /*target*/,
                                             std::uint16_t value, bool /*melee*/) {
        return value;
    }
    // The consequences of a death: credit, experience, corpse pose. Owner: economy.
    virtual void figure_died(World&, std::uint16_t /*figure*/, std::uint16_t /*attacker*/, std::uint8_t /*kind*/,
                             std::uint16_t /*damage*/) {}
    // Ends the spell effects a dead figure carries. Owner: spells.
    virtual void end_figure_spells(World&, std::uint16_t /*figure*/) {}
    // Takes a dead worker off its owner's worker records. Owner: economy.
    virtual void drop_worker_record(World&, std::uint16_t /*figure*/) {}
    // Releases a worker from its building. Owner: economy.
    virtual void release_worker(World& world, std::uint16_t figure);
    // A blow on a map object. Owner: economy (map objects).
    virtual void damage_object(World&, std::uint16_t /*object*/, std::uint16_t /*damage*/) {}
    // A hurt figure's flight decision; true when it flees (and the flight started)
    // (`World::try_retreat`).
    virtual bool try_flee(World& world, std::uint16_t figure);
    // A commanded shooter out of reach: walks up to its target and keeps to its shooting band.
    virtual void approach_target(World& world, std::uint16_t figure);
    // Target choice of figures fighting on their own: a target that no fight may take is dropped
    // from the figure's threat table; one out of reach makes the figure choose again, attack,
    // close in or go back to its post (`World::caster_fight_step`).
    virtual void drop_target(World& world, std::uint16_t figure);
    virtual void choose_new_target(World& world, std::uint16_t figure);
    // A walk task toward (x, y) with the target figure as job target. Owner: AI goals. Without it
    // a plain walk that keeps the target.
    virtual void send_figure_to(World&, std::uint16_t figure, std::uint16_t target, std::uint16_t x,
                                std::uint16_t y);

    // Buildings and units.
    // The work slots of a building. Owner: economy.
    // The base answers `World::building_slots` (src/world/building_slots.cpp).
    virtual std::optional<std::vector<Cell>> building_slots(const World&, std::uint16_t building);
    // The base answers `World::building_type_slot_count`.
    virtual std::uint8_t building_type_size(const World&, std::uint8_t kind);
    // The footprint of a building kind: a single cell (0, 0) when the kind is unknown. The base
    // answers `World::building_footprint` (bits in `extra`).
    virtual std::vector<FootprintOffset> building_footprint(const World&, std::uint8_t kind,
                                                            std::uint16_t rotation);
    // Units for the owner at the cell; at most `wanted`, fewer (or none) when ids or room run out.
    // Owner, with `settle_produced_units`: economy.
    // The base makes new workers near the cell and sends them to build the building.
    virtual std::vector<std::uint16_t> produce_units(World& world, std::uint16_t owner, Cell at,
                                                     std::uint64_t wanted);
    virtual void settle_produced_units(World& world, const std::vector<std::uint16_t>& made,
                                       std::uint16_t building);
    // The cells a monument covers (x | y << 16). Owner: economy.
    // The base answers the monument's own cell.
    virtual std::vector<std::uint32_t> monument_cells(const World& world, std::uint16_t monument);
    // Whether another figure works the cell for the object; the base answers
    // `orders::cell_worked` (orders/searches.hpp).
    virtual bool cell_claimed(const World&, Cell, std::uint16_t object, std::uint16_t excluded);
    // Cells for workers. Owner: economy (free cells and entries, Parts of the RTS economy).
    // A free cell at the building from which the figure can enter it.
    virtual std::optional<Cell> building_entry_cell(World& world, std::uint16_t figure, std::uint16_t building);
    // A free cell beside (x, y) for the figure.
    virtual std::optional<Cell> free_cell_beside(World& world, std::uint16_t figure, Cell at);
    // A free cell near (x, y) for the figure (`World::reserve_cell`: skip the centre, radius,
    // strict); the base answers `orders::reserve_free_cell`.
    virtual std::optional<Cell> reserve_cell(World&, std::uint16_t figure, Cell, std::uint16_t skip_centre,
                                             std::uint16_t radius, std::uint8_t strict);
    // The building's approach cell nearest the figure: (1 found, cell), 0 none, 2 cannot tell.
    virtual std::pair<std::uint8_t, Cell> nearest_approach_cell(const World&, std::uint16_t /*building*/,
                                                                std::uint16_t /*figure*/, bool /*any*/) {
        return {2, Cell{}};
    }
    // Work props: the hand item and second prop item of the figure's race's work item table.
    virtual void set_work_props(World& world, std::uint16_t figure, std::uint8_t hand, std::uint8_t second);
    // A unit made at the cell for the owner; its figure id, or none. Owner: economy.
    virtual std::optional<std::uint16_t> rts_spawn_unit(World&, std::uint16_t /*unit*/, Cell, std::uint16_t /*owner*/,
                                                        std::uint32_t /*flags*/) {
        return std::nullopt;
    }
    // Places a building: (reason << 8) | 1 refused, or the new id << 16. Owner: economy.
    // The base runs `World::place_building` without builders; `placement` is the rotation.
    virtual std::uint32_t rts_place_building(World& world, std::uint16_t owner, std::uint8_t kind, Cell at,
                                             std::uint32_t placement);
    // Hands a gatherer's carried good to its owner at the delivery building.
    virtual void deliver_carried_good(World&, std::uint16_t /*figure*/) {}
    // Resets the figure's cast state after it was made. Owner: figures (building occupants).
    virtual void reset_cast_band(World&, std::uint16_t /*figure*/) {}
    // Hands the figure's work at a building back to the building. Owner: economy.
    virtual void leave_building_work(World&, std::uint16_t /*figure*/) {}
    // Owner: economy (party items and loot).
    virtual void take_loot(World&, std::uint16_t /*looter*/, std::uint16_t /*corpse*/) {}
    // Places the party's avatar again; the cell when placed. Owner, with `death_penalty`: figures.
    virtual std::optional<Cell> respawn_avatar(World&, std::uint16_t /*party*/) { return std::nullopt; }
    virtual void death_penalty(World&, std::uint16_t /*party*/) {}
};

// The engine object of a world before any engine is installed.
class NoEngines final : public WorldEngines {};

}  // namespace ks::game
