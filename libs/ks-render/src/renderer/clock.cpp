// The renderer's simulation clock: the tick-by-tick catch-up, the wet-step accumulator, and the
// small rules of the time of day (bake test, held sun, day value, weather blend).
#include "ks/render/renderer/clock.hpp"

#include <algorithm>
#include <cmath>

#include "ks/game/world/tuning.hpp"
#include "ks/game/world/tuning_entries.hpp"

namespace ks::render {

namespace tn = game::tuning;

void step_to_tick(ClockState& s, std::uint64_t tick, const ClockSteps& steps) {
    s.seconds = static_cast<float>(tick) * 0.1f;
    if (steps.weather) steps.weather(s.seconds);
    s.weather_last = s.seconds;
    float e = 0;
    if (s.last_wet && s.seconds > *s.last_wet) e = s.seconds - *s.last_wet;
    if (e > 120) e = 0;  // a long pause does not flood the ground
    s.last_wet = s.seconds;
    if (!steps.weather_maps) return;
    const float wet_tick = tn::value(tn::weather::wet_tick);
    if (!(wet_tick > 0)) return;
    if (e > 0) s.wet_time = std::min(s.wet_time + e, 4 * wet_tick);
    bool stepped = false;
    while (s.wet_time >= wet_tick) {
        s.wet_time -= wet_tick;
        if (steps.wet) steps.wet(wet_tick);
        stepped = true;
    }
    if (stepped) s.weather_maps_changed = true;
}

void start_clock(ClockState& s, std::uint64_t tick, const ClockSteps& steps) {
    if (!s.weather_last) step_to_tick(s, tick, steps);
}

void advance_clock(ClockState& s, std::uint64_t n, bool long_catch_up, const ClockSteps& steps) {
    if (s.weather_last && std::isfinite(*s.weather_last)) {
        const float b = *s.weather_last;
        const double nearest = std::round(static_cast<double>(b) / 0.1);
        if (nearest >= 0 && std::fabs(b - static_cast<float>(nearest) * 0.1f) < 0.001f) {
            const auto d = static_cast<std::uint64_t>(nearest);
            const std::uint64_t limit = long_catch_up ? 20000 : 1200;
            if (d + 1 < n && n - d <= limit) {
                if (steps.replay) steps.replay(true);
                for (std::uint64_t t = d + 1; t < n; ++t) step_to_tick(s, t, steps);
                if (steps.replay) steps.replay(false);
            }
        }
    }
    step_to_tick(s, n, steps);
}

bool light_map_bake_due(bool baked, float baked_angle, float angle) {
    if (!baked) return true;
    float diff = std::fmod(std::fabs(angle - baked_angle), 360.0f);
    if (diff > 180) diff = 360 - diff;
    return !(diff < 0.05f);  // NaN angles bake
}

void settle_day(DayState& s, float day, Vec3 sun) {
    if (!s.held_sun || !(length(sun - *s.held_sun) < 0.00017453292f)) s.held_sun = sun;
    if (s.last_day) {
        float moved = std::fmod(day - *s.last_day, 1.0f);
        if (moved < 0) moved += 1;
        if (!(moved < 6.9375004e-5f)) s.last_day = day;
    } else {
        s.last_day = day;
    }
    float wrapped = std::fmod(*s.last_day, 1.0f);
    if (wrapped < 0) wrapped += 1;
    if (std::isfinite(wrapped)) s.day_fraction = wrapped;
}

float weather_blend(std::uint8_t current, std::uint8_t previous, float elapsed, bool classic_blend) {
    if (current == previous) return 1;
    if (classic_blend) {
        const float span = tn::value(tn::weather::original_transition_seconds);
        return std::clamp(elapsed / span, 0.0f, 1.0f);
    }
    const float u = std::clamp(elapsed / tn::value(tn::weather::transition_seconds), 0.0f, 1.0f);
    return 3 * u * u - 2 * u * u * u;
}

LightSet scene_light_set(const SceneLight& record) {
    return {record, lighting::map_sun_at(lighting::builtin_light_keys(), record.sky_angle)};
}

LightSet blend_light_sets(const LightSet& a, const LightSet& b, float t) {
    if (!(t < 1)) return b;  // equal kinds, or a finished blend: b alone
    if (!(t > 0)) t = 0;
    auto mix = [t](float x, float y) { return x + (y - x) * t; };
    LightSet out = b;
    for (std::size_t i = 0; i < out.record.values.size(); ++i)
        out.record.values[i] = mix(a.record.values[i], b.record.values[i]);
    for (std::size_t i = 0; i < out.record.fog.size(); ++i)
        out.record.fog[i] = mix(a.record.fog[i], b.record.fog[i]);
    out.map_sun = {mix(a.map_sun.k0, b.map_sun.k0), mix(a.map_sun.k1, b.map_sun.k1),
                   mix(a.map_sun.sin_theta, b.map_sun.sin_theta), mix(a.map_sun.cos_theta, b.map_sun.cos_theta),
                   mix(a.map_sun.softness, b.map_sun.softness)};
    return out;
}

void dim_light(SceneLight& record, float c) {
    if (!(c > 0)) return;
    const float k = 0.35f * c;
    auto& v = record.values;
    for (std::size_t pair : {std::size_t{6}, std::size_t{9}}) {
        const std::size_t ambient = pair == 6 ? 3 : 12;
        for (std::size_t i = 0; i < 3; ++i) {
            const float direct = v[pair + i];
            v[ambient + i] += direct * k / 2;
            v[pair + i] = direct * (1 - k);
        }
    }
}

}  // namespace ks::render
