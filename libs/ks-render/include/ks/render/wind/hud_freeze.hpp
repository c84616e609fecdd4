// The redraw's HUD freeze: with a render thread, the HUD layer (A) and the menu layer (B) of a
// world frame are replaced by copies in one of two snapshot buffers per layer, alternating from
// frame to frame, so the render thread never reads a picture the program is painting. The copy
// hints come back in the frame reports. Event-loop thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "ks/render/wind/app.hpp"

namespace ks::render::wind {

struct HudFreezeState {
    std::array<std::shared_ptr<LayerPicture>, 2> slots_a, slots_b;
    std::uint8_t next_a = 0, next_b = 0;
    LayerFact hint_a, hint_b;
};

// Freezes the frame's layers when drawing through the render thread and HALVENDOR_HUD_FREEZE
// (read now) is not exactly "0"; inline drawing never freezes.
void freeze_hud_layers(FrameOutput& out, HudFreezeState& state, bool render_thread);

}  // namespace ks::render::wind
