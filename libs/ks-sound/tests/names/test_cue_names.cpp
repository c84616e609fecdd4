#include <gtest/gtest.h>

#include <cmath>

#include "ks/sound/names/cue_names.hpp"
#include "ks/sound/names/lan_notice.hpp"
#include "ks/sound/names/ui_cue.hpp"

namespace ks::sound {
namespace {

using CueNameList = std::vector<std::string>;

TEST(CueNames, WorkSoundsByExactName) {
    EXPECT_EQ(WorkSound::from_anim_name("work_build"), 7);
    EXPECT_EQ(WorkSound::from_anim_name("work_cut_tree"), 0);
    EXPECT_EQ(WorkSound::from_anim_name("work_johnthefisherman"), 11);
    EXPECT_EQ(WorkSound::from_anim_name("Work_Build"), WorkSound::kNone);
    EXPECT_EQ(WorkSound::from_anim_name("work_build "), WorkSound::kNone);
    EXPECT_EQ(WorkSound::name(10), "work_cattlebreeding");
    EXPECT_EQ(WorkSound::name(WorkSound::kNone), std::nullopt);
}

TEST(CueNames, StepsAndStride) {
    EXPECT_EQ(step_cue("Figure_TiTaN_x", false), "step_titan");
    EXPECT_EQ(step_cue("blade_and_talon", false), "step_talon");
    EXPECT_EQ(step_cue("Blade", false), "step_blade");
    EXPECT_EQ(step_cue("", false), "step_normal");
    EXPECT_EQ(step_cue("titan", true), "walk");
    EXPECT_EQ(footstep_stride(1.25f), 1.25f);
    EXPECT_EQ(footstep_stride(0.0f), 0.05f);
    EXPECT_EQ(footstep_stride(-3.0f), 0.05f);
    EXPECT_EQ(footstep_stride(NAN), 0.05f);
}

TEST(CueNames, FightCandidates) {
    struct Row {
        const char* model;
        FightAction action;
        CueNameList want;
    };
    const Row rows[] = {
        {"figure_hero_female+armor", FightAction::Die, {"battle_hero_f_die"}},
        {"hero_male", FightAction::Attack, {"battle_hero_m_attack"}},
        {"hero", FightAction::Attack, {"battle_hero_m_attack"}},
        {"figure_npc_swine_small",
         FightAction::Attack,
         {"battle_npc_swine_attack", "battle_npc_wildboar_attack"}},
        {"figure_boss_ogre", FightAction::Scream, {"battle_npc_ogre_scream"}},
        {"figure_titan_stone_big", FightAction::Die, {"battle_titan_stone_die"}},
        {"figure_orc_swarm", FightAction::Scream, {"battle_orc_swarm_scream", "battle_race_orc_scream"}},
        {"figure_orc_warrior+swarm", FightAction::Scream, {"battle_race_orc_scream"}},
        {"figure_darkelf", FightAction::Attack, {"battle_race_darkelf_attack"}},
        {"figure_", FightAction::Die, {}},
        {"figure", FightAction::Die, {}},
        {"figure_Orc_x", FightAction::Die, {}},
    };
    for (const Row& r : rows) EXPECT_EQ(fight_cue_candidates(r.model, r.action), r.want) << r.model;
}

TEST(CueNames, WeaponCues) {
    EXPECT_EQ(weapon_hit_cue(1), "battle_hit_fist");
    EXPECT_EQ(weapon_miss_cue(16), "battle_miss_staff");
    EXPECT_EQ(weapon_miss_cue(17), "battle_miss_bow");
    EXPECT_EQ(weapon_miss_cue(20), "battle_hit_mouth");
    EXPECT_EQ(weapon_hit_cue(19), "battle_hit_claw");
    EXPECT_EQ(weapon_miss_cue(19), std::nullopt);
    EXPECT_EQ(weapon_hit_cue(21), std::nullopt);
    EXPECT_EQ(weapon_miss_cue(21), std::nullopt);
    EXPECT_EQ(weapon_hit_cue(0), std::nullopt);
    EXPECT_EQ(weapon_hit_cue(22), std::nullopt);
    EXPECT_EQ(weapon_hit_cue(65535), std::nullopt);
}

TEST(CueNames, SpellCues) {
    struct Row {
        const char* spell;
        const char* hit;
        const char* cast;
    };
    const Row rows[] = {
        {"em_fire_Fireball", "spell_hit_fireball", "spell_cast_fire"},
        {"WHITE_shock", "spell_hit_shock", "spell_cast_white"},
        {"wm_heal", "spell_hit_healing", "spell_cast_white"},
        {"em_fire_storm", "spell_hit", "spell_cast_fire"},
        {"bm_x", "spell_hit_default_black", "spell_cast_black"},
        {"fireball_big", "spell_hit", "spell_cast"},
        {"em_ice_", "spell_hit_freeze", "spell_cast_ice"},
        {"em_air_wm_x", "spell_hit_elektro", "spell_cast_air"},
        {"", "spell_hit", "spell_cast"},
        {"mm_Voodoo", "spell_hit_vodoo", "spell_cast_mental"},
        {"em_earth_PETRYFY", "spell_hit_petrify", "spell_cast_earth"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(spell_hit_cue(r.spell), r.hit) << r.spell;
        EXPECT_EQ(spell_cast_cue(r.spell), r.cast) << r.spell;
    }
    EXPECT_EQ(spell_school_from_name("x_MENTAL"), SpellSchool::Mental);
}

TEST(UiCueTable, FromRetail) {
    const std::pair<std::uint32_t, std::uint8_t> rows[] = {
        {1, 0},   {2, 1},   {301, 5},   {277, 27},  {278, 26},  {370, 105}, {257, 2},
        {0, 255}, {3, 255}, {256, 255}, {371, 255}, {284, 255}, {343, 255}, {0xFFFFFFFF, 255},
    };
    for (auto [number, id] : rows) EXPECT_EQ(UiCue::from_retail(number), id) << number;
}

TEST(UiCueTable, NamesAndFiles) {
    EXPECT_EQ(UiCue::name(0), "kMnuSoundClick");
    EXPECT_EQ(UiCue::name(105), "kUiSoundobject_volcano_grumble");
    for (std::uint8_t id : {0, 7, 18, 29, 33, 34, 72, 80, 82, 87})
        EXPECT_EQ(UiCue::file(id), "ui_default_click.wav");
    for (std::uint8_t id : {2, 19, 31, 38, 39, 41}) EXPECT_EQ(UiCue::file(id), "dummy_silence.wav");
    EXPECT_EQ(UiCue::file(106), "");
    // Every id is found again from its retail number.
    int found = 0;
    for (std::uint32_t n = 0; n < 400; ++n)
        if (UiCue::from_retail(n) != UiCue::kNone) ++found;
    EXPECT_EQ(found, 106);
}

TEST(LanNotice, NamesTheFirstBoundPort) {
    const std::uint16_t ports[] = {8080, 9000};
    EXPECT_EQ(lan_port_notice(ports),
              "LAN session bound on UDP port 8080 (first run: allow Halvendor in Windows Firewall's inbound "
              "UDP rules "
              "for this port, or discovery finds no games)");
    EXPECT_TRUE(lan_port_notice({}).starts_with("LAN session bound on UDP port 0 (first run"));
}

}  // namespace
}  // namespace ks::sound
