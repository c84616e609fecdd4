// The renderer's simulation clock and the time-of-day bookkeeping that does not need the GPU.
//
// The clock runs in seconds of game time, tick x 0.1 of the last simulation tick it was brought
// to (10 ticks a second), so weather and wet ground follow the game and not the frame rate.
// Short gaps are replayed tick by tick (up to 1,200 ticks, 20,000 with the long catch-up);
// longer ones, or a last time off the tick grid, jump straight to the target. The weather step
// and the wet-ground step are given as `ClockSteps`; the renderer passes its own.
//
// Owned by the thread that owns the renderer; plain values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "ks/render/lighting/lighting.hpp"
#include "ks/render/math/math.hpp"
#include "ks/render/scene/scene.hpp"

namespace ks::render {

struct ClockState {
    float seconds = 0;                  // tick x 0.1 of the last tick
    std::optional<float> weather_last;  // the weather state's last stepped time
    std::optional<float> last_wet;      // the clock of the last wet step
    float wet_time = 0;                 // wet time not yet stepped, seconds
    bool weather_maps_changed = false;
};

// What one step to a tick drives: the weather state to the clock (it records the clock as its
// last stepped time), the weather maps by one wet tick (only when there are weather maps), and
// the two packet inputs saved around a catch-up (the first set to 0 while it replays).
struct ClockSteps {
    std::function<void(float clock)> weather;
    std::function<void(float dt)> wet;
    bool weather_maps = false;
    std::function<void(bool replaying)> replay;
};

// Step to tick n: clock, weather, wet time (a gap above 120 s adds none; at most four wet
// steps' worth wait).
void step_to_tick(ClockState& state, std::uint64_t tick, const ClockSteps& steps);
// Steps to n only when the weather has not been stepped yet.
void start_clock(ClockState& state, std::uint64_t tick, const ClockSteps& steps);
// Replays the ticks between the last stepped one and n (see the header comment), then steps to n.
void advance_clock(ClockState& state, std::uint64_t tick, bool long_catch_up, const ClockSteps& steps);

// Whether the terrain light map must be baked again for a sun at `angle` degrees: none is on the
// GPU, or the angle moved at least 0.05 degrees from the baked one (the difference taken modulo
// 360 and folded to 0..180, so 359.97 degrees count as 0.03).
bool light_map_bake_due(bool baked, float baked_angle, float angle);

// The day bookkeeping of `set_day_time`: the held sun direction stays while the new one lies
// within 0.00017453292 of it; the day value stays while it advanced by less than about six
// seconds of a day (6.9375004e-5).
struct DayState {
    std::optional<Vec3> held_sun;
    std::optional<float> last_day;
    float day_fraction = 0;  // 0..1
};
void settle_day(DayState& state, float day, Vec3 sun);

// The weather blend factor: 1 for equal kinds; otherwise smoothstep of the elapsed time over the
// transition time, or linear over the classic transition time with the classic blend.
float weather_blend(std::uint8_t current, std::uint8_t previous, float elapsed, bool classic_blend);

// A weather kind's light at an hour: the light record and the five light map parameters the
// terrain's light map is baked with.
struct LightSet {
    SceneLight record;
    LightMapSun map_sun;
};
// The light set of every weather kind while the scene carries one light record: the record
// itself, with the light map's sun taken from the built-in key at the record's sky angle.
LightSet scene_light_set(const SceneLight& record);
// The light set blended from a (t = 0) to b (t = 1): the light values, the fog curve and the
// light map parameters lerped; the sky kind and angle, the fog switch and the flag bytes are b's.
LightSet blend_light_sets(const LightSet& a, const LightSet& b, float t);
// The weather's dimming by an amount c above 0: k = 0.35 c of the direct sun colour (values 6..8)
// moves into the ambient colour (3..5) at half strength, the direct colour keeping 1 - k of
// itself; the same for the light map's sun (9..11) and sky (12..14) colours.
void dim_light(SceneLight& record, float c);

}  // namespace ks::render
