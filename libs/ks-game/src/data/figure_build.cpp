// Figure records built from the game data: a new figure of a unit, a hero from a character,
// and the unit data given to an existing record of a unit without a creature.
//
// Every builder starts from the stat bases, fills the equipment (adding the item modifiers),
// takes the set effect, then the maxima of life and mana, then the attack values, so each
// later step sees the bonuses of the earlier ones. Units use the short life formula and
// weapon damage scaled by their level; heroes use the long life rule above level 30 and
// unscaled weapons, and never stand unarmed without values. No record leaves a builder with
// damage taken or mana spent.
#include <iterator>

#include "ks/game/data/figure_tables.hpp"

namespace ks::game {
namespace {

// State bits a unit's record takes from its flag bytes.
constexpr std::uint32_t kRaceFlagBit = 0x1;         // bit 0 of the race's flags
constexpr std::uint32_t kUnitFlagBit0 = 0x800;      // bit 0 of the unit's flags
constexpr std::uint32_t kUnitFlagBit1 = 0x1000000;  // bit 1 of the unit's flags
constexpr unsigned kTemplateFlagShift = 11;

constexpr std::int16_t kHeroResistance = 30;
constexpr std::int16_t kHeroSpeed = 100;
constexpr std::uint16_t kHeroScaling = 100;
constexpr std::uint16_t kHeroParty = 1;

// The character's attributes in their order (agility, charisma, dexterity, intelligence,
// stamina, strength, wisdom) as stat kinds.
constexpr StatKind kAttributeKinds[7] = {StatKind::Agility,      StatKind::Charisma, StatKind::Dexterity,
                                         StatKind::Intelligence, StatKind::Stamina,  StatKind::Strength,
                                         StatKind::Wisdom};

void place(FigureRecord& f, std::uint16_t x, std::uint16_t y) {
    f.cell = {x, y};
    f.second_cell = {x, y};
}

}  // namespace

bool FigureTables::unit_has_creature(std::uint16_t unit) const {
    const UnitRecord* u = unit_record(unit);
    return u && u->creature_id != 0;
}

std::optional<FigureRecord> FigureTables::figure_from_unit(std::uint16_t unit, std::uint16_t x,
                                                           std::uint16_t y, std::uint16_t party,
                                                           std::uint32_t npc) const {
    const UnitRecord* u = unit_record(unit);
    if (!u || u->creature_id == 0) return std::nullopt;
    FigureRecord f;
    for (std::size_t k = 0; k < kStatCount; ++k) f.stats[k].base = static_cast<std::int16_t>(u->stats[k]);
    f.stat(StatKind::AC).base = static_cast<std::int16_t>(u->ac_base);

    const auto race = race_flags.find(u->race);
    const std::uint8_t race_bits = race == race_flags.end() ? 0 : race->second;
    f.state_flags = ((u->flags & 0x1) ? kUnitFlagBit0 : 0) | ((u->flags & 0x2) ? kUnitFlagBit1 : 0) |
                    ((race_bits & 0x1) ? kRaceFlagBit : 0);

    place(f, x, y);
    f.owner = party;
    f.npc = npc;
    f.unit = unit;
    f.race = u->race;
    f.level = u->level;
    f.head = u->head;
    f.scaling = u->scaling;
    f.kind = merchant_units.count(unit) ? kMerchantFigureKind : kUnitFigureKind;

    fill_equipment(f, u->equipment);
    f.combat_trait = set_effect(f);
    update_max_health_mana(f, false);
    recompute_stats(f, true);
    return f;
}

FigureRecord FigureTables::figure_from_template(const CharacterRecord& character,
                                                std::span<const EquipEntry> equipment, std::uint16_t x,
                                                std::uint16_t y) const {
    FigureRecord f;
    place(f, x, y);
    f.owner = kHeroParty;
    f.level = character.level == 0 ? 1 : character.level;
    // The character's flag byte (the one after its attributes) lands on bit 11.
    f.state_flags = std::uint32_t{character.female} << kTemplateFlagShift;
    f.head = character.head;
    f.scaling = kHeroScaling;
    f.kind = kHeroFigureKind;

    for (std::size_t i = 0; i < std::size(kAttributeKinds); ++i)
        f.stat(kAttributeKinds[i]).base = static_cast<std::int16_t>(character.attributes[i]);
    for (StatKind k :
         {StatKind::ResistFire, StatKind::ResistIce, StatKind::ResistMindMagic, StatKind::ResistBlackMagic})
        f.stat(k).base = kHeroResistance;
    for (StatKind k : {StatKind::WalkSpeed, StatKind::FightSpeed, StatKind::CastSpeed})
        f.stat(k).base = kHeroSpeed;

    fill_equipment(f, equipment);
    f.combat_trait = set_effect(f);
    update_max_health_mana(f, true);
    recompute_stats(f, false);
    if (main_weapon(f) == WeaponValues{}) set_main_weapon(f, kUnarmedWeapon);
    return f;
}

bool FigureTables::apply_bare_unit(FigureRecord& figure, std::uint16_t unit) const {
    const UnitRecord* u = unit_record(unit);
    if (!u || u->creature_id != 0) return false;
    figure.unit = unit;
    figure.scaling = u->scaling;
    figure.head = u->head;
    figure.stat(StatKind::AC).base = static_cast<std::int16_t>(u->ac_base);
    fill_equipment(figure, u->equipment);
    figure.combat_trait = set_effect(figure);
    update_max_health_mana(figure, false);
    recompute_stats(figure, true);
    return true;
}

}  // namespace ks::game
