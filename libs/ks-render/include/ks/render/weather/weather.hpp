// The weather state of a scene: the kind shown now (0 clear, 1 overcast, 2 rain, 3 storm, 4 snow,
// 5 fog), the kind it blends from, when the next change is due, the snow cover and the cloud
// deck's drift; the state machine that advances it (`Weather::step`), the change the program or
// a script asks for (`Weather::begin_change`), and the per-kind look with its blending
// (`Weather::look`).
//
// The map's climate byte decides whether it has precipitation (0 temperate; any other climate is
// dry: rain and storm become overcast), and its snow palette how cold it is (snow needs at least
// 0.12). Times are world-clock seconds. Made with the scene's renderer and owned by the thread
// that draws; tuning values are read at each use.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace ks::render {

struct WeatherLook {
    float deck = 0;            // cloud deck cover, percent
    float deck_height = 0;     // world units
    float wind_direction = 0;  // fraction of a full turn
    float wind_speed = 0;
    std::array<float, 7> look{};  // look values 1 to 7
    std::array<float, 2> wind_vector{};
    float wind_speed_positive = 0;
    float rain = 0;
    float snow = 0;
    float look8 = 0;
    float look9 = 0;
    float snow_cover = 0;
};

// What the renderer starts a weather state from.
struct WeatherStart {
    std::vector<std::uint8_t> map_weights;  // chances in percent: clear, wet, storm, fog...
    float snow_palette = 0;                 // the map's coldness
    std::uint8_t start_kind = 0;
    float transition_start = 0;  // the negated blend time, so no blend runs at the start
    std::uint32_t random_state = 0;
    std::uint32_t change_count = 0;
    float next_change = 0;  // the first change delay
};

class Weather {
  public:
    static constexpr std::uint8_t kClear = 0, kOvercast = 1, kRain = 2, kStorm = 3, kSnow = 4, kFog = 5;

    std::vector<std::uint8_t> map_weights;
    float snow_palette = 0;
    std::uint8_t climate = 0;
    std::array<float, 2> cloud_drift{};
    float transition_start = 0;
    std::uint32_t random_state = 0;
    std::uint32_t change_count = 0;
    float next_change = 0;
    float hold_until = 0;  // 0: no hold
    float last_step = 0;
    float snow_cover = 0;
    // Values the weather simulation moves and the frame reads; a new state starts them at 0 and
    // the stepping here leaves them alone.
    float gust = 0;
    float cloud_shadow = 0;
    float ground_wetness = 0;
    float water_darkening = 0;
    bool foliage_coupling = false;
    bool classic_look = false;
    bool frozen = false;
    std::uint8_t current = 0;
    std::uint8_t previous = 0;

    bool dry() const { return climate != 0; }
    // Rain and storm become overcast on a dry map; snow becomes overcast there, else rain unless
    // the snow palette is at least 0.12.
    std::uint8_t adapt(std::uint8_t kind) const;
    // A kind's duration drawn with one random step.
    float duration(std::uint8_t kind, std::uint32_t step) const;

    void step(float now);
    WeatherLook look(float now) const;
    // Changes to the (adapted) kind now and holds it for `hold` seconds after the last step
    // (hold_seconds when not positive); answers the kind that was current.
    std::uint8_t begin_change(std::uint8_t kind, float now, float hold);

    friend bool operator==(const Weather&, const Weather&) = default;

  private:
    std::uint32_t draw();
};

// The xorshift step: s ^= s << 13; s ^= s >> 17; s ^= s << 5.
std::uint32_t xorshift32(std::uint32_t s);

namespace weather {
// A weather state from its start record and the map's climate byte.
Weather make(const WeatherStart& start, std::uint8_t climate, bool classic_look);
}  // namespace weather

namespace wind {
// The wind a game system may impose on the world, replacing the default wind outside sky frames.
struct WindOverride {
    float direction_x = 0;
    float direction_z = 0;
    float speed = 0;
    float gust = 0;
};

// The wind of a frame: direction, sway strength 0..1, speed in world units a second, gust 0..1.
struct FrameWind {
    float direction_x = 0;
    float direction_z = 0;
    float strength = 0;
    float speed = 0;
    float gust = 0;
};

// The process-wide override, behind its own lock; none clears it.
void set_override(std::optional<WindOverride> wind);
std::optional<WindOverride> override_in_force();

// The override's direction and speed when one is set, else the default's; strength
// clamp((speed - 2) / 12, 0, 1); gust the override's clamped to 0..1 (0.35 when it is not a
// finite number), 0.35 without an override.
FrameWind current(float direction_x, float direction_z, float speed);
}  // namespace wind

}  // namespace ks::render
