// The figure, combat and spell naming rules, each a short walk over one of the tables below.
#include "ks/sound/names/cue_names.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "text_scan.hpp"

namespace ks::sound {
namespace {

constexpr std::array<std::string_view, WorkSound::kCount> kWorkSoundNames{
    "work_cut_tree",    "work_cut_stone", "work_get_ore",        "work_get_iron",
    "work_get_bronze",  "work_get_coal",  "work_get_food",       "work_build",
    "work_smithhammer", "work_smithhold", "work_cattlebreeding", "work_johnthefisherman",
};

struct WeaponCues {
    std::optional<std::string_view> hit;
    std::optional<std::string_view> miss;
};

// Indexed by weapon type; 0 has no cue.
const std::array<WeaponCues, 22> kWeaponCues{{
    {std::nullopt, std::nullopt},
    {"battle_hit_fist", "battle_miss_fist"},           // 1 kDrwWtDefault
    {"battle_hit_fist", "battle_miss_fist"},           // 2 kDrwWtHand
    {"battle_hit_1hdagger", "battle_miss_sword"},      // 3 kDrwWt1HDagger
    {"battle_hit_1hsword", "battle_miss_sword"},       // 4 kDrwWt1HSword
    {"battle_hit_1haxe", "battle_miss_sword"},         // 5 kDrwWt1HAxe
    {"battle_hit_1hmacespiky", "battle_miss_hammer"},  // 6 kDrwWt1HMaceSpiky
    {"battle_hit_1hhammer", "battle_miss_hammer"},     // 7 kDrwWt1HHammer
    {"battle_hit_1hstaff", "battle_miss_staff"},       // 8 kDrwWt1HStaff
    {"battle_hit_2hsword", "battle_miss_sword"},       // 9 kDrwWt2HSword
    {"battle_hit_2haxe", "battle_miss_sword"},         // 10 kDrwWt2HAxe
    {"battle_hit_2hmace", "battle_miss_hammer"},       // 11 kDrwWt2HMace
    {"battle_hit_2hhammer", "battle_miss_hammer"},     // 12 kDrwWt2HHammer
    {"battle_hit_2hstaff", "battle_miss_staff"},       // 13 kDrwWt2HStaff
    {"battle_hit_2hspear", "battle_miss_staff"},       // 14 kDrwWt2HSpear
    {"battle_hit_2hhalberd", "battle_miss_sword"},     // 15 kDrwWt2HHalberd
    {"battle_hit_2hbow", "battle_miss_staff"},         // 16 kDrwWt2HBow
    {"battle_hit_2hcrossbow", "battle_miss_bow"},      // 17 kDrwWt2HCrossbow
    {"battle_hit_1hmaceblunt", "battle_miss_hammer"},  // 18 kDrwWt1HMaceBlunt
    {"battle_hit_claw", std::nullopt},                 // 19 kDrwWt1HClaw
    {"battle_hit_mouth", "battle_hit_mouth"},          // 20 kDrwWtMouth
    {std::nullopt, std::nullopt},                      // 21 kDrwWtThrow
}};

struct SchoolCues {
    std::string_view cast;
    std::string_view default_hit;
};

constexpr std::array<SchoolCues, 8> kSchoolCues{{
    {"spell_cast_fire", "spell_hit"},
    {"spell_cast_ice", "spell_hit_freeze"},
    {"spell_cast_earth", "spell_hit_petrify"},
    {"spell_cast_air", "spell_hit_elektro"},
    {"spell_cast_white", "spell_hit_healing"},
    {"spell_cast_black", "spell_hit_default_black"},
    {"spell_cast_mental", "spell_hit_hypnotize"},
    {"spell_cast", "spell_hit"},
}};

constexpr std::array<std::pair<std::string_view, SpellSchool>, 10> kSchoolMarkers{{
    {"em_fire", SpellSchool::Fire},
    {"em_ice", SpellSchool::Ice},
    {"em_earth", SpellSchool::Earth},
    {"em_air", SpellSchool::Air},
    {"wm_", SpellSchool::White},
    {"white", SpellSchool::White},
    {"bm_", SpellSchool::Black},
    {"black", SpellSchool::Black},
    {"mm_", SpellSchool::Mental},
    {"mental", SpellSchool::Mental},
}};

// The hit table: a spell name's last word and its cue ("vodoo", "petryfy" as the install spells them).
constexpr std::array<std::pair<std::string_view, std::string_view>, 50> kSpellHitKeywords{{
    {"fog", "spell_hit_fog"},
    {"pain", "spell_hit_pain"},
    {"shock", "spell_hit_shock"},
    {"guard", "spell_hit_guard"},
    {"hallow", "spell_hit_guard"},
    {"death", "spell_hit_death"},
    {"deathtouch", "spell_hit_death"},
    {"vodoo", "spell_hit_vodoo"},
    {"voodoo", "spell_hit_vodoo"},
    {"decay", "spell_hit_decay"},
    {"freeze", "spell_hit_freeze"},
    {"iceblock", "spell_hit_freeze"},
    {"poison", "spell_hit_poison"},
    {"weaken", "spell_hit_weaken"},
    {"weakness", "spell_hit_weaken"},
    {"plague", "spell_hit_pestilence"},
    {"pestilence", "spell_hit_pestilence"},
    {"lifetap", "spell_hit_lifetap"},
    {"healing", "spell_hit_healing"},
    {"greaterhealing", "spell_hit_healing"},
    {"petrify", "spell_hit_petrify"},
    {"petryfy", "spell_hit_petrify"},
    {"manatap", "spell_hit_manatap"},
    {"fireball", "spell_hit_fireball"},
    {"iceburst", "spell_hit_iceburst"},
    {"areapain", "spell_hit_painarea"},
    {"painarea", "spell_hit_painarea"},
    {"slowness", "spell_hit_slowness"},
    {"blizzard", "spell_hit_blizzard"},
    {"mutation", "spell_hit_mutation"},
    {"fireburst", "spell_hit_fireburst"},
    {"hypnotize", "spell_hit_hypnotize"},
    {"iceshield", "spell_hit_iceshield"},
    {"manadrain", "spell_hit_manadrain"},
    {"quickness", "spell_hit_quickness"},
    {"spanghost", "spell_hit_spanghost"},
    {"fireshield", "spell_hit_fireshield"},
    {"remediless", "spell_hit_remediless"},
    {"strengthen", "spell_hit_strengthen"},
    {"regenerate", "spell_hit_regenerate"},
    {"curepoison", "spell_hit_curepoison"},
    {"illuminate", "spell_hit_illuminate"},
    {"rainoffire", "spell_hit_rainoffire"},
    {"flexibility", "spell_hit_flexibility"},
    {"curedisease", "spell_hit_curedisease"},
    {"summondemon", "spell_hit_summondemon"},
    {"summongoblin", "spell_hit_summongoblin"},
    {"inflexibility", "spell_hit_inflexibility"},
    {"darkbanishing", "spell_hit_darkbanishing"},
    {"summonskeleton", "spell_hit_summonskeleton"},
}};

std::string_view fight_action_word(FightAction action) {
    switch (action) {
        case FightAction::Attack:
            return "attack";
        case FightAction::Scream:
            return "scream";
        case FightAction::Die:
            return "die";
    }
    return "attack";
}

std::string joined(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) out += p;
    return out;
}

}  // namespace

std::uint8_t WorkSound::from_anim_name(std::string_view name) {
    for (std::uint8_t k = 0; k < kCount; ++k)
        if (kWorkSoundNames[k] == name) return k;
    return kNone;
}

std::optional<std::string_view> WorkSound::name(std::uint8_t kind) {
    if (kind >= kCount) return std::nullopt;
    return kWorkSoundNames[kind];
}

std::string_view step_cue(std::string_view model_name, bool is_avatar) {
    if (is_avatar) return "walk";
    const std::string lowered = text_scan::ascii_lower(model_name);
    if (lowered.find("titan") != std::string::npos) return "step_titan";
    if (lowered.find("talon") != std::string::npos) return "step_talon";
    if (lowered.find("blade") != std::string::npos) return "step_blade";
    return "step_normal";
}

float footstep_stride(float tuned_value) {
    return std::isnan(tuned_value) ? 0.05f : std::max(tuned_value, 0.05f);
}

std::vector<std::string> fight_cue_candidates(std::string_view model_name, FightAction action) {
    const std::string_view whole = model_name.substr(0, model_name.find('+'));
    std::string_view name = whole;
    if (name.size() >= 7 && name.starts_with("figure_")) name.remove_prefix(7);
    const std::size_t first = name.find('_');
    const std::string_view race = name.substr(0, first);
    std::string_view sub_kind;
    if (first != std::string_view::npos) {
        const std::string_view rest = name.substr(first + 1);
        sub_kind = rest.substr(0, rest.find('_'));
    }
    const std::string_view word = fight_action_word(action);

    std::vector<std::string> out;
    if (race == "titan") {
        out.push_back(joined({"battle_titan_", sub_kind, "_", word}));
    } else if (race == "npc" || race == "boss" || race == "animal") {
        out.push_back(joined({"battle_npc_", sub_kind, "_", word}));
        if (sub_kind == "swine") out.push_back(joined({"battle_npc_wildboar_", word}));
    } else if (race == "hero") {
        out.push_back(joined({"battle_hero_", sub_kind == "female" ? "f" : "m", "_", word}));
    } else if (race == "human" || race == "troll" || race == "dwarf" || race == "orc" || race == "elf" ||
               race == "darkelf") {
        if (whole.find("swarm") != std::string_view::npos)
            out.push_back(joined({"battle_", race, "_swarm_", word}));
        out.push_back(joined({"battle_race_", race, "_", word}));
    }
    return out;
}

std::optional<std::string_view> weapon_hit_cue(std::uint16_t weapon_type) {
    return weapon_type < kWeaponCues.size() ? kWeaponCues[weapon_type].hit : std::nullopt;
}

std::optional<std::string_view> weapon_miss_cue(std::uint16_t weapon_type) {
    return weapon_type < kWeaponCues.size() ? kWeaponCues[weapon_type].miss : std::nullopt;
}

SpellSchool spell_school_from_name(std::string_view spell_name) {
    const std::string lowered = text_scan::ascii_lower(spell_name);
    for (const auto& [marker, school] : kSchoolMarkers)
        if (lowered.find(marker) != std::string::npos) return school;
    return SpellSchool::None;
}

std::string_view spell_cast_cue(std::string_view spell_name) {
    return kSchoolCues[static_cast<std::size_t>(spell_school_from_name(spell_name))].cast;
}

std::string_view spell_hit_cue(std::string_view spell_name) {
    const std::size_t last = spell_name.rfind('_');
    const std::string word =
        text_scan::ascii_lower(last == std::string_view::npos ? spell_name : spell_name.substr(last + 1));
    for (const auto& [keyword, cue] : kSpellHitKeywords)
        if (keyword == word) return cue;
    return kSchoolCues[static_cast<std::size_t>(spell_school_from_name(spell_name))].default_hit;
}

}  // namespace ks::sound
