// The naming rules that turn what the world reports into cue names: the work sound of a worker's
// animation, the footstep cue of a walking figure and the distance between two footsteps, the
// candidate cues of a fight action (best first; the caller takes the first the effect sound table
// holds), the hit and miss cues of a weapon type, and the school, cast cue and hit cue of a spell.
// "No cue" is an ordinary answer; nothing here fails or plays anything.
//
// Pure functions over fixed tables: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ks::sound {

// The work sound kind of a worker: 0 "work_cut_tree" to 11 "work_johnthefisherman", each name
// also its cue; kNone for none.
struct WorkSound {
    static constexpr std::uint8_t kNone = 255;
    static constexpr std::uint8_t kCount = 12;
    // The kind whose name equals the animation name exactly, else kNone.
    static std::uint8_t from_anim_name(std::string_view name);
    // The kind's name and cue; none for kNone and unknown values.
    static std::optional<std::string_view> name(std::uint8_t kind);
};

enum class FightAction : std::uint8_t { Attack = 0, Scream = 1, Die = 2 };

// "walk" for the avatar; else by the lowered model name "step_titan", "step_talon", "step_blade"
// (tested in this order), or "step_normal".
std::string_view step_cue(std::string_view model_name, bool is_avatar);

// The footstep stride in world units from the tuned `footstep_stride`: at least 0.05 (also for a
// value that is not a number).
float footstep_stride(float tuned_value);

// The candidate cues of a fight action by the race and sub-kind in the model name.
std::vector<std::string> fight_cue_candidates(std::string_view model_name, FightAction action);

// Weapon types 1 (kDrwWtDefault) to 21 (kDrwWtThrow); every other type has no cue.
std::optional<std::string_view> weapon_hit_cue(std::uint16_t weapon_type);
std::optional<std::string_view> weapon_miss_cue(std::uint16_t weapon_type);

enum class SpellSchool : std::uint8_t {
    Fire = 0,
    Ice = 1,
    Earth = 2,
    Air = 3,
    White = 4,
    Black = 5,
    Mental = 6,
    None = 7,
};

// The first school marker the lowered name contains ("em_fire", "em_ice", "em_earth", "em_air",
// "wm_", "white", "bm_", "black", "mm_", "mental"), or None.
SpellSchool spell_school_from_name(std::string_view spell_name);
// The cast cue of the name's school.
std::string_view spell_cast_cue(std::string_view spell_name);
// The cue of the name's last word when it is a keyword of the hit table, else the school's default.
std::string_view spell_hit_cue(std::string_view spell_name);

}  // namespace ks::sound
