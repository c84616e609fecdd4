// The built-in tuning registry: the section table and the entry lists that point at the named
// constants of tuning_entries.hpp, copied once into the registry form the text reader reads.
#include "ks/game/world/tuning_registry.hpp"

#include <array>

#include "ks/game/world/tuning_entries.hpp"

namespace ks::game {

std::string_view kind_name(TuningKind kind) {
    switch (kind) {
        case TuningKind::Float:
            return "Float";
        case TuningKind::Floats:
            return "Floats";
        case TuningKind::Int:
            return "Int";
        case TuningKind::Bool:
            return "Bool";
        case TuningKind::Text:
            return "Text";
    }
    return "Float";
}

std::string full_name(const TuningEntry& entry) {
    std::string out(tuning::section_name(entry.section));
    out += '.';
    out += entry.key;
    return out;
}

namespace tuning {
namespace {

struct SectionSpec {
    TuningSection section;
    std::string_view summary;
    std::span<const TuningEntry* const> entries;
};

TuningRegistry build() {
    // clang-format off
    const TuningEntry* const kCameraEntries[] = {
    &camera::zoom_distance, &camera::zoom_pitch_degrees, &camera::default_zoom_step, &camera::ease_seconds, &camera::auto_north_max_rate, &camera::scroll_speeds, &camera::key_pan_input, &camera::key_zoom_input, &camera::key_rotate_input, &camera::wheel_factor, &camera::border_scroll_speed, &camera::border_scroll_area, &camera::min_clearance, &camera::terrain_k_slope, &camera::terrain_k_offset, &camera::third_distance, &camera::third_pitch_degrees, &camera::third_pitch_low, &camera::third_pitch_high, &camera::third_pivot_height, &camera::third_pitch_ease_seconds, &camera::third_eye_clearance, &camera::handover_range, &camera::return_distance, &camera::look_yaw_per_pixel, &camera::third_look_pitch_per_pixel, &camera::drag_pan_per_pixel, &camera::near_plane, &camera::far_plane};
    const TuningEntry* const kInputEntries[] = {
    &input::click_seconds, &input::click_travel, &input::select_slack, &input::object_pick_radius, &input::double_click_ticks, &input::double_click_radius};
    const TuningEntry* const kAudioEntries[] = {
    &audio::sample_rate, &audio::max_voices, &audio::max_fades_per_voice, &audio::smooth_seconds, &audio::footstep_stride};
    const TuningEntry* const kWeatherEntries[] = {
    &weather::transition_seconds, &weather::original_transition_seconds, &weather::hold_seconds, &weather::snow_accum_rate, &weather::snow_melt_rate, &weather::snow_cover_max, &weather::wet_tick, &weather::wet_fill_rate, &weather::wet_dry_rate, &weather::pool_rate, &weather::pool_infiltrate, &weather::pool_dry_rate, &weather::flow_share, &weather::flow_flat, &weather::ground_snow_accum, &weather::ground_snow_melt, &weather::snow_self_melt, &weather::snow_settle_t, &weather::ground_snow_max};
    const TuningEntry* const kEffectsEntries[] = {
    &effects::veil_ease_seconds, &effects::veil_fade_seconds};
    const TuningEntry* const kRenderEntries[] = {
    &render::cloth_simplify_screen_share, &render::tone_saturation, &render::shadow_gain, &render::hdr_paper_white_nits};
    const TuningEntry* const kCombatEntries[] = {
    &combat::candidate_radius, &combat::chase_limit, &combat::engaged_aggro, &combat::provoked_aggro, &combat::talk_reach, &combat::dialog_delay_ticks, &combat::cast_windup_constant, &combat::missile_flight_numerator, &combat::missile_flight_denominator, &combat::shoot_from, &combat::flee_view, &combat::flee_nudge};
    const TuningEntry* const kLootEntries[] = {
    &loot::loot_flag_delay_ticks, &loot::max_drop_items, &loot::loot_reach};
    const TuningEntry* const kCampaignEntries[] = {
    &campaign::bind_search_radius, &campaign::respawn_heartbeat_ticks};
    const TuningEntry* const kFogEntries[] = {
    &fog::decay_period_ticks};
    const TuningEntry* const kRtsEntries[] = {
    &rts::work_needed, &rts::claim_range, &rts::power_regen_period, &rts::slot_timer};
    const TuningEntry* const kSimEntries[] = {
    &sim::food_per_pulse, &sim::sight_stride, &sim::collision_wait_ticks, &sim::ai_period, &sim::ai_knowledge, &sim::allied_auras};
    const TuningEntry* const kLightEntries[] = {
    &light::sun_gain, &light::moon_gain, &light::night_gain, &light::bounce, &light::ground_albedo, &light::exponent, &light::object_cap, &light::map_cap, &light::ground_tone, &light::shadow_strength, &light::night_emission};
    const TuningEntry* const kNetEntries[] = {
    &net::port, &net::discovery, &net::name, &net::sync_check_steps, &net::upnp, &net::stun_servers};  // clang-format on
    const std::array<SectionSpec, kTuningSectionCount> sections = {{
        {TuningSection::Camera, "the standard and third-person view", kCameraEntries},
        {TuningSection::Input, "the mouse press and selection slop", kInputEntries},
        {TuningSection::Audio, "the software mixer and the footstep rule", kAudioEntries},
        {TuningSection::Weather, "the weather and the ground's wetness", kWeatherEntries},
        {TuningSection::Effects, "the map-change veil", kEffectsEntries},
        {TuningSection::Render, "the picture's tone and the cast shadow's strength", kRenderEntries},
        {TuningSection::Combat, "the battle's search, its aggro and its reach", kCombatEntries},
        {TuningSection::Loot, "the loot roll, the reach and the stack limit", kLootEntries},
        {TuningSection::Campaign, "bind points, companions and respawn", kCampaignEntries},
        {TuningSection::Fog, "the fog of war's sight eyes and its decay", kFogEntries},
        {TuningSection::Rts, "the monument, the workers and the construction", kRtsEntries},
        {TuningSection::Sim, "the simulation's own pacing", kSimEntries},
        {TuningSection::Light, "the Modern light's gains and caps", kLightEntries},
        {TuningSection::Net, "the LAN session's port, discovery, name and sync-check cadence", kNetEntries},
    }};
    TuningRegistry reg;
    reg.reserve(sections.size());
    for (const SectionSpec& s : sections) {
        TuningRegistrySection out{s.section, std::string(s.summary), {}};
        out.entries.reserve(s.entries.size());
        for (const TuningEntry* e : s.entries) out.entries.push_back(*e);
        reg.push_back(std::move(out));
    }
    return reg;
}

}  // namespace

const TuningRegistry& registry() {
    static const TuningRegistry reg = build();
    return reg;
}

const TuningEntry* find_entry(const TuningRegistry& reg, TuningSection section, std::string_view key) {
    for (const TuningRegistrySection& info : reg) {
        if (info.section != section) continue;
        for (const TuningEntry& e : info.entries) {
            if (e.key == key) return &e;
        }
    }
    return nullptr;
}

}  // namespace tuning
}  // namespace ks::game
