// The 110 entries of the built-in tuning registry, section by section, as named constants.
//
// Code reads a value by passing one of these to an accessor of tuning.hpp, for example
// `tuning::value(tuning::camera::ease_seconds)`. Kinds and defaults are part of the behaviour;
// the 28 entries of sections combat, loot, campaign, fog, rts and sim are game rules and reach
// the simulation only through the world's `Tuning` record (rules.hpp). The keys "near" and
// "far" are named near_plane and far_plane here (the bare words are macros on some platforms).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ks/game/world/tuning_registry.hpp"

// clang-format off
namespace ks::game::tuning {

namespace camera {
inline const TuningEntry zoom_distance{"zoom_distance", "Eye-to-target distance of each of the four zoom steps, world units.",
    TuningValue{std::vector<float>{15.0f, 30.0f, 45.0f, 45.0f}}, TuningSection::Camera, TuningKind::Floats, false};
inline const TuningEntry zoom_pitch_degrees{"zoom_pitch_degrees", "Pitch of each zoom step, degrees; negative looks down.",
    TuningValue{std::vector<float>{-27.0f, -39.0f, -42.0f, -70.0f}}, TuningSection::Camera, TuningKind::Floats, false};
inline const TuningEntry default_zoom_step{"default_zoom_step", "Zoom step a new camera starts in (0 is closest).",
    TuningValue{std::int64_t{2}}, TuningSection::Camera, TuningKind::Int, false};
inline const TuningEntry ease_seconds{"ease_seconds", "Camera easing time constant, seconds.",
    TuningValue{0.3f}, TuningSection::Camera, TuningKind::Float, false};
inline const TuningEntry auto_north_max_rate{"auto_north_max_rate", "Fastest auto-north turn, radians per second.",
    TuningValue{2.0f}, TuningSection::Camera, TuningKind::Float, false};
inline const TuningEntry scroll_speeds{"scroll_speeds", "Scroll speed at the nearest and at the furthest distance.",
    TuningValue{std::vector<float>{0.5f, 1.5f}}, TuningSection::Camera, TuningKind::Floats, false};
inline const TuningEntry key_pan_input{"key_pan_input", "Move input per second of a held pan key.",
    TuningValue{25.0f}, TuningSection::Camera, TuningKind::Float, false};
inline const TuningEntry key_zoom_input{"key_zoom_input", "One-shot input of a zoom key.",
    TuningValue{50.0f}, TuningSection::Camera, TuningKind::Float, false};
inline const TuningEntry key_rotate_input{"key_rotate_input", "Rotate input per second of a held rotate key.",
    TuningValue{225.0f}, TuningSection::Camera, TuningKind::Float, false};
inline const TuningEntry wheel_factor{"wheel_factor", "Multiplier on one 120-unit mouse-wheel notch.",
    TuningValue{-0.015f}, TuningSection::Camera, TuningKind::Float, false};
inline const TuningEntry border_scroll_speed{"border_scroll_speed", "Scroll speed with the pointer at the window border.",
    TuningValue{815.0f}, TuningSection::Camera, TuningKind::Float, false};
inline const TuningEntry border_scroll_area{"border_scroll_area", "Width of the border-scroll band, pixels.",
    TuningValue{1.0f}, TuningSection::Camera, TuningKind::Float, false};
inline const TuningEntry min_clearance{"min_clearance", "Ground clearance the standard camera eye keeps, world units.",
    TuningValue{5.0f}, TuningSection::Camera, TuningKind::Float, false};
inline const TuningEntry terrain_k_slope{"terrain_k_slope", "Eye-probe terrain smoothing: slope of the weight over the view footprint.",
    TuningValue{-5.0f}, TuningSection::Camera, TuningKind::Float, false};
inline const TuningEntry terrain_k_offset{"terrain_k_offset", "Eye-probe terrain smoothing: weight at the probe itself.",
    TuningValue{2.0f}, TuningSection::Camera, TuningKind::Float, false};
inline const TuningEntry third_distance{"third_distance", "Third person: eye-to-pivot distance.",
    TuningValue{8.0f}, TuningSection::Camera, TuningKind::Float, false};
inline const TuningEntry third_pitch_degrees{"third_pitch_degrees", "Third person: starting pitch, degrees.",
    TuningValue{-5.0f}, TuningSection::Camera, TuningKind::Float, false};
inline const TuningEntry third_pitch_low{"third_pitch_low", "Third person: lowest look pitch, radians (-85 degrees).",
    TuningValue{-1.4835298f}, TuningSection::Camera, TuningKind::Float, false};
inline const TuningEntry third_pitch_high{"third_pitch_high", "Third person: highest look pitch, radians (+20 degrees).",
    TuningValue{0.34906584f}, TuningSection::Camera, TuningKind::Float, false};
inline const TuningEntry third_pivot_height{"third_pivot_height", "Third person: pivot height above the hero's ground position.",
    TuningValue{2.0f}, TuningSection::Camera, TuningKind::Float, false};
inline const TuningEntry third_pitch_ease_seconds{"third_pitch_ease_seconds", "Third person: pitch easing time constant, seconds.",
    TuningValue{0.1f}, TuningSection::Camera, TuningKind::Float, false};
inline const TuningEntry third_eye_clearance{"third_eye_clearance", "Third person: least height of the eye above the ground under it.",
    TuningValue{0.6f}, TuningSection::Camera, TuningKind::Float, false};
inline const TuningEntry handover_range{"handover_range", "The standard camera hands over to third person when the hero is closer than this to the target.",
    TuningValue{8.0f}, TuningSection::Camera, TuningKind::Float, false};
inline const TuningEntry return_distance{"return_distance", "Distance the standard camera takes when it comes back from third person.",
    TuningValue{15.0f}, TuningSection::Camera, TuningKind::Float, false};
inline const TuningEntry look_yaw_per_pixel{"look_yaw_per_pixel", "Look: yaw radians per pixel of mouse travel.",
    TuningValue{0.005f}, TuningSection::Camera, TuningKind::Float, false};
inline const TuningEntry third_look_pitch_per_pixel{"third_look_pitch_per_pixel", "Third-person look: pitch radians per pixel of mouse travel.",
    TuningValue{0.001f}, TuningSection::Camera, TuningKind::Float, false};
inline const TuningEntry drag_pan_per_pixel{"drag_pan_per_pixel", "Drag-scroll: move input per pixel of mouse travel.",
    TuningValue{0.05f}, TuningSection::Camera, TuningKind::Float, false};
inline const TuningEntry near_plane{"near", "Near clip plane, world units.",
    TuningValue{0.5f}, TuningSection::Camera, TuningKind::Float, false};
inline const TuningEntry far_plane{"far", "Far clip plane, world units.",
    TuningValue{30000.0f}, TuningSection::Camera, TuningKind::Float, false};
}  // namespace camera

namespace input {
inline const TuningEntry click_seconds{"click_seconds", "A right press shorter than this (and moved less than click_travel) is a click, not a drag.",
    TuningValue{0.3f}, TuningSection::Input, TuningKind::Float, false};
inline const TuningEntry click_travel{"click_travel", "Pixel travel under which a right press still counts as a click.",
    TuningValue{10.0f}, TuningSection::Input, TuningKind::Float, false};
inline const TuningEntry select_slack{"select_slack", "A left press and release closer than this per axis, pixels, is a click select; further is a box.",
    TuningValue{6.0f}, TuningSection::Input, TuningKind::Float, false};
inline const TuningEntry object_pick_radius{"object_pick_radius", "Map cells (Chebyshev) from an object's anchor within which a right click still picks it.",
    TuningValue{std::int64_t{2}}, TuningSection::Input, TuningKind::Int, false};
inline const TuningEntry double_click_ticks{"double_click_ticks", "Simulation ticks between two clicks that still count as one double click.",
    TuningValue{std::int64_t{4}}, TuningSection::Input, TuningKind::Int, false};
inline const TuningEntry double_click_radius{"double_click_radius", "Cells around the clicked figure from which a double click takes its unit.",
    TuningValue{std::int64_t{12}}, TuningSection::Input, TuningKind::Int, false};
}  // namespace input

namespace audio {
inline const TuningEntry sample_rate{"sample_rate", "Mixer's sample rate, Hz.",
    TuningValue{std::int64_t{44100}}, TuningSection::Audio, TuningKind::Int, false};
inline const TuningEntry max_voices{"max_voices", "Voice cap; beyond it the oldest one-shot is stolen.",
    TuningValue{std::int64_t{64}}, TuningSection::Audio, TuningKind::Int, false};
inline const TuningEntry max_fades_per_voice{"max_fades_per_voice", "Fade segments one voice may hold at once.",
    TuningValue{std::int64_t{8}}, TuningSection::Audio, TuningKind::Int, false};
inline const TuningEntry smooth_seconds{"smooth_seconds", "Time constant of the mixer's gain smoother, seconds.",
    TuningValue{0.005f}, TuningSection::Audio, TuningKind::Float, false};
inline const TuningEntry footstep_stride{"footstep_stride", "World units between two footsteps of a walking figure.",
    TuningValue{1.25f}, TuningSection::Audio, TuningKind::Float, false};
}  // namespace audio

namespace weather {
inline const TuningEntry transition_seconds{"transition_seconds", "Time the weather takes to blend from one state to the next, seconds.",
    TuningValue{12.0f}, TuningSection::Weather, TuningKind::Float, false};
inline const TuningEntry original_transition_seconds{"original_transition_seconds", "Weather blend time of the classic look, seconds.",
    TuningValue{30.0f}, TuningSection::Weather, TuningKind::Float, false};
inline const TuningEntry hold_seconds{"hold_seconds", "How long one weather state holds before the map's own rule may change it, seconds.",
    TuningValue{3600.0f}, TuningSection::Weather, TuningKind::Float, false};
inline const TuningEntry snow_accum_rate{"snow_accum_rate", "Growth of the weather's snow amount per tick of the weather state machine.",
    TuningValue{0.01f}, TuningSection::Weather, TuningKind::Float, false};
inline const TuningEntry snow_melt_rate{"snow_melt_rate", "Melting of the weather's snow amount per tick of the weather state machine.",
    TuningValue{0.0025f}, TuningSection::Weather, TuningKind::Float, false};
inline const TuningEntry snow_cover_max{"snow_cover_max", "Highest snow cover of the weather (0..1).",
    TuningValue{0.45f}, TuningSection::Weather, TuningKind::Float, false};
inline const TuningEntry wet_tick{"wet_tick", "Step of the ground's wet map, seconds.",
    TuningValue{0.25f}, TuningSection::Weather, TuningKind::Float, false};
inline const TuningEntry wet_fill_rate{"wet_fill_rate", "How fast rain fills the ground's wet map, per wet tick.",
    TuningValue{0.055555556f}, TuningSection::Weather, TuningKind::Float, false};
inline const TuningEntry wet_dry_rate{"wet_dry_rate", "How fast the ground's wet map dries, per wet tick.",
    TuningValue{0.004166667f}, TuningSection::Weather, TuningKind::Float, false};
inline const TuningEntry pool_rate{"pool_rate", "How fast standing water gathers in a hollow, per wet tick.",
    TuningValue{0.11111111f}, TuningSection::Weather, TuningKind::Float, false};
inline const TuningEntry pool_infiltrate{"pool_infiltrate", "Share of a hollow's standing water that sinks into the ground, per wet tick.",
    TuningValue{0.16f}, TuningSection::Weather, TuningKind::Float, false};
inline const TuningEntry pool_dry_rate{"pool_dry_rate", "Evaporation of a hollow's standing water, per wet tick.",
    TuningValue{0.011111111f}, TuningSection::Weather, TuningKind::Float, false};
inline const TuningEntry flow_share{"flow_share", "Share of the water that runs downhill from a cell, per wet tick.",
    TuningValue{0.22f}, TuningSection::Weather, TuningKind::Float, false};
inline const TuningEntry flow_flat{"flow_flat", "Water a flat cell passes on, so a plain drains instead of standing.",
    TuningValue{0.02f}, TuningSection::Weather, TuningKind::Float, false};
inline const TuningEntry ground_snow_accum{"ground_snow_accum", "Growth of the ground's snow cover from falling snow, per wet tick.",
    TuningValue{0.01f}, TuningSection::Weather, TuningKind::Float, false};
inline const TuningEntry ground_snow_melt{"ground_snow_melt", "Melting of the ground's snow cover, per wet tick.",
    TuningValue{0.0025f}, TuningSection::Weather, TuningKind::Float, false};
inline const TuningEntry snow_self_melt{"snow_self_melt", "Extra melt of a snow layer once the weather has stopped snowing, per wet tick.",
    TuningValue{0.005f}, TuningSection::Weather, TuningKind::Float, false};
inline const TuningEntry snow_settle_t{"snow_settle_t", "Snow amount above which the ground counts as fully snow-covered.",
    TuningValue{1.0f}, TuningSection::Weather, TuningKind::Float, false};
inline const TuningEntry ground_snow_max{"ground_snow_max", "Highest snow cover of the ground (0..1).",
    TuningValue{0.45f}, TuningSection::Weather, TuningKind::Float, false};
}  // namespace weather

namespace effects {
inline const TuningEntry veil_ease_seconds{"veil_ease_seconds", "Blend time constant of the map-change veil, seconds.",
    TuningValue{0.5f}, TuningSection::Effects, TuningKind::Float, false};
inline const TuningEntry veil_fade_seconds{"veil_fade_seconds", "Time the veil takes to fade the whole screen in or out, seconds.",
    TuningValue{0.35f}, TuningSection::Effects, TuningKind::Float, false};
}  // namespace effects

namespace render {
inline const TuningEntry cloth_simplify_screen_share{"cloth_simplify_screen_share", "Cloth physics: a figure lower on screen than this share of the screen's height moves its cloth with the body (plain skinning); the cloth runs again above it. The switch has a margin of a tenth either way (0.028: below 54 and above 66 pixels at 2160) and blends over a quarter second. 0: every cloth figure on screen runs full cloth.",
    TuningValue{0.028f}, TuningSection::Render, TuningKind::Float, false};
inline const TuningEntry tone_saturation{"tone_saturation", "Pull of the final colour towards its own luminance; 1 leaves it untouched.",
    TuningValue{0.96f}, TuningSection::Render, TuningKind::Float, false};
inline const TuningEntry shadow_gain{"shadow_gain", "Multiplier on the ground's shadow cover and the objects' sun visibility.",
    TuningValue{1.33f}, TuningSection::Render, TuningKind::Float, false};
inline const TuningEntry hdr_paper_white_nits{"hdr_paper_white_nits", "Luminance that SDR white maps to on an HDR display, nits.",
    TuningValue{200.0f}, TuningSection::Render, TuningKind::Float, false};
}  // namespace render

namespace combat {
inline const TuningEntry candidate_radius{"candidate_radius", "Radius in cells the battle search looks for a target around a figure.",
    TuningValue{std::int64_t{35}}, TuningSection::Combat, TuningKind::Int, true};
inline const TuningEntry chase_limit{"chase_limit", "Heuristic distance beyond which a figure gives up the chase.",
    TuningValue{std::int64_t{40}}, TuningSection::Combat, TuningKind::Int, true};
inline const TuningEntry engaged_aggro{"engaged_aggro", "Aggro at which a figure counts as engaged.",
    TuningValue{std::int64_t{10000}}, TuningSection::Combat, TuningKind::Int, true};
inline const TuningEntry provoked_aggro{"provoked_aggro", "Aggro a figure is set to when it is struck.",
    TuningValue{std::int64_t{12000}}, TuningSection::Combat, TuningKind::Int, true};
inline const TuningEntry talk_reach{"talk_reach", "Cells within which the avatar can talk to a scripted object.",
    TuningValue{std::int64_t{3}}, TuningSection::Combat, TuningKind::Int, true};
inline const TuningEntry dialog_delay_ticks{"dialog_delay_ticks", "Ticks between reaching a talk target and the dialog opening.",
    TuningValue{std::int64_t{3}}, TuningSection::Combat, TuningKind::Int, true};
inline const TuningEntry cast_windup_constant{"cast_windup_constant", "Ticks added to a spell's own wind-up time.",
    TuningValue{std::int64_t{6}}, TuningSection::Combat, TuningKind::Int, true};
inline const TuningEntry missile_flight_numerator{"missile_flight_numerator", "Missile flight time: distance times this numerator over the denominator, ticks.",
    TuningValue{std::int64_t{1400}}, TuningSection::Combat, TuningKind::Int, true};
inline const TuningEntry missile_flight_denominator{"missile_flight_denominator", "Divisor of missile_flight_numerator.",
    TuningValue{std::int64_t{3000}}, TuningSection::Combat, TuningKind::Int, true};
inline const TuningEntry shoot_from{"shoot_from", "Distance from which a manual attack uses the shot instead of the melee blow.",
    TuningValue{std::int64_t{2}}, TuningSection::Combat, TuningKind::Int, true};
inline const TuningEntry flee_view{"flee_view", "Distance at which a frightened creature turns and runs, cells.",
    TuningValue{std::int64_t{20}}, TuningSection::Combat, TuningKind::Int, true};
inline const TuningEntry flee_nudge{"flee_nudge", "How far a fleeing creature is nudged away from what frightened it, cells.",
    TuningValue{std::int64_t{2}}, TuningSection::Combat, TuningKind::Int, true};
}  // namespace combat

namespace loot {
inline const TuningEntry loot_flag_delay_ticks{"loot_flag_delay_ticks", "Ticks between a corpse's loot flag being set and its drop being rolled.",
    TuningValue{std::int64_t{2}}, TuningSection::Loot, TuningKind::Int, true};
inline const TuningEntry max_drop_items{"max_drop_items", "Most items one corpse's drop roll keeps.",
    TuningValue{std::int64_t{6}}, TuningSection::Loot, TuningKind::Int, true};
inline const TuningEntry loot_reach{"loot_reach", "Cells within which the hero can take from a lootable object.",
    TuningValue{std::int64_t{3}}, TuningSection::Loot, TuningKind::Int, true};
}  // namespace loot

namespace campaign {
inline const TuningEntry bind_search_radius{"bind_search_radius", "Cells around a bindstone's cell searched for a free standing place.",
    TuningValue{std::int64_t{10}}, TuningSection::Campaign, TuningKind::Int, true};
inline const TuningEntry respawn_heartbeat_ticks{"respawn_heartbeat_ticks", "Ticks between a dead hero's respawn heartbeats.",
    TuningValue{std::int64_t{200}}, TuningSection::Campaign, TuningKind::Int, true};
}  // namespace campaign

namespace fog {
inline const TuningEntry decay_period_ticks{"decay_period_ticks", "Ticks explored ground keeps its last seen level before it dims one step.",
    TuningValue{std::int64_t{60}}, TuningSection::Fog, TuningKind::Int, true};
}  // namespace fog

namespace rts {
inline const TuningEntry work_needed{"work_needed", "Work a gathering stroke must accumulate before the worker takes from the object.",
    TuningValue{std::int64_t{1000}}, TuningSection::Rts, TuningKind::Int, true};
inline const TuningEntry claim_range{"claim_range", "Cells within which the avatar can claim a monument.",
    TuningValue{std::int64_t{10}}, TuningSection::Rts, TuningKind::Int, true};
inline const TuningEntry power_regen_period{"power_regen_period", "Ticks between a monument's power regeneration steps.",
    TuningValue{std::int64_t{60}}, TuningSection::Rts, TuningKind::Int, true};
inline const TuningEntry slot_timer{"slot_timer", "Ticks a monument's summon slot takes.",
    TuningValue{std::int64_t{60}}, TuningSection::Rts, TuningKind::Int, true};
}  // namespace rts

namespace sim {
inline const TuningEntry food_per_pulse{"food_per_pulse", "The food one regen pulse costs an owned figure (0x1C71 = 7281, the engine's fraction).",
    TuningValue{std::int64_t{7281}}, TuningSection::Sim, TuningKind::Int, true};
inline const TuningEntry sight_stride{"sight_stride", "The ticks between two sight updates of one figure (the stride spreads the cost).",
    TuningValue{std::int64_t{16}}, TuningSection::Sim, TuningKind::Int, true};
inline const TuningEntry collision_wait_ticks{"collision_wait_ticks", "Ticks a blocked figure waits before it tries another way round.",
    TuningValue{std::int64_t{4}}, TuningSection::Sim, TuningKind::Int, true};
inline const TuningEntry ai_period{"ai_period", "Ticks between the computer player's decisions.",
    TuningValue{std::int64_t{10}}, TuningSection::Sim, TuningKind::Int, true};
inline const TuningEntry ai_knowledge{"ai_knowledge", "What a computer player knows of the enemy: 0 fair (its own fog of war), 1 faithful (the engine's global influence layer).",
    TuningValue{std::int64_t{0}}, TuningSection::Sim, TuningKind::Int, true};
inline const TuningEntry allied_auras{"allied_auras", "Whether a friendly aura also reaches allied figures (0: only the caster's own figures).",
    TuningValue{std::int64_t{0}}, TuningSection::Sim, TuningKind::Int, true};
}  // namespace sim

namespace light {
inline const TuningEntry sun_gain{"sun_gain", "Sun gain of the Modern light.",
    TuningValue{2.0f}, TuningSection::Light, TuningKind::Float, false};
inline const TuningEntry moon_gain{"moon_gain", "Moon gain of the Modern light.",
    TuningValue{2.0f}, TuningSection::Light, TuningKind::Float, false};
inline const TuningEntry night_gain{"night_gain", "Share of the sun's light a moonlit night keeps (Modern light).",
    TuningValue{0.5f}, TuningSection::Light, TuningKind::Float, false};
inline const TuningEntry bounce{"bounce", "Share of the sun's light bounced back from the ground as ambient fill (Modern light).",
    TuningValue{0.3f}, TuningSection::Light, TuningKind::Float, false};
inline const TuningEntry ground_albedo{"ground_albedo", "Ground albedo the Modern light's bounce is computed from.",
    TuningValue{0.35f}, TuningSection::Light, TuningKind::Float, false};
inline const TuningEntry exponent{"exponent", "Falloff exponent between the sunlit and the shaded side (Modern light).",
    TuningValue{1.35f}, TuningSection::Light, TuningKind::Float, false};
inline const TuningEntry object_cap{"object_cap", "Brightest a lit object may read before the tonemap (Modern light).",
    TuningValue{2.7f}, TuningSection::Light, TuningKind::Float, false};
inline const TuningEntry map_cap{"map_cap", "Brightest the ground's light map may read (Modern light).",
    TuningValue{2.0f}, TuningSection::Light, TuningKind::Float, false};
inline const TuningEntry ground_tone{"ground_tone", "Ground correction of the Modern light: 0 off, 1 roll bright ground off below white, 2 also hold flat sunlit ground to the classic brightness of that hour.",
    TuningValue{std::int64_t{1}}, TuningSection::Light, TuningKind::Int, false};
inline const TuningEntry shadow_strength{"shadow_strength", "Light the shadowed ground loses (Modern light).",
    TuningValue{0.96f}, TuningSection::Light, TuningKind::Float, false};
inline const TuningEntry night_emission{"night_emission", "Share of an object's own colour a dark scene keeps (Modern light).",
    TuningValue{1.2f}, TuningSection::Light, TuningKind::Float, false};
}  // namespace light

namespace net {
inline const TuningEntry port{"port", "UDP port the LAN session binds and answers discovery on.",
    TuningValue{std::int64_t{25000}}, TuningSection::Net, TuningKind::Int, false};
inline const TuningEntry discovery{"discovery", "Whether the lobby answers LAN broadcast discovery (off: direct joins only).",
    TuningValue{true}, TuningSection::Net, TuningKind::Bool, false};
inline const TuningEntry name{"name", "Player name the lobby shows.",
    TuningValue{std::string("player")}, TuningSection::Net, TuningKind::Text, false};
inline const TuningEntry sync_check_steps{"sync_check_steps", "How many ticks between two world-hash comparisons in a LAN session (a power of two; the engine's default is 32, ours is 16 to find a divergence sooner).",
    TuningValue{std::int64_t{16}}, TuningSection::Net, TuningKind::Int, false};
inline const TuningEntry upnp{"upnp", "Whether the session's host maps its port on the router with UPnP IGD.",
    TuningValue{true}, TuningSection::Net, TuningKind::Bool, false};
inline const TuningEntry stun_servers{"stun_servers", "STUN servers asked for the public address, host:port, comma-separated (RFC 5389).",
    TuningValue{std::string("stun.l.google.com:19302,stun1.l.google.com:19302,stun.cloudflare.com:3478")}, TuningSection::Net, TuningKind::Text, false};
}  // namespace net

}  // namespace ks::game::tuning
// clang-format on
