// The 110 entries of the built-in tuning registry, section by section, as named constants.
//
// Code reads a value by passing one of these to an accessor of tuning.hpp, for example
// `tuning::value(tuning::camera::ease_seconds)`. Kinds and defaults are part of the behaviour;
// the 28 entries of sections combat, loot, campaign, fog, rts and sim are game rules and reach
// the simulation only through the world's `Tuning` record (rules.hpp).
#pragma once

#include "ks/game/tuning_registry.hpp"

// clang-format off
namespace ks::game::tuning {

namespace camera {
inline constexpr float k_zoom_distance_default[] = {15.0f, 30.0f, 45.0f, 45.0f};
inline constexpr TuningEntry zoom_distance{TuningSection::Camera, "zoom_distance", TuningKind::Floats, false, TuningDefault::of_floats(k_zoom_distance_default),
    "Eye-to-target distance of each of the four zoom steps, world units."};
inline constexpr float k_zoom_pitch_degrees_default[] = {-27.0f, -39.0f, -42.0f, -70.0f};
inline constexpr TuningEntry zoom_pitch_degrees{TuningSection::Camera, "zoom_pitch_degrees", TuningKind::Floats, false, TuningDefault::of_floats(k_zoom_pitch_degrees_default),
    "Pitch of each zoom step, degrees; negative looks down."};
inline constexpr TuningEntry default_zoom_step{TuningSection::Camera, "default_zoom_step", TuningKind::Int, false, TuningDefault::of_int(2),
    "Zoom step a new camera starts in (0 is closest)."};
inline constexpr TuningEntry ease_seconds{TuningSection::Camera, "ease_seconds", TuningKind::Float, false, TuningDefault::of_float(0.3f),
    "Camera easing time constant, seconds."};
inline constexpr TuningEntry auto_north_max_rate{TuningSection::Camera, "auto_north_max_rate", TuningKind::Float, false, TuningDefault::of_float(2.0f),
    "Fastest auto-north turn, radians per second."};
inline constexpr float k_scroll_speeds_default[] = {0.5f, 1.5f};
inline constexpr TuningEntry scroll_speeds{TuningSection::Camera, "scroll_speeds", TuningKind::Floats, false, TuningDefault::of_floats(k_scroll_speeds_default),
    "Scroll speed at the nearest and at the furthest distance."};
inline constexpr TuningEntry key_pan_input{TuningSection::Camera, "key_pan_input", TuningKind::Float, false, TuningDefault::of_float(25.0f),
    "Move input per second of a held pan key."};
inline constexpr TuningEntry key_zoom_input{TuningSection::Camera, "key_zoom_input", TuningKind::Float, false, TuningDefault::of_float(50.0f),
    "One-shot input of a zoom key."};
inline constexpr TuningEntry key_rotate_input{TuningSection::Camera, "key_rotate_input", TuningKind::Float, false, TuningDefault::of_float(225.0f),
    "Rotate input per second of a held rotate key."};
inline constexpr TuningEntry wheel_factor{TuningSection::Camera, "wheel_factor", TuningKind::Float, false, TuningDefault::of_float(-0.015f),
    "Multiplier on one 120-unit mouse-wheel notch."};
inline constexpr TuningEntry border_scroll_speed{TuningSection::Camera, "border_scroll_speed", TuningKind::Float, false, TuningDefault::of_float(815.0f),
    "Scroll speed with the pointer at the window border."};
inline constexpr TuningEntry border_scroll_area{TuningSection::Camera, "border_scroll_area", TuningKind::Float, false, TuningDefault::of_float(1.0f),
    "Width of the border-scroll band, pixels."};
inline constexpr TuningEntry min_clearance{TuningSection::Camera, "min_clearance", TuningKind::Float, false, TuningDefault::of_float(5.0f),
    "Ground clearance the standard camera eye keeps, world units."};
inline constexpr TuningEntry terrain_k_slope{TuningSection::Camera, "terrain_k_slope", TuningKind::Float, false, TuningDefault::of_float(-5.0f),
    "Eye-probe terrain smoothing: slope of the weight over the view footprint."};
inline constexpr TuningEntry terrain_k_offset{TuningSection::Camera, "terrain_k_offset", TuningKind::Float, false, TuningDefault::of_float(2.0f),
    "Eye-probe terrain smoothing: weight at the probe itself."};
inline constexpr TuningEntry third_distance{TuningSection::Camera, "third_distance", TuningKind::Float, false, TuningDefault::of_float(8.0f),
    "Third person: eye-to-pivot distance."};
inline constexpr TuningEntry third_pitch_degrees{TuningSection::Camera, "third_pitch_degrees", TuningKind::Float, false, TuningDefault::of_float(-5.0f),
    "Third person: starting pitch, degrees."};
inline constexpr TuningEntry third_pitch_low{TuningSection::Camera, "third_pitch_low", TuningKind::Float, false, TuningDefault::of_float(-1.4835298f),
    "Third person: lowest look pitch, radians (-85 degrees)."};
inline constexpr TuningEntry third_pitch_high{TuningSection::Camera, "third_pitch_high", TuningKind::Float, false, TuningDefault::of_float(0.34906584f),
    "Third person: highest look pitch, radians (+20 degrees)."};
inline constexpr TuningEntry third_pivot_height{TuningSection::Camera, "third_pivot_height", TuningKind::Float, false, TuningDefault::of_float(2.0f),
    "Third person: pivot height above the hero's ground position."};
inline constexpr TuningEntry third_pitch_ease_seconds{TuningSection::Camera, "third_pitch_ease_seconds", TuningKind::Float, false, TuningDefault::of_float(0.1f),
    "Third person: pitch easing time constant, seconds."};
inline constexpr TuningEntry third_eye_clearance{TuningSection::Camera, "third_eye_clearance", TuningKind::Float, false, TuningDefault::of_float(0.6f),
    "Third person: least height of the eye above the ground under it."};
inline constexpr TuningEntry handover_range{TuningSection::Camera, "handover_range", TuningKind::Float, false, TuningDefault::of_float(8.0f),
    "The standard camera hands over to third person when the hero is closer than this to the target."};
inline constexpr TuningEntry return_distance{TuningSection::Camera, "return_distance", TuningKind::Float, false, TuningDefault::of_float(15.0f),
    "Distance the standard camera takes when it comes back from third person."};
inline constexpr TuningEntry look_yaw_per_pixel{TuningSection::Camera, "look_yaw_per_pixel", TuningKind::Float, false, TuningDefault::of_float(0.005f),
    "Look: yaw radians per pixel of mouse travel."};
inline constexpr TuningEntry third_look_pitch_per_pixel{TuningSection::Camera, "third_look_pitch_per_pixel", TuningKind::Float, false, TuningDefault::of_float(0.001f),
    "Third-person look: pitch radians per pixel of mouse travel."};
inline constexpr TuningEntry drag_pan_per_pixel{TuningSection::Camera, "drag_pan_per_pixel", TuningKind::Float, false, TuningDefault::of_float(0.05f),
    "Drag-scroll: move input per pixel of mouse travel."};
inline constexpr TuningEntry near_plane{TuningSection::Camera, "near", TuningKind::Float, false, TuningDefault::of_float(0.5f),
    "Near clip plane, world units."};
inline constexpr TuningEntry far_plane{TuningSection::Camera, "far", TuningKind::Float, false, TuningDefault::of_float(30000.0f),
    "Far clip plane, world units."};
}  // namespace camera

namespace input {
inline constexpr TuningEntry click_seconds{TuningSection::Input, "click_seconds", TuningKind::Float, false, TuningDefault::of_float(0.3f),
    "A right press shorter than this (and moved less than click_travel) is a click, not a drag."};
inline constexpr TuningEntry click_travel{TuningSection::Input, "click_travel", TuningKind::Float, false, TuningDefault::of_float(10.0f),
    "Pixel travel under which a right press still counts as a click."};
inline constexpr TuningEntry select_slack{TuningSection::Input, "select_slack", TuningKind::Float, false, TuningDefault::of_float(6.0f),
    "A left press and release closer than this per axis, pixels, is a click select; further is a box."};
inline constexpr TuningEntry object_pick_radius{TuningSection::Input, "object_pick_radius", TuningKind::Int, false, TuningDefault::of_int(2),
    "Map cells (Chebyshev) from an object's anchor within which a right click still picks it."};
inline constexpr TuningEntry double_click_ticks{TuningSection::Input, "double_click_ticks", TuningKind::Int, false, TuningDefault::of_int(4),
    "Simulation ticks between two clicks that still count as one double click."};
inline constexpr TuningEntry double_click_radius{TuningSection::Input, "double_click_radius", TuningKind::Int, false, TuningDefault::of_int(12),
    "Cells around the clicked figure from which a double click takes its unit."};
}  // namespace input

namespace audio {
inline constexpr TuningEntry sample_rate{TuningSection::Audio, "sample_rate", TuningKind::Int, false, TuningDefault::of_int(44100),
    "Mixer's sample rate, Hz."};
inline constexpr TuningEntry max_voices{TuningSection::Audio, "max_voices", TuningKind::Int, false, TuningDefault::of_int(64),
    "Voice cap; beyond it the oldest one-shot is stolen."};
inline constexpr TuningEntry max_fades_per_voice{TuningSection::Audio, "max_fades_per_voice", TuningKind::Int, false, TuningDefault::of_int(8),
    "Fade segments one voice may hold at once."};
inline constexpr TuningEntry smooth_seconds{TuningSection::Audio, "smooth_seconds", TuningKind::Float, false, TuningDefault::of_float(0.005f),
    "Time constant of the mixer's gain smoother, seconds."};
inline constexpr TuningEntry footstep_stride{TuningSection::Audio, "footstep_stride", TuningKind::Float, false, TuningDefault::of_float(1.25f),
    "World units between two footsteps of a walking figure."};
}  // namespace audio

namespace weather {
inline constexpr TuningEntry transition_seconds{TuningSection::Weather, "transition_seconds", TuningKind::Float, false, TuningDefault::of_float(12.0f),
    "Time the weather takes to blend from one state to the next, seconds."};
inline constexpr TuningEntry original_transition_seconds{TuningSection::Weather, "original_transition_seconds", TuningKind::Float, false, TuningDefault::of_float(30.0f),
    "Weather blend time of the classic look, seconds."};
inline constexpr TuningEntry hold_seconds{TuningSection::Weather, "hold_seconds", TuningKind::Float, false, TuningDefault::of_float(3600.0f),
    "How long one weather state holds before the map's own rule may change it, seconds."};
inline constexpr TuningEntry snow_accum_rate{TuningSection::Weather, "snow_accum_rate", TuningKind::Float, false, TuningDefault::of_float(0.01f),
    "Growth of the weather's snow amount per tick of the weather state machine."};
inline constexpr TuningEntry snow_melt_rate{TuningSection::Weather, "snow_melt_rate", TuningKind::Float, false, TuningDefault::of_float(0.0025f),
    "Melting of the weather's snow amount per tick of the weather state machine."};
inline constexpr TuningEntry snow_cover_max{TuningSection::Weather, "snow_cover_max", TuningKind::Float, false, TuningDefault::of_float(0.45f),
    "Highest snow cover of the weather (0..1)."};
inline constexpr TuningEntry wet_tick{TuningSection::Weather, "wet_tick", TuningKind::Float, false, TuningDefault::of_float(0.25f),
    "Step of the ground's wet map, seconds."};
inline constexpr TuningEntry wet_fill_rate{TuningSection::Weather, "wet_fill_rate", TuningKind::Float, false, TuningDefault::of_float(0.055555556f),
    "How fast rain fills the ground's wet map, per wet tick."};
inline constexpr TuningEntry wet_dry_rate{TuningSection::Weather, "wet_dry_rate", TuningKind::Float, false, TuningDefault::of_float(0.004166667f),
    "How fast the ground's wet map dries, per wet tick."};
inline constexpr TuningEntry pool_rate{TuningSection::Weather, "pool_rate", TuningKind::Float, false, TuningDefault::of_float(0.11111111f),
    "How fast standing water gathers in a hollow, per wet tick."};
inline constexpr TuningEntry pool_infiltrate{TuningSection::Weather, "pool_infiltrate", TuningKind::Float, false, TuningDefault::of_float(0.16f),
    "Share of a hollow's standing water that sinks into the ground, per wet tick."};
inline constexpr TuningEntry pool_dry_rate{TuningSection::Weather, "pool_dry_rate", TuningKind::Float, false, TuningDefault::of_float(0.011111111f),
    "Evaporation of a hollow's standing water, per wet tick."};
inline constexpr TuningEntry flow_share{TuningSection::Weather, "flow_share", TuningKind::Float, false, TuningDefault::of_float(0.22f),
    "Share of the water that runs downhill from a cell, per wet tick."};
inline constexpr TuningEntry flow_flat{TuningSection::Weather, "flow_flat", TuningKind::Float, false, TuningDefault::of_float(0.02f),
    "Water a flat cell passes on, so a plain drains instead of standing."};
inline constexpr TuningEntry ground_snow_accum{TuningSection::Weather, "ground_snow_accum", TuningKind::Float, false, TuningDefault::of_float(0.01f),
    "Growth of the ground's snow cover from falling snow, per wet tick."};
inline constexpr TuningEntry ground_snow_melt{TuningSection::Weather, "ground_snow_melt", TuningKind::Float, false, TuningDefault::of_float(0.0025f),
    "Melting of the ground's snow cover, per wet tick."};
inline constexpr TuningEntry snow_self_melt{TuningSection::Weather, "snow_self_melt", TuningKind::Float, false, TuningDefault::of_float(0.005f),
    "Extra melt of a snow layer once the weather has stopped snowing, per wet tick."};
inline constexpr TuningEntry snow_settle_t{TuningSection::Weather, "snow_settle_t", TuningKind::Float, false, TuningDefault::of_float(1.0f),
    "Snow amount above which the ground counts as fully snow-covered."};
inline constexpr TuningEntry ground_snow_max{TuningSection::Weather, "ground_snow_max", TuningKind::Float, false, TuningDefault::of_float(0.45f),
    "Highest snow cover of the ground (0..1)."};
}  // namespace weather

namespace effects {
inline constexpr TuningEntry veil_ease_seconds{TuningSection::Effects, "veil_ease_seconds", TuningKind::Float, false, TuningDefault::of_float(0.5f),
    "Blend time constant of the map-change veil, seconds."};
inline constexpr TuningEntry veil_fade_seconds{TuningSection::Effects, "veil_fade_seconds", TuningKind::Float, false, TuningDefault::of_float(0.35f),
    "Time the veil takes to fade the whole screen in or out, seconds."};
}  // namespace effects

namespace render {
inline constexpr TuningEntry cloth_simplify_screen_share{TuningSection::Render, "cloth_simplify_screen_share", TuningKind::Float, false, TuningDefault::of_float(0.028f),
    "Cloth physics: a figure lower on screen than this share of the screen's height moves its cloth with the body (plain skinning); the cloth runs again above it. The switch has a margin of a tenth either way (0.028: below 54 and above 66 pixels at 2160) and blends over a quarter second. 0: every cloth figure on screen runs full cloth."};
inline constexpr TuningEntry tone_saturation{TuningSection::Render, "tone_saturation", TuningKind::Float, false, TuningDefault::of_float(0.96f),
    "Pull of the final colour towards its own luminance; 1 leaves it untouched."};
inline constexpr TuningEntry shadow_gain{TuningSection::Render, "shadow_gain", TuningKind::Float, false, TuningDefault::of_float(1.33f),
    "Multiplier on the ground's shadow cover and the objects' sun visibility."};
inline constexpr TuningEntry hdr_paper_white_nits{TuningSection::Render, "hdr_paper_white_nits", TuningKind::Float, false, TuningDefault::of_float(200.0f),
    "Luminance that SDR white maps to on an HDR display, nits."};
}  // namespace render

namespace combat {
inline constexpr TuningEntry candidate_radius{TuningSection::Combat, "candidate_radius", TuningKind::Int, true, TuningDefault::of_int(35),
    "Radius in cells the battle search looks for a target around a figure."};
inline constexpr TuningEntry chase_limit{TuningSection::Combat, "chase_limit", TuningKind::Int, true, TuningDefault::of_int(40),
    "Heuristic distance beyond which a figure gives up the chase."};
inline constexpr TuningEntry engaged_aggro{TuningSection::Combat, "engaged_aggro", TuningKind::Int, true, TuningDefault::of_int(10000),
    "Aggro at which a figure counts as engaged."};
inline constexpr TuningEntry provoked_aggro{TuningSection::Combat, "provoked_aggro", TuningKind::Int, true, TuningDefault::of_int(12000),
    "Aggro a figure is set to when it is struck."};
inline constexpr TuningEntry talk_reach{TuningSection::Combat, "talk_reach", TuningKind::Int, true, TuningDefault::of_int(3),
    "Cells within which the avatar can talk to a scripted object."};
inline constexpr TuningEntry dialog_delay_ticks{TuningSection::Combat, "dialog_delay_ticks", TuningKind::Int, true, TuningDefault::of_int(3),
    "Ticks between reaching a talk target and the dialog opening."};
inline constexpr TuningEntry cast_windup_constant{TuningSection::Combat, "cast_windup_constant", TuningKind::Int, true, TuningDefault::of_int(6),
    "Ticks added to a spell's own wind-up time."};
inline constexpr TuningEntry missile_flight_numerator{TuningSection::Combat, "missile_flight_numerator", TuningKind::Int, true, TuningDefault::of_int(1400),
    "Missile flight time: distance times this numerator over the denominator, ticks."};
inline constexpr TuningEntry missile_flight_denominator{TuningSection::Combat, "missile_flight_denominator", TuningKind::Int, true, TuningDefault::of_int(3000),
    "Divisor of missile_flight_numerator."};
inline constexpr TuningEntry shoot_from{TuningSection::Combat, "shoot_from", TuningKind::Int, true, TuningDefault::of_int(2),
    "Distance from which a manual attack uses the shot instead of the melee blow."};
inline constexpr TuningEntry flee_view{TuningSection::Combat, "flee_view", TuningKind::Int, true, TuningDefault::of_int(20),
    "Distance at which a frightened creature turns and runs, cells."};
inline constexpr TuningEntry flee_nudge{TuningSection::Combat, "flee_nudge", TuningKind::Int, true, TuningDefault::of_int(2),
    "How far a fleeing creature is nudged away from what frightened it, cells."};
}  // namespace combat

namespace loot {
inline constexpr TuningEntry loot_flag_delay_ticks{TuningSection::Loot, "loot_flag_delay_ticks", TuningKind::Int, true, TuningDefault::of_int(2),
    "Ticks between a corpse's loot flag being set and its drop being rolled."};
inline constexpr TuningEntry max_drop_items{TuningSection::Loot, "max_drop_items", TuningKind::Int, true, TuningDefault::of_int(6),
    "Most items one corpse's drop roll keeps."};
inline constexpr TuningEntry loot_reach{TuningSection::Loot, "loot_reach", TuningKind::Int, true, TuningDefault::of_int(3),
    "Cells within which the hero can take from a lootable object."};
}  // namespace loot

namespace campaign {
inline constexpr TuningEntry bind_search_radius{TuningSection::Campaign, "bind_search_radius", TuningKind::Int, true, TuningDefault::of_int(10),
    "Cells around a bindstone's cell searched for a free standing place."};
inline constexpr TuningEntry respawn_heartbeat_ticks{TuningSection::Campaign, "respawn_heartbeat_ticks", TuningKind::Int, true, TuningDefault::of_int(200),
    "Ticks between a dead hero's respawn heartbeats."};
}  // namespace campaign

namespace fog {
inline constexpr TuningEntry decay_period_ticks{TuningSection::Fog, "decay_period_ticks", TuningKind::Int, true, TuningDefault::of_int(60),
    "Ticks explored ground keeps its last seen level before it dims one step."};
}  // namespace fog

namespace rts {
inline constexpr TuningEntry work_needed{TuningSection::Rts, "work_needed", TuningKind::Int, true, TuningDefault::of_int(1000),
    "Work a gathering stroke must accumulate before the worker takes from the object."};
inline constexpr TuningEntry claim_range{TuningSection::Rts, "claim_range", TuningKind::Int, true, TuningDefault::of_int(10),
    "Cells within which the avatar can claim a monument."};
inline constexpr TuningEntry power_regen_period{TuningSection::Rts, "power_regen_period", TuningKind::Int, true, TuningDefault::of_int(60),
    "Ticks between a monument's power regeneration steps."};
inline constexpr TuningEntry slot_timer{TuningSection::Rts, "slot_timer", TuningKind::Int, true, TuningDefault::of_int(60),
    "Ticks a monument's summon slot takes."};
}  // namespace rts

namespace sim {
inline constexpr TuningEntry food_per_pulse{TuningSection::Sim, "food_per_pulse", TuningKind::Int, true, TuningDefault::of_int(7281),
    "The food one regen pulse costs an owned figure (0x1C71 = 7281, the engine's fraction)."};
inline constexpr TuningEntry sight_stride{TuningSection::Sim, "sight_stride", TuningKind::Int, true, TuningDefault::of_int(16),
    "The ticks between two sight updates of one figure (the stride spreads the cost)."};
inline constexpr TuningEntry collision_wait_ticks{TuningSection::Sim, "collision_wait_ticks", TuningKind::Int, true, TuningDefault::of_int(4),
    "Ticks a blocked figure waits before it tries another way round."};
inline constexpr TuningEntry ai_period{TuningSection::Sim, "ai_period", TuningKind::Int, true, TuningDefault::of_int(10),
    "Ticks between the computer player's decisions."};
inline constexpr TuningEntry ai_knowledge{TuningSection::Sim, "ai_knowledge", TuningKind::Int, true, TuningDefault::of_int(0),
    "What a computer player knows of the enemy: 0 fair (its own fog of war), 1 faithful (the engine's global influence layer)."};
inline constexpr TuningEntry allied_auras{TuningSection::Sim, "allied_auras", TuningKind::Int, true, TuningDefault::of_int(0),
    "Whether a friendly aura also reaches allied figures (0: only the caster's own figures)."};
}  // namespace sim

namespace light {
inline constexpr TuningEntry sun_gain{TuningSection::Light, "sun_gain", TuningKind::Float, false, TuningDefault::of_float(2.0f),
    "Sun gain of the Modern light."};
inline constexpr TuningEntry moon_gain{TuningSection::Light, "moon_gain", TuningKind::Float, false, TuningDefault::of_float(2.0f),
    "Moon gain of the Modern light."};
inline constexpr TuningEntry night_gain{TuningSection::Light, "night_gain", TuningKind::Float, false, TuningDefault::of_float(0.5f),
    "Share of the sun's light a moonlit night keeps (Modern light)."};
inline constexpr TuningEntry bounce{TuningSection::Light, "bounce", TuningKind::Float, false, TuningDefault::of_float(0.3f),
    "Share of the sun's light bounced back from the ground as ambient fill (Modern light)."};
inline constexpr TuningEntry ground_albedo{TuningSection::Light, "ground_albedo", TuningKind::Float, false, TuningDefault::of_float(0.35f),
    "Ground albedo the Modern light's bounce is computed from."};
inline constexpr TuningEntry exponent{TuningSection::Light, "exponent", TuningKind::Float, false, TuningDefault::of_float(1.35f),
    "Falloff exponent between the sunlit and the shaded side (Modern light)."};
inline constexpr TuningEntry object_cap{TuningSection::Light, "object_cap", TuningKind::Float, false, TuningDefault::of_float(2.7f),
    "Brightest a lit object may read before the tonemap (Modern light)."};
inline constexpr TuningEntry map_cap{TuningSection::Light, "map_cap", TuningKind::Float, false, TuningDefault::of_float(2.0f),
    "Brightest the ground's light map may read (Modern light)."};
inline constexpr TuningEntry ground_tone{TuningSection::Light, "ground_tone", TuningKind::Int, false, TuningDefault::of_int(1),
    "Ground correction of the Modern light: 0 off, 1 roll bright ground off below white, 2 also hold flat sunlit ground to the classic brightness of that hour."};
inline constexpr TuningEntry shadow_strength{TuningSection::Light, "shadow_strength", TuningKind::Float, false, TuningDefault::of_float(0.96f),
    "Light the shadowed ground loses (Modern light)."};
inline constexpr TuningEntry night_emission{TuningSection::Light, "night_emission", TuningKind::Float, false, TuningDefault::of_float(1.2f),
    "Share of an object's own colour a dark scene keeps (Modern light)."};
}  // namespace light

namespace net {
inline constexpr TuningEntry port{TuningSection::Net, "port", TuningKind::Int, false, TuningDefault::of_int(25000),
    "UDP port the LAN session binds and answers discovery on."};
inline constexpr TuningEntry discovery{TuningSection::Net, "discovery", TuningKind::Bool, false, TuningDefault::of_bool(true),
    "Whether the lobby answers LAN broadcast discovery (off: direct joins only)."};
inline constexpr TuningEntry name{TuningSection::Net, "name", TuningKind::Text, false, TuningDefault::of_text("player"),
    "Player name the lobby shows."};
inline constexpr TuningEntry sync_check_steps{TuningSection::Net, "sync_check_steps", TuningKind::Int, false, TuningDefault::of_int(16),
    "How many ticks between two world-hash comparisons in a LAN session (a power of two; the engine's default is 32, ours is 16 to find a divergence sooner)."};
inline constexpr TuningEntry upnp{TuningSection::Net, "upnp", TuningKind::Bool, false, TuningDefault::of_bool(true),
    "Whether the session's host maps its port on the router with UPnP IGD."};
inline constexpr TuningEntry stun_servers{TuningSection::Net, "stun_servers", TuningKind::Text, false, TuningDefault::of_text("stun.l.google.com:19302,stun1.l.google.com:19302,stun.cloudflare.com:3478"),
    "STUN servers asked for the public address, host:port, comma-separated (RFC 5389)."};
}  // namespace net

}  // namespace ks::game::tuning
// clang-format on
