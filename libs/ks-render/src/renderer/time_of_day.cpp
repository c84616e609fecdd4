// The renderer's time of day and weather: the day-time setter (held sun, day value, the light
// record from the weather's light sets, dimming, the light map bake on its own thread), the
// weather event, the hand-over of a finished bake, the reset after a jump in time, the clock's
// steps and the weather summary line.
#include <pthread.h>

#include <cmath>
#include <exception>
#include <thread>

#include <fmt/format.h>

#include "ks/game/world/tuning.hpp"
#include "ks/game/world/tuning_entries.hpp"
#include "ks/render/lighting/light_maps.hpp"
#include "ks/render/renderer/renderer.hpp"
#include "ks/render/switches/switches.hpp"

namespace ks::render {

namespace {

namespace tn = game::tuning;

const char* weather_word(std::uint8_t kind) {
    static const char* const words[] = {"clear", "overcast", "rain", "storm", "snow", "fog"};
    return kind < 6 ? words[kind] : "clear";
}

const char* climate_word(std::uint8_t climate) {
    static const char* const words[] = {"Temperate", "Arid", "Hot"};
    return climate < 3 ? words[climate] : "Temperate";
}

const char* tile_word(float lava, float snow) {
    if (snow >= 0.1f && (lava < 0.15f || snow > lava)) return "Snow";
    return lava >= 0.15f ? "Lava" : "Temperate";
}

}  // namespace

void Renderer::set_day_time(float day) {
    if (!std::isfinite(day) || !has_light) return;
    const LightModel model = classic_switches().light ? LightModel::Unscaled : lighting::model_in_force();
    const DayLight hour =
        lighting::day_light(lighting::builtin_light_keys(), lighting::builtin_sky_keys(), day, model);
    settle_day(day_state_, day, hour.sun_dir);
    held_sun = day_state_.held_sun;

    // The light sets of the previous and the current kind, blended and dimmed. The scene's one
    // light record stands for every kind, and the process-wide light multipliers are 1.
    const Weather& w = weather_state;
    const float t =
        weather_blend(w.current, w.previous, clock_state_.seconds - w.transition_start, w.classic_look);
    const LightSet previous = scene_light_set(scene_light);
    const LightSet current = scene_light_set(scene_light);
    SceneLight record = blend_light_sets(previous, current, t).record;
    dim_light(record, weather_dimming);
    light = record;

    if (light.sky_kind != 1 || !light_map_heights || !terrain || !terrain->has_light_map) return;
    bool due = false;
    {
        std::lock_guard lock(bake_record_mutex_);
        due = light_map_bake_due(light_map_baked_, baked_angle_, light.sky_angle);
    }
    if (due) start_light_map_bake(previous, current, t);
}

void Renderer::start_light_map_bake(const LightSet& a, const LightSet& b, float t) {
    std::lock_guard lock(handover_mutex_);
    if (bake_in_flight_) return;
    auto channel = std::make_shared<BakeChannel>();
    const LightMapSun sun = blend_light_sets(a, b, t).map_sun;
    try {
        std::thread thread([channel, heights = light_map_heights, side = std::uint64_t{light_map_size}, sun] {
            std::optional<std::vector<std::uint8_t>> map;
            try {
                map = lighting::light_map(*heights, side, sun);
            } catch (const std::exception&) {
                map.reset();  // out of memory: the bake ends without a result
            }
            std::lock_guard l(channel->mutex);
            channel->result = std::move(map);
            channel->gone = true;
            channel->ready.notify_all();
        });
        // Thread names hold 15 characters: "ks-render light map" is cut to its first 15.
        pthread_setname_np(thread.native_handle(), "ks-render light");
        // The thread owns shared copies of its inputs and of the channel; a dropped bake runs to
        // its end and its result is thrown away.
        bake_threads_.join_finished();
        bake_threads_.running.emplace_back(std::move(thread), channel);
    } catch (const std::system_error&) {
        return;  // no thread: nothing is stored and the next day time tries again
    }
    bake_in_flight_ = std::move(channel);
    requested_angle_ = light.sky_angle;
}

void Renderer::BakeThreads::join_finished() {
    std::erase_if(running, [](auto& entry) {
        bool gone = false;
        {
            std::lock_guard l(entry.second->mutex);
            gone = entry.second->gone;
        }
        if (gone && entry.first.joinable()) entry.first.join();
        return gone;
    });
}

Renderer::BakeThreads::~BakeThreads() {
    for (auto& entry : running)
        if (entry.first.joinable()) entry.first.join();
}

void Renderer::take_light_map(const gpu::Queue& queue) {
    if (!terrain) return;
    std::lock_guard lock(handover_mutex_);
    if (!bake_in_flight_) return;
    std::optional<std::vector<std::uint8_t>> map;
    {
        BakeChannel& ch = *bake_in_flight_;
        std::unique_lock l(ch.mutex);
        if (sync_sweep()) ch.ready.wait(l, [&] { return ch.gone; });
        if (!ch.gone) return;  // still baking
        map = std::move(ch.result);
    }
    bake_in_flight_.reset();
    if (!map) return;  // the bake thread ended without a map: dropped
    const std::size_t cells = std::size_t{light_map_size} * light_map_size;
    if (terrain->has_light_map && map->size() == cells && light_map_second.size() == cells) {
        std::vector<std::uint8_t> texels(2 * cells);
        for (std::size_t i = 0; i < cells; ++i) {
            texels[2 * i] = (*map)[i];
            texels[2 * i + 1] = light_map_second[i];
        }
        queue.write_texture({terrain->light_map.texture, 0, {0, 0, 0}}, texels, {0, 2 * light_map_size, 0},
                            {light_map_size, light_map_size, 1});
    }
    std::lock_guard record(bake_record_mutex_);
    light_map_baked_ = true;
    baked_angle_ = requested_angle_;
}

std::pair<bool, float> Renderer::baked_light_map() const {
    std::lock_guard lock(bake_record_mutex_);
    return {light_map_baked_, baked_angle_};
}

bool Renderer::light_map_bake_in_flight() const {
    std::lock_guard lock(handover_mutex_);
    return bake_in_flight_ != nullptr;
}

void Renderer::set_weather(std::uint8_t kind, float duration) {
    if (!has_light) return;
    const float d = duration > 0 ? duration : tn::value(tn::weather::hold_seconds);
    weather_event_kind = kind;
    weather_event_end = clock_state_.seconds + d;
    // No scripted weather sequence runs in the renderer: the change starts now.
    weather_state.begin_change(kind, clock_state_.seconds, d);
}

void Renderer::forget_time_state() {
    // The sky cube and the fog veil keep no history yet (their passes are stand-ins).
    clock_state_.weather_last.reset();
    clock_state_.last_wet.reset();
    clock_state_.wet_time = 0;
    {
        std::lock_guard lock(bake_record_mutex_);
        light_map_baked_ = false;
    }
    std::lock_guard lock(handover_mutex_);
    bake_in_flight_.reset();
}

std::string Renderer::weather_summary() const {
    const Weather& w = weather_state;
    const WeatherLook l = w.look(clock_state_.seconds);
    // Temperature, the lava and snow shares of the tiles and the weather maps are not carried
    // by the weather state yet: they read 0.
    const float gustiness = w.gust, wetness = w.ground_wetness, temperature = 0, lava = 0, snow_share = 0;
    return fmt::format(
        "kind {}, rain {:.3f}, snow {:.3f}, deck {}% at {} u, wind {:.2f} u/s at ({:.2f},{:.2f}), gustiness "
        "{:.2f}, wetness {:.3f}, cover {:.3f}, temperature {:.1f} C, climate {} (snow palette {:.3f}), tiles {} "
        "(lava {:.3f}, snow {:.3f}), the map's snow {:.3f}, its wetness {:.3f}, at the origin wet {:.3f} snow "
        "{:.3f}, pools max {:.3f} on {:.2f}% of the cells, modern {}, precipitation {}",
        weather_word(w.current), l.rain, l.snow, l.deck, l.deck_height, l.wind_speed_positive, l.wind_vector[0],
        l.wind_vector[1], gustiness, wetness, l.snow_cover, temperature, climate_word(w.climate), w.snow_palette,
        tile_word(lava, snow_share), lava, snow_share, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, !w.classic_look,
        precipitation_on);
}

ClockSteps Renderer::clock_steps() {
    // The weather state follows the clock; the weather maps are not the renderer's yet.
    return {[this](float clock) { weather_state.step(clock); }, {}, false, {}};
}

void Renderer::start_clock(std::uint64_t tick) {
    render::start_clock(clock_state_, tick, clock_steps());
}

void Renderer::advance_clock(std::uint64_t tick, bool long_catch_up) {
    render::advance_clock(clock_state_, tick, long_catch_up, clock_steps());
}

}  // namespace ks::render
