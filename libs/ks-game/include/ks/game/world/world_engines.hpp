// WorldEngines: the one seam through which the world step reaches the figure, order, spell,
// AI-goal and economy engines.
//
// The step and its own phases (formations, visibility, regeneration and start protection, the
// rest phase) call these services at fixed points. Each engine overrides what it provides; the
// base class does nothing and answers "nothing there" (no figures produced, no work slots, no
// spawn, no claim), so a world stepped without engines advances its own phases honestly and its
// engine phases are empty. A world always holds an engine object (`NoEngines` by default).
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
#include <vector>

#include "ks/game/grid/grid.hpp"

namespace ks::game {

class World;
struct Monument;

// Plans a figure's route for the per-figure step; passed through the step unchanged.
class RoutePlanner {
  public:
    virtual ~RoutePlanner() = default;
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

    // Phase 0: the goals of the computer-controlled clans.
    virtual void step_clan_goals(World&) {}
    // Phase 3: the sight of the figures due this tick.
    virtual void sight_update(World&) {}
    // Phase 4: one figure's step (absent, removed and hidden figures do nothing).
    virtual void step_figure(World&, std::uint16_t /*figure*/, RoutePlanner&) {}
    // Phase 7.
    virtual void run_spell_effects(World&) {}
    virtual void run_due_spell_items(World&) {}
    // Phase 8: bit 27 of the figures by the RTS cell index.
    virtual void refresh_figure_bonus_flags(World&) {}
    // A spell hit of `amount` on the target (caster 0 = none). Owner: spells.
    virtual void apply_spell_hit(World&, std::uint16_t /*caster*/, std::uint16_t /*target*/,
                                 std::uint16_t /*amount*/, std::uint8_t /*hit_kind*/, bool /*last*/) {}
    // Phase 9.
    virtual void step_projectiles(World&) {}
    // Phase 10: farming and regrowth.
    virtual void step_farming(World&) {}

    // Buildings and units.
    // The work slots of a building. Owner: economy.
    virtual std::optional<std::vector<Cell>> building_slots(const World&, std::uint16_t /*building*/) {
        return std::nullopt;
    }
    // Owner: economy.
    virtual std::uint8_t building_type_size(const World&, std::uint8_t /*kind*/) { return 0; }
    // The footprint of a building kind: a single cell (0, 0) when the kind is unknown. Owner:
    // economy.
    virtual std::vector<FootprintOffset> building_footprint(const World&, std::uint8_t /*kind*/,
                                                            std::uint16_t /*rotation*/) {
        return {FootprintOffset{}};
    }
    // Owner: figures (the cell refresh).
    virtual void refresh_cells_in_rect(World&, Area) {}
    // Units for the owner at the cell; at most `wanted`, fewer (or none) when ids or room run out.
    // Owner, with `settle_produced_units`: economy.
    virtual std::vector<std::uint16_t> produce_units(World&, std::uint16_t /*owner*/, Cell,
                                                     std::uint64_t /*wanted*/) {
        return {};
    }
    virtual void settle_produced_units(World&, const std::vector<std::uint16_t>&,
                                       std::uint16_t /*building*/) {}
    // The cells a monument covers (x | y << 16). Owner: economy.
    virtual std::vector<std::uint32_t> monument_cells(const World&, std::uint16_t /*monument*/) { return {}; }
    // Owner: economy (free cells and their reservations).
    virtual bool cell_claimed(const World&, Cell, std::uint16_t /*object*/, std::uint16_t /*excluded*/) {
        return false;
    }
    // Owner: economy (party items and loot).
    virtual void take_loot(World&, std::uint16_t /*looter*/, std::uint16_t /*corpse*/) {}
    // Places the party's avatar again; the cell when placed. Owner, with `death_penalty`: figures.
    virtual std::optional<Cell> respawn_avatar(World&, std::uint16_t /*party*/) { return std::nullopt; }
    virtual void death_penalty(World&, std::uint16_t /*party*/) {}
};

// The engine object of a world before any engine is installed.
class NoEngines final : public WorldEngines {};

}  // namespace ks::game
