// The interface cue table as data: the 106 ids with their retail constants and default files, and
// the ten retail interface sound constants no id stands for. A retail number is translated by its
// constant's name, as the scripts name it.
#include "ks/sound/names/ui_cue.hpp"

#include <array>

namespace ks::sound {
namespace {

struct UiCueRow {
    std::string_view name;
    std::uint32_t retail;
    std::string_view file;
};

constexpr std::array<UiCueRow, UiCue::kCount> kUiCueRows{{
    {"kMnuSoundClick", 1, "ui_default_click.wav"},                                    // 0
    {"kMnuSoundError", 2, "ui_default_error.wav"},                                    // 1
    {"kUiSoundAltX", 257, "dummy_silence.wav"},                                       // 2
    {"kUiSoundCheerio", 258, "ui_cheerio.wav"},                                       // 3
    {"kUiSoundAlarm", 259, "ui_alarm.wav"},                                           // 4
    {"kUiSoundMenuOpen", 301, "ui_default_open.wav"},                                 // 5
    {"kUiSoundMenuClose", 302, "ui_default_close.wav"},                               // 6
    {"kUiSoundGotoSuccess", 315, "ui_default_click.wav"},                             // 7
    {"kUiSoundGotoFailed", 316, "ui_default_error.wav"},                              // 8
    {"kUiSoundItemTake", 260, "ui_default_take.wav"},                                 // 9
    {"kUiSoundItemDestroy", 261, "ui_default_destroy_item.wav"},                      // 10
    {"kUiSoundEquipmentDrop", 262, "ui_default_drop.wav"},                            // 11
    {"kUiSoundScrollTake", 263, "ui_plans_scroll_take.wav"},                          // 12
    {"kUiSoundSpellTake", 264, "ui_default_klick.wav"},                               // 13
    {"kUiSoundSpellToBook", 265, "ui_spellbook_write_spell.wav"},                     // 14
    {"kUiSoundSpellMem", 266, "ui_spellbook_learn_spell.wav"},                        // 15
    {"kUiSoundSpellForget", 267, "ui_spellbook_spell_forget.wav"},                    // 16
    {"kUiSoundPagingSpellbook", 268, "ui_default_paging.wav"},                        // 17
    {"kUiSoundRecruitUnit", 269, "ui_default_click.wav"},                             // 18
    {"kUiSoundPlaceBuilding", 270, "dummy_silence.wav"},                              // 19
    {"kUiSoundPortal", 271, "world_enter_portal.wav"},                                // 20
    {"kUiSoundPlanScrollTake", 272, "ui_plans_scroll_take.wav"},                      // 21
    {"kUiSoundPlanScrollDrop", 273, "ui_default_drop.wav"},                           // 22
    {"kUiSoundPlanScrollPlace", 274, "ui_plans_scroll_drop.wav"},                     // 23
    {"kUiSoundPlanBuildingDrop", 275, "ui_plans_scroll_drop.wav"},                    // 24
    {"kUiSoundQuestboxItemDrop", 276, "ui_default_drop.wav"},                         // 25
    {"kUiSoundRuneTake", 278, "ui_runeboard_rune_take.wav"},                          // 26
    {"kUiSoundRuneDrop", 277, "ui_runeboard_rune_drop.wav"},                          // 27
    {"kUiSoundMonumentActivate", 279, "ui_runeboard_rune_activate.wav"},              // 28
    {"kUiSoundMerchantHilight", 280, "ui_default_click.wav"},                         // 29
    {"kUiSoundBuildingDone", 304, "ui_building_ready.wav"},                           // 30
    {"kUiSoundBuildingHit", 305, "dummy_silence.wav"},                                // 31
    {"kUiSoundMenuLootOpen", 281, "ui_other_lootmenu.wav"},                           // 32
    {"kUiSoundSummonHero", 282, "ui_default_click.wav"},                              // 33
    {"kUiSoundSummonWorker", 283, "ui_default_click.wav"},                            // 34
    {"kUiSoundLevelUp", 311, "ui_level_up.wav"},                                      // 35
    {"kUiSoundJingleAttack", 312, "ui_jingle_attack.wav"},                            // 36
    {"kUiSoundJingleAttackAlliance", 313, "ui_jingle_attack.wav"},                    // 37
    {"kUiSoundAttackedUnit", 306, "dummy_silence.wav"},                               // 38
    {"kUiSoundAttackedHero", 308, "dummy_silence.wav"},                               // 39
    {"kUiSoundEnemySpotted", 314, "ui_lookout.wav"},                                  // 40
    {"kUiSoundKilledHero", 310, "dummy_silence.wav"},                                 // 41
    {"kUiSoundPlayerBind", 285, "object_bindstone_activate.wav"},                     // 42
    {"kUiSoundInterjection", 286, "ui_interjection.wav"},                             // 43
    {"kUiSoundSelectBuilding", 352, "ui_select_building.wav"},                        // 44
    {"kUiSoundArmourLeather", 287, "ui_equipment_armour_leather.wav"},                // 45
    {"kUiSoundArmourChain", 288, "ui_equipment_armour_chain.wav"},                    // 46
    {"kUiSoundArmourPlate", 289, "ui_equipment_armour_plate.wav"},                    // 47
    {"kUiSoundArmourCloth", 290, "ui_equipment_armour_cloth.wav"},                    // 48
    {"kUiSoundShieldWood", 291, "ui_equipment_shield_wood.wav"},                      // 49
    {"kUiSoundShieldMetal", 292, "ui_equipment_shield_metal.wav"},                    // 50
    {"kUiSoundWeaponSword", 293, "ui_equipment_weapon_sword.wav"},                    // 51
    {"kUiSoundWeaponMetal", 295, "ui_equipment_weapon_metal.wav"},                    // 52
    {"kUiSoundWeaponWood", 296, "ui_equipment_weapon_wood.wav"},                      // 53
    {"kUiSoundWeaponAxe", 297, "ui_equipment_weapon_axe.wav"},                        // 54
    {"kUiSoundRing", 298, "ui_equipment_ring.wav"},                                   // 55
    {"kUiSoundScroll", 299, "ui_equipment_scroll.wav"},                               // 56
    {"kUiSoundBuildHouseSuccess", 317, "ui_plans_place_building.wav"},                // 57
    {"kUiSoundBuildHouseFailed", 318, "ui_default_error.wav"},                        // 58
    {"kUiSoundSetRallyPointSuccess", 321, "ui_place_flag.wav"},                       // 59
    {"kUiSoundSetRallyPointFailed", 322, "ui_default_error.wav"},                     // 60
    {"kUiSoundCastSpellFailed", 320, "ui_default_error.wav"},                         // 61
    {"kUiSoundStartWorkAtBuildingSuccess", 323, "ui_select_building.wav"},            // 62
    {"kUiSoundStartWorkAtBuildingFailed", 324, "ui_default_error.wav"},               // 63
    {"kUiSoundAttackSuccess", 325, "ui_attack_success.wav"},                          // 64
    {"kUiSoundAttackFailed", 326, "ui_default_error.wav"},                            // 65
    {"kUiSoundAttackBuildingSuccess", 327, "ui_attack_success.wav"},                  // 66
    {"kUiSoundAttackBuildingFailed", 328, "ui_default_error.wav"},                    // 67
    {"kUiSoundCutTreeSuccess", 329, "ui_cut_tree_success.wav"},                       // 68
    {"kUiSoundCutTreeFailed", 330, "ui_default_error.wav"},                           // 69
    {"kUiSoundCrushStoneSuccess", 331, "ui_crush_stone_success.wav"},                 // 70
    {"kUiSoundCrushStoneFailed", 332, "ui_default_error.wav"},                        // 71
    {"kUiSoundCollectBrushWoodSuccess", 335, "ui_default_click.wav"},                 // 72
    {"kUiSoundCollectBrushWoodFailed", 336, "ui_default_error.wav"},                  // 73
    {"kUiSoundCollectCoalSuccess", 337, "ui_collect_coal_success.wav"},               // 74
    {"kUiSoundCollectCoalFailed", 338, "ui_default_error.wav"},                       // 75
    {"kUiSoundCollectIronSuccess", 339, "ui_collect_iron_success.wav"},               // 76
    {"kUiSoundCollectIronFailed", 340, "ui_default_error.wav"},                       // 77
    {"kUiSoundFollowSuccess", 341, "ui_follow_success.wav"},                          // 78
    {"kUiSoundFollowFailed", 342, "ui_default_error.wav"},                            // 79
    {"kUiSoundLootSuccess", 344, "ui_default_click.wav"},                             // 80
    {"kUiSoundLootFailed", 345, "ui_default_error.wav"},                              // 81
    {"kUiSoundRollLoamSuccess", 346, "ui_default_click.wav"},                         // 82
    {"kUiSoundRollLoamFailed", 347, "ui_default_error.wav"},                          // 83
    {"kUiSoundTradeSuccess", 348, "ui_trade_success.wav"},                            // 84
    {"kUiSoundTradeFailed", 349, "ui_default_error.wav"},                             // 85
    {"kUiSoundTalkFailed", 351, "ui_default_error.wav"},                              // 86
    {"kUiSoundTalkSuccess", 350, "ui_default_click.wav"},                             // 87
    {"kUiSoundobject_attack_signal_troops", 353, "object_attack_signal_troops.wav"},  // 88
    {"kUiSoundobject_colosseum_applause", 354, "object_colosseum_applause.wav"},      // 89
    {"kUiSoundobject_colosseum_boohs", 355, "object_colosseum_boohs.wav"},            // 90
    {"kUiSoundobject_colosseum_cheers", 356, "object_colosseum_cheers.wav"},          // 91
    {"kUiSoundobject_dragon_spawn", 357, "object_dragon_spawn.wav"},                  // 92
    {"kUiSoundobject_empyria_bard_1", 358, "object_empyria_bard_1.wav"},              // 93
    {"kUiSoundobject_empyria_bard_2", 359, "object_empyria_bard_2.wav"},              // 94
    {"kUiSoundobject_empyria_bard_3", 360, "object_empyria_bard_3.wav"},              // 95
    {"kUiSoundobject_empyria_bard_4", 361, "object_empyria_bard_4.wav"},              // 96
    {"kUiSoundobject_empyria_bazaar_1", 362, "object_empyria_bazaar_1.wav"},          // 97
    {"kUiSoundobject_empyria_bazaar_2", 363, "object_empyria_bazaar_2.wav"},          // 98
    {"kUiSoundobject_empyria_crowd_1", 364, "object_empyria_crowd_1.wav"},            // 99
    {"kUiSoundobject_empyria_crowd_2", 365, "object_empyria_crowd_2.wav"},            // 100
    {"kUiSoundobject_howling_heads", 366, "object_howling_heads.wav"},                // 101
    {"kUiSoundobject_pentacle_destroyed", 367, "object_pentacle_destroyed.wav"},      // 102
    {"kUiSoundobject_sacred_freedom", 368, "object_sacred_freedom.wav"},              // 103
    {"kUiSoundobject_stoneexplosion", 369, "object_stoneexplosion.wav"},              // 104
    {"kUiSoundobject_volcano_grumble", 370, "object_volcano_grumble.wav"},            // 105
}};

struct RetailUiSound {
    std::uint32_t number;
    std::string_view name;
};

// Retail interface sounds without an id of their own.
constexpr std::array<RetailUiSound, 10> kUnplayedUiSounds{{
    {284, "kUiSoundSummonUnit"},
    {294, "kUiSoundWeaponStaff"},
    {300, "kUiSoundFormation"},
    {303, "kUiSoundEnterPortal"},
    {307, "kUiSoundAttackedBase"},
    {309, "kUiSoundAttackedMainchar"},
    {319, "kUiSoundCastSpellSuccess"},
    {333, "kUiSoundCollectMithrilSuccess"},
    {334, "kUiSoundCollectMithrilFailed"},
    {343, "kUiSoundLootMenuOpen"},
}};

// The retail constant of a number: 1 and 2, 257 to 370; empty otherwise.
std::string_view retail_ui_sound_name(std::uint32_t number) {
    if (number != 1 && number != 2 && (number < 257 || number > 370)) return {};
    for (const UiCueRow& row : kUiCueRows)
        if (row.retail == number) return row.name;
    for (const RetailUiSound& sound : kUnplayedUiSounds)
        if (sound.number == number) return sound.name;
    return {};
}

}  // namespace

std::string_view UiCue::name(std::uint8_t id) {
    return id < kCount ? kUiCueRows[id].name : std::string_view();
}

std::string_view UiCue::file(std::uint8_t id) {
    return id < kCount ? kUiCueRows[id].file : std::string_view();
}

std::uint8_t UiCue::from_retail(std::uint32_t number) {
    const std::string_view wanted = retail_ui_sound_name(number);
    if (wanted.empty()) return kNone;
    for (std::size_t id = 0; id < kCount; ++id)
        if (kUiCueRows[id].name == wanted) return static_cast<std::uint8_t>(id);
    return kNone;
}

}  // namespace ks::sound
