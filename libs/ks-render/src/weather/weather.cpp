// The weather state machine. A step accumulates drift and snow cover, then (unless held or
// frozen, and once the next change is due) draws the next kind from the map's weights or the
// built-in ones and its duration. The look blends two columns of a per-kind table with a
// smoothstep (linear in the classic look). Clamps whose bounds come from tuning are written as
// min/max so crossed bounds cannot make them undefined.
#include "ks/render/weather/weather.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <numbers>

#include "ks/game/world/tuning.hpp"

namespace ks::render {
namespace {

namespace tn = game::tuning;

struct KindColumn {
    float deck, deck_height, wind_direction, wind_speed;
    std::array<float, 7> look;
    float rain, snow, look8, look9;
};
// clang-format off
constexpr KindColumn kColumns[6] = {
    {8, 143, 0.25f, 6, {1, 0, 0.6f, 0.6f, 0.6f, 1, 1}, 0, 0, 0, 0},
    {55, 150, 0.3f, 9, {1, 0, 0.6f, 0.6f, 0.6f, 1, 1}, 0, 0, 0.1f, 0},
    {75, 130, 0.3f, 9, {1, 0, 0.6f, 0.6f, 0.6f, 1, 1}, 0.75f, 0, 0.3f, 0},
    {88, 120, 0.2f, 12, {1, 0, 0.6f, 0.6f, 0.6f, 1, 1}, 1, 0, 0.45f, 0},
    {70, 125, 0.15f, 5, {0.8f, 0.65f, 0.78f, 0.79f, 0.82f, 0.85f, 0}, 0, 0.85f, 0, 0.8f},
    {60, 140, 0.2f, 3, {0.75f, 0.85f, 0.72f, 0.74f, 0.78f, 0.22f, 0}, 0, 0, 0, 0.2f},
};
// clang-format on
constexpr float kMinSeconds[6] = {480, 240, 240, 120, 360, 150};
constexpr float kMaxSeconds[6] = {900, 420, 480, 240, 600, 300};
constexpr std::uint32_t kBuiltinWeights[6] = {30, 22, 18, 10, 20, 10};

const KindColumn& column(std::uint8_t kind) {
    return kColumns[kind < 6 ? kind : 0];
}

float clamp_between(float v, float lo, float hi) {
    return std::min(std::max(v, lo), hi);
}
float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

float snow_cover_bound() {
    return std::max(tn::value(tn::weather::snow_cover_max), 0.0f);
}

}  // namespace

std::uint32_t xorshift32(std::uint32_t s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

std::uint32_t Weather::draw() {
    random_state = xorshift32(random_state);
    return random_state;
}

std::uint8_t Weather::adapt(std::uint8_t kind) const {
    if (kind == kRain || kind == kStorm) return dry() ? kOvercast : kind;
    if (kind == kSnow) {
        if (dry()) return kOvercast;
        return snow_palette >= 0.12f ? kSnow : kRain;
    }
    return kind;
}

float Weather::duration(std::uint8_t kind, std::uint32_t s) const {
    if (classic_look) return static_cast<float>((s % 100) * 1200 / 100 + 900) * 0.1f;
    const std::uint8_t k = kind < 6 ? kind : 0;
    return kMinSeconds[k] + (kMaxSeconds[k] - kMinSeconds[k]) * static_cast<float>((s >> 3) & 1023) / 1024.0f;
}

WeatherLook Weather::look(float now) const {
    const KindColumn& cur = column(current);
    WeatherLook out;
    auto finish = [&](WeatherLook& l) {
        const double turn = 2.0 * std::numbers::pi * l.wind_direction;
        l.wind_vector = {static_cast<float>(std::cos(turn)), static_cast<float>(std::sin(turn))};
        l.wind_speed_positive = std::max(l.wind_speed, 0.0f);
        l.snow_cover = std::min(snow_cover_bound(), std::max(snow_cover, 0.0f));
    };
    if (current == previous) {
        out.deck = cur.deck;
        out.deck_height = cur.deck_height;
        out.wind_direction = cur.wind_direction;
        out.wind_speed = cur.wind_speed;
        out.look = cur.look;
        out.rain = cur.rain;
        out.snow = cur.snow;
        out.look8 = cur.look8;
        out.look9 = cur.look9;
        finish(out);
        return out;
    }
    const KindColumn& prev = column(previous);
    float t;
    if (classic_look) {
        t = clamp_between((now - transition_start) / tn::value(tn::weather::original_transition_seconds), 0,
                          1);
    } else {
        const float x =
            clamp_between((now - transition_start) / tn::value(tn::weather::transition_seconds), 0, 1);
        t = x * x * (3 - 2 * x);
    }
    if (std::isnan(t)) t = 1;  // a zero blend time: the change is complete at once
    out.deck = lerp(prev.deck, cur.deck, t);
    out.deck_height = lerp(prev.deck_height, cur.deck_height, t);
    out.wind_direction = lerp(prev.wind_direction, cur.wind_direction, t);
    out.wind_speed = lerp(prev.wind_speed, cur.wind_speed, t);
    for (std::size_t i = 0; i < 7; ++i) {
        const float v = lerp(prev.look[i], cur.look[i], t);
        out.look[i] = i == 5 ? clamp_between(v, 0.05f, 1) : clamp_between(v, 0, 1);
    }
    out.rain = clamp_between(lerp(prev.rain, cur.rain, t), 0, 1);
    out.snow = clamp_between(lerp(prev.snow, cur.snow, t), 0, 1);
    out.look8 = clamp_between(lerp(prev.look8, cur.look8, t), 0, 1);
    out.look9 = clamp_between(lerp(prev.look9, cur.look9, t), 0, 1);
    finish(out);
    return out;
}

void Weather::step(float now) {
    const float dt = now - last_step;
    last_step = now;
    if (!(dt > 0) || !std::isfinite(dt) || dt > 120) return;

    const WeatherLook l = look(now);
    const double turn = 2.0 * std::numbers::pi * l.wind_direction;
    const float scale = l.wind_speed * dt / std::max(l.deck_height, 1.0f);
    cloud_drift[0] += static_cast<float>(std::cos(turn)) * scale;
    cloud_drift[1] += static_cast<float>(std::sin(turn)) * scale;

    if (current == kSnow)
        snow_cover += dt * tn::value(tn::weather::snow_accum_rate);
    else
        snow_cover -= dt * tn::value(tn::weather::snow_melt_rate);
    snow_cover = std::min(std::max(snow_cover, 0.0f), snow_cover_bound());

    if (hold_until != 0) {
        if (now < hold_until) return;
        hold_until = 0;
        if (frozen) return;
        next_change = last_step + duration(current, draw());
        if (next_change > now) return;
    } else {
        if (frozen || now < next_change) return;
    }

    ++change_count;
    const std::uint32_t s1 = draw();
    std::uint8_t chosen = kClear;
    if (!map_weights.empty()) {
        std::uint32_t p = s1 % 100;
        std::size_t category = map_weights.size();  // none
        for (std::size_t i = 0; i < map_weights.size(); ++i) {
            if (p <= map_weights[i]) {
                category = i;
                break;
            }
            p -= map_weights[i];
        }
        if (category == 0 || category == map_weights.size()) {
            chosen = kClear;
        } else if (category == 1) {
            if (classic_look) {
                chosen = kOvercast;
            } else {
                const std::uint32_t q = draw() % 100;
                if (!dry() && snow_palette >= 0.12f && q < 15)
                    chosen = kSnow;
                else if (dry() || q > 44)
                    chosen = kOvercast;
                else
                    chosen = kRain;
            }
        } else if (category == 2) {
            chosen = dry() ? kOvercast : kStorm;
        } else {
            chosen = kFog;
        }
    } else {
        const std::uint32_t s2 = draw();
        auto candidate = [&](std::uint8_t k) {
            if ((k == kRain || k == kStorm) && dry()) return false;
            if (k == kSnow && !(!dry() && snow_palette >= 0.12f)) return false;
            return true;
        };
        std::uint8_t first = kClear;
        for (std::uint8_t k = 0; k < 6; ++k)
            if (candidate(k)) {
                first = k;
                break;
            }
        std::uint32_t total = 0;
        for (std::uint8_t k = 0; k < 6; ++k)
            if (candidate(k) && k != current) total += kBuiltinWeights[k];
        chosen = first;
        if (total != 0) {
            std::uint32_t j = (std::rotl(s2, 7) + s1) % total;
            for (std::uint8_t k = 0; k < 6; ++k) {
                if (!candidate(k) || k == current) continue;
                if (j < kBuiltinWeights[k]) {
                    chosen = k;
                    break;
                }
                j -= kBuiltinWeights[k];
            }
        }
    }
    chosen = adapt(chosen);

    const float d = duration(chosen, draw());
    if (chosen == current) {
        next_change = now + d;
    } else {
        transition_start = now;
        next_change = now + d;
        hold_until = 0;
        previous = current;
        current = chosen;
    }
}

std::uint8_t Weather::begin_change(std::uint8_t kind, float now, float hold) {
    const std::uint8_t adapted = adapt(kind);
    if (!(hold > 0)) hold = tn::value(tn::weather::hold_seconds);
    const std::uint8_t was = current;
    if (adapted != current) {
        transition_start = now;
        previous = current;
        current = adapted;
    }
    hold_until = last_step + hold;
    return was;
}

namespace weather {
Weather make(const WeatherStart& start, std::uint8_t climate, bool classic_look) {
    Weather w;
    w.map_weights = start.map_weights;
    w.snow_palette = start.snow_palette;
    w.climate = climate;
    w.transition_start = start.transition_start;
    w.random_state = start.random_state;
    w.change_count = start.change_count;
    w.next_change = start.next_change;
    w.classic_look = classic_look;
    w.current = w.previous = start.start_kind;
    return w;
}
}  // namespace weather

namespace wind {
namespace {
std::mutex g_override_mutex;
std::optional<WindOverride> g_override;
}  // namespace

void set_override(std::optional<WindOverride> wind) {
    std::lock_guard lock(g_override_mutex);
    g_override = wind;
}

std::optional<WindOverride> override_in_force() {
    std::lock_guard lock(g_override_mutex);
    return g_override;
}

FrameWind current(float direction_x, float direction_z, float speed) {
    FrameWind w{direction_x, direction_z, 0, speed, 0.35f};
    if (const auto o = override_in_force()) {
        w.direction_x = o->direction_x;
        w.direction_z = o->direction_z;
        w.speed = o->speed;
        w.gust = std::isfinite(o->gust) ? std::clamp(o->gust, 0.0f, 1.0f) : 0.35f;
    }
    w.strength = std::clamp((w.speed - 2) / 12, 0.0f, 1.0f);
    return w;
}
}  // namespace wind

}  // namespace ks::render
