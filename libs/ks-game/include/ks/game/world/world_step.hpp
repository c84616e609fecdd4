// The world step's per-thread phase hook and the phase codes it announces.
//
// `World::step` announces its phases by code to an optional per-thread hook, (code, true)
// before a phase body and (code, false) after it, with the same hook it read at the start of
// the phase. Only a profiler installs one; without a hook the step behaves identically.
// Codes: 0 "creatures", 1 "ai_players", 2 "formations", 3 "sight", 4 "figures", 5 "battle",
// 6 "path", 7 "spells", 8 "regen", 9 "projectiles", 10 "rest". The step announces 0, 2, 3, 4,
// 7, 8, 9 and 10; the per-figure step announces 5 and 6; 1 is never announced by the simulation.
//
// Per-thread: a hook installed on one thread sees only the steps run on that thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace ks::game {
class World;
}

namespace ks::game::world {

using StepHook = std::function<void(std::uint8_t code, bool begin)>;

inline constexpr std::array<std::string_view, 11> kPhaseNames = {
    "creatures", "ai_players", "formations", "sight",       "figures", "battle",
    "path",      "spells",     "regen",      "projectiles", "rest"};

// Daylight 0..256 at a tick: a day lasts 14400 ticks; full day until tick 7320 of a world,
// dusk to 8467, night to 11932, dawn to 13079, then day again.
std::uint32_t daylight(std::uint64_t tick);

// This thread's hook slot (empty when none is installed).
StepHook& step_hook();
// Replaces this thread's hook; an empty one removes it. A phase already begun keeps the hook it
// read at its start for its end call.
void set_step_hook(StepHook hook);

// The script side's bracket of the current-world slot (`World::current`): the per-tick script
// pump and a single framework call store the world before their work and clear it afterwards.
void set_current_slot(World& world);
void clear_current_slot();

// Hands a scratch byte grid back to this thread's pool: the touched indices that lie inside the
// grid are set back to 0 (others are ignored), the grid moves into the pool (replacing and
// freeing any grid pooled before) and the touched list is emptied. Whoever takes the pooled grid
// may rely on it being all zero.
void give_back_grid(std::vector<std::uint8_t>& grid, std::vector<std::uint32_t>& touched);
// Takes this thread's pooled grid (all zero); empty when none is pooled.
std::vector<std::uint8_t> take_pooled_grid();

// Announces a phase around `body` with the hook read now; the end call is made even when the
// body throws. Used by the step and by the per-figure step for codes 5 and 6.
template <class F>
void announce(std::uint8_t code, F&& body) {
    StepHook hook = step_hook();
    if (!hook) {
        body();
        return;
    }
    struct End {
        StepHook& h;
        std::uint8_t c;
        ~End() { h(c, false); }
    };
    hook(code, true);
    End end{hook, code};
    body();
}

}  // namespace ks::game::world
