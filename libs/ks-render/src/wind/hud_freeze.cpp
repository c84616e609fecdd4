// The redraw's HUD freeze (see hud_freeze.hpp).
#include "ks/render/wind/hud_freeze.hpp"

#include "ks/render/switches/runner.hpp"

namespace ks::render::wind {

void freeze_hud_layers(FrameOutput& out, HudFreezeState& s, bool render_thread) {
    if (!render_thread || !hud_freeze()) return;
    if (out.hud) {
        auto& slot = s.slots_a[s.next_a];
        s.next_a ^= 1;
        out.hud = hud::freeze_layer_a(*out.hud, s.hint_a, slot);
    }
    if (out.menu) {
        auto& slot = s.slots_b[s.next_b];
        s.next_b ^= 1;
        out.menu = hud::freeze_layer_b(*out.menu, s.hint_b.has_value(), s.hint_b.value_or(0), slot);
    }
}

}  // namespace ks::render::wind
