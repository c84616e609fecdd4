// The game-data table registry as data, and the column index that rows read through.
//
// Every known table is one entry of `retail_tables()`, in three groups. Whole layouts give the
// row size and every column's place. Partial layouts place the fields whose bytes are known,
// packed from byte 0, with raw columns (named after their offset) over the bytes between them,
// so a column's offset is always the sum of the sizes before it; the columns whose place is not
// known follow, unplaced, and read as absent. A partial layout without a row size keeps its
// chunk raw: the parser never guesses at a record's length. The last group names tables and
// the columns callers read, with no layout at all.
#include "ks/game/data/game_schema.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace ks::game {
namespace {

using K = GameColumnKind;

bool iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// The bytes of a row that no reader names, kept as one raw column named after its offset.
ColumnDef bytes_at(std::uint64_t offset, std::uint32_t width) {
    return {unnamed_bytes_column(offset), K::Raw, {}, width};
}

// A table known by name and by the columns callers read; its byte layout is not known.
GameTableSchema named(std::uint16_t id, std::string name, const std::vector<ColumnDef>& columns) {
    GameTableSchema s;
    s.id = id;
    s.name = std::move(name);
    s.columns = unplaced(columns);
    return s;
}

// A table whose leading bytes are known: `known` is packed from byte 0 (raw columns cover the
// bytes between the known fields), `rest` names the columns whose place is not known. With a
// row size the chunk is split into rows; with 0 (the size is not known) it is kept raw.
GameTableSchema laid_out(std::uint16_t id, std::string name, std::uint16_t row_size,
                         const std::vector<ColumnDef>& known, const std::vector<ColumnDef>& rest = {}) {
    GameTableSchema s;
    s.id = id;
    s.name = std::move(name);
    s.row_size = row_size;
    s.columns = packed(known);
    for (auto& c : unplaced(rest)) s.columns.push_back(std::move(c));
    return s;
}

// The 17 stat columns of the item stats, in the table's column order.
std::vector<ColumnDef> item_stat_columns() {
    std::vector<ColumnDef> out;
    for (const char* n : {"Strength", "Stamina", "Agility", "Dexterity", "Life", "Charisma", "Intelligence",
                          "Wisdom", "Mana", "AC", "ResistFire", "ResistIce", "ResistBlackMagic",
                          "ResistMindMagic", "WalkSpeed", "FightSpeed", "CastSpeed"})
        out.push_back({n, K::I16});
    return out;
}

std::vector<GameTableSchema> retail_tables() {
    std::vector<GameTableSchema> t;
    // ---- whole layouts ---------------------------------------------------------------------
    t.push_back(laid_out(2016, "text", 566,
                         {{"ID", K::U16, {"TextID"}},
                          {"Language", K::U8, {"LanguageID"}},
                          {"Dialog", K::U8, {"Mode"}},  // read as one byte, its narrowest reading
                          {"Tag", K::Text, {"Handle"}, 50},
                          {"String", K::Text, {"Content"}, 512}}));
    t.push_back(laid_out(2029, "buildings", 23,
                         {{"BuildingID", K::U16},
                          {"RaceID", K::U8},
                          {"WorkerPlaces", K::U8, {"CanEnter"}},
                          {"MaxWorkers", K::U8, {"Slots"}},
                          {"LifePoints", K::U16, {"Health"}},
                          {"StringID", K::U16, {"NameID"}},
                          {"CenterOfRotationX", K::I16, {"RotCenterX"}},
                          {"CenterOfRotationY", K::I16, {"RotCenterY"}},
                          {"OutlineCount", K::U8, {"NumOfPolygons"}},
                          {"SpecialWalkJobDuration", K::U16, {"WorkerCycleTime"}},
                          {"DependentBuildingID", K::U16, {"BuildingReqID"}},
                          {"AngleOffset", K::U16, {"InitialAngle"}},
                          {"UIExtTTId", K::U16, {"DescriptionExtID"}},
                          {"Flags", K::U8}}));
    {
        // Outline records: a 5-byte header whose last byte counts the point pairs that follow.
        GameTableSchema s = laid_out(2030, "building_polygon", kVariableHeaderSize,
                                     {{"BuildingID", K::U16},
                                      {"OutlineID", K::U8, {"PolygonID"}},
                                      {"bCastShadow", K::U8, {"CastsShadow"}},
                                      {"Count", K::U8}});
        s.variable = 1;
        t.push_back(std::move(s));
    }
    t.push_back(laid_out(2031, "building_requirements", 5,
                         {{"BuildingID", K::U16},
                          {"GoodID", K::U8, {"ResourceID"}},
                          {"Amount", K::U16, {"ResourceRequirement"}}}));
    t.push_back(laid_out(2039, "ability_string_ids", 4,
                         {{"Ability", K::U8}, {"Specialisation", K::U8}, {"StringID", K::U16}}));
    t.push_back(laid_out(2041, "merchants", 4, {{"MerchantID", K::U16}, {"UnitID", K::U16}}));
    t.push_back(
        laid_out(2042, "merchant_items", 6, {{"MerchantID", K::U16}, {"ItemID", K::U16}, {"Count", K::U16}}));
    {
        // The twin of 2030: the same header, keyed by the object type.
        GameTableSchema s =
            laid_out(2057, "object_outlines", kVariableHeaderSize,
                     {{"ObjectID", K::U16}, {"OutlineID", K::U8}, {"bCastShadow", K::U8}, {"Count", K::U8}});
        s.variable = 1;
        t.push_back(std::move(s));
    }

    // ---- partial layouts: the known fields placed, the rest of the row raw -----------------
    {
        std::vector<ColumnDef> known;
        for (int i = 0; i < 10; ++i) known.push_back({fmt::format("Params{}", i), K::U32});
        known.push_back(bytes_at(40, 10));
        known.push_back({"SpellLine", K::U16});
        known.push_back({"Field52", K::U32});
        known.push_back({"Field56", K::U16});
        known.push_back(bytes_at(58, 6));
        known.push_back({"SkillLevel1", K::U8});
        known.push_back(bytes_at(65, 2));
        known.push_back({"SkillLevel2", K::U8});
        known.push_back(bytes_at(68, 2));
        known.push_back({"SkillLevel3", K::U8});
        known.push_back(bytes_at(71, 3));
        known.push_back({"Faction", K::U8, {"CastType1"}});
        known.push_back({"TargetType", K::U8, {"CastType2"}});
        t.push_back(laid_out(2002, "spells", 76, known,
                             {{"SpellID", K::U16},
                              {"ManaUsage", K::U16},
                              {"CastTime", K::U32},
                              {"RecastTime", K::U32},
                              {"RangeMin", K::U16},
                              {"RangeMax", K::U16},
                              {"SkillMajorID1", K::U8},
                              {"SkillMinorID1", K::U8},
                              {"SkillMajorID2", K::U8},
                              {"SkillMinorID2", K::U8},
                              {"SkillMajorID3", K::U8},
                              {"SkillMinorID3", K::U8}}));
    }
    t.push_back(laid_out(2003, "items", 0, {{"ItemID", K::U16}, {"ItemType1", K::U8}},
                         {{"ItemType2", K::U8},
                          {"Flags", K::U8},
                          {"SetID", K::U8},
                          {"MerchantPurchasePrice", K::U32},
                          {"MerchantSalesPrice", K::U32},
                          {"StringID", K::U16, {"NameID"}},
                          {"UnitID", K::U16},
                          {"BuildingID", K::U16},
                          {"CreoID", K::U16}}));
    t.push_back(laid_out(2004, "item_stats", 0, {{"ItemID", K::U16}}, item_stat_columns()));
    t.push_back(laid_out(2054, "spell_lines", 0,
                         {{"SpellLineID", K::U16},
                          bytes_at(2, 24),
                          {"TextID", K::U16},
                          bytes_at(28, 45),
                          {"DescriptionTextID", K::U16}},  // only rows longer than 74 bytes reach it
                         {{"Flags", K::U8},
                          {"MagicBase", K::U8},
                          {"Availability", K::U8},
                          {"UIExtTTId", K::U16},
                          {"MeshName", K::Text}}));

    // ---- tables known by name and by the columns callers read; no layout ------------------
    t.push_back(named(2001, "army_unit_building_requirements", {{"UnitID", K::U16}, {"BuildingID", K::U16}}));
    t.push_back(named(2005, "creature_parameters",
                      {{"CreoID", K::U16, {"StatsID"}},
                       {"Head", K::U16, {"HeadID"}},
                       {"Scaling", K::U16, {"UnitSize"}},
                       {"Flags", K::U8},
                       {"Level", K::U16},
                       {"CastTime", K::U32},
                       {"Race", K::U8},
                       {"EquipMode", K::U8},
                       {"Strength", K::U16},
                       {"Stamina", K::U16},
                       {"Dexterity", K::U16},
                       {"Agility", K::U16},
                       {"Charisma", K::U16},
                       {"Wisdom", K::U16},
                       {"Intelligence", K::U16},
                       {"ResistFire", K::U16},
                       {"ResistIce", K::U16},
                       {"ResistBlackMagic", K::U16},
                       {"ResistMindMagic", K::U16},
                       {"WalkSpeed", K::U16},
                       {"FightSpeed", K::U16},
                       {"CastSpeed", K::U16}}));
    t.push_back(
        named(2006, "creature_skills",
              {{"CreoID", K::U16}, {"SkillMajorID", K::U8}, {"SkillMinorID", K::U8}, {"SkillLevel", K::U8}}));
    t.push_back(named(2012, "item_ui",
                      {{"ItemID", K::U16},
                       {"Count", K::U8, {"UIIndex"}},
                       {"DisplayMode", K::U8},
                       {"MeshName", K::Text, {"UIHandle"}}}));
    t.push_back(named(2013, "item_change_list", {{"ItemID", K::U16}, {"NewItemID", K::U16}}));
    t.push_back(named(2014, "item_effects", {{"ItemID", K::U16}, {"SpellID", K::U16}, {"Count", K::U8}}));
    t.push_back(named(2015, "item_weapon",
                      {{"ItemID", K::U16},
                       {"DamageMin", K::U16},
                       {"DamageMax", K::U16},
                       {"RangeMin", K::U16},
                       {"RangeMax", K::U16},
                       {"Speed", K::U16},
                       {"WeaponType", K::U16},
                       {"WeaponMaterial", K::U16}}));
    t.push_back(named(2017, "item_requirements",
                      {{"ItemID", K::U16},
                       {"SkillMajorID", K::U8},
                       {"SkillMinorID", K::U8},
                       {"SkillLevel", K::U8},
                       {"Count", K::U8}}));
    t.push_back(named(2018, "item_spell_reference", {{"ItemID", K::U16}, {"SpellID", K::U16}}));
    t.push_back(named(2022, "racevalues",
                      {{"CreoID", K::U8},  // in this table the race id
                       {"Flags", K::U8},
                       {"StringID", K::U16},
                       {"Faction", K::U16},
                       {"DayVisRange", K::U8},
                       {"NightVisRange", K::U8},
                       {"HearRange", K::U8},
                       {"AggressionRange", K::U8},
                       {"AggressionAdaptation", K::U8},
                       {"GroupSizeMax", K::U8},
                       {"GroupChance", K::U8},
                       {"Flee", K::U16},
                       {"AIFlags", K::U16},
                       {"RetreatOnDamage", K::U16},
                       {"RetreatFollow", K::U16},
                       {"FightSpeed", K::U8},
                       {"SensitivityVSBlunt", K::U8},
                       {"SensitivityVSSlash", K::U8}}));
    t.push_back(named(2023, "faction_relations",
                      {{"FactionSource", K::U8}, {"FactionTarget", K::U8}, {"AggressionValue", K::U8}}));
    t.push_back(named(2024, "units",
                      {{"UnitID", K::U16},
                       {"CreoID", K::U16, {"StatsID"}},
                       {"StringID", K::U16, {"NameID"}},
                       {"MeatAmount", K::U16},
                       {"XP", K::U32},
                       {"XPThreshold", K::U16},
                       {"ACBase", K::U16},
                       {"Type", K::U8, {"Rangedness"}}}));
    t.push_back(named(2025, "unit_equipment", {{"UnitID", K::U16}, {"SlotType", K::U8}, {"ItemID", K::U16}}));
    const std::vector<ColumnDef> race_columns = {
        {"Race", K::U8},      {"HeadSmall", K::U8},       {"HeadMedium", K::U8},
        {"HeadLarge", K::U8}, {"MonumentObject", K::U16}, {"RuneRace", K::U8},
        {"EngineRace", K::U8}};
    t.push_back(named(2027, "race_extension_2027", race_columns));
    t.push_back(named(2028, "army_unit_resource", {{"UnitID", K::U16}, {"Good", K::U8}, {"Count", K::U8}}));
    t.push_back(named(2032, "terrain", {{"ID", K::U16}, {"BlockValue", K::U8}, {"CultivationFlags", K::U8}}));
    t.push_back(named(2033, "building_extension", {{"BuildingID", K::U16}, {"EngineBuilding", K::U16}}));
    t.push_back(named(2034, "unit_extension", {{"UnitID", K::U16}, {"EngineUnit", K::U16}, {"Race", K::U8}}));
    t.push_back(named(2035, "upgrade_extension", {{"UpgradeID", K::U16}, {"EngineUpgrade", K::U16}}));
    t.push_back(named(2036, "upgrades",
                      {{"UpgradeID", K::U16},
                       {"BuildingID", K::U16},
                       {"StringID", K::U16},
                       {"UIExtTTId", K::U16},
                       {"ProductionTime", K::U32},
                       {"MeshName", K::Text},
                       {"ResWood", K::U16},
                       {"ResStone", K::U16},
                       {"ResIron", K::U16},
                       {"ResLenya", K::U16},
                       {"ResAria", K::U16},
                       {"ResMithril", K::U16},
                       {"ResFood", K::U16}}));
    t.push_back(named(2037, "race_extension", race_columns));
    t.push_back(named(2044, "goods", {{"ID", K::U8}, {"StringID", K::U16}}));
    t.push_back(named(2048, "xp_table",
                      {{"Level", K::U8},
                       {"XP", K::U32},
                       {"BaseStatMax", K::U8},
                       {"AbilityMax", K::U8},
                       {"HealthFactor", K::U16},
                       {"ManaFactor", K::U16},
                       {"WeaponFactor", K::U16}}));
    t.push_back(named(2050, "objects",
                      {{"ObjectID", K::U16},
                       {"ResourceAmount", K::U16},
                       {"Flags", K::U8},
                       {"OutlineCount", K::U8},
                       {"Height", K::U16},
                       {"StringID", K::U16}}));
    t.push_back(named(2052, "platforms", {{"PlatformID", K::U32}, {"Filename", K::Text}}));
    t.push_back(named(2053, "portals",
                      {{"PortalID", K::U16},
                       {"PlatformID", K::U32},
                       {"TargetX", K::U16},
                       {"TargetY", K::U16},
                       {"Flags", K::U8},
                       {"StringID", K::U16}}));
    t.push_back(
        named(2058, "descriptions", {{"ID", K::U16, {"DescriptionID"}}, {"StringID", K::U16, {"TextID"}}}));
    t.push_back(named(2059, "ext_descriptions",
                      {{"ID", K::U16, {"ExtDescriptionID"}},
                       {"HeaderStringId", K::U16, {"TextID"}},
                       {"TextStringId", K::U16, {"ExtTextID"}}}));
    t.push_back(named(2061, "quests",
                      {{"QuestID", K::U32},
                       {"ParentQuestID", K::U32},
                       {"bMainQuestFlag", K::U8},
                       {"TitleStringID", K::U16},
                       {"DetailStringID", K::U16}}));
    t.push_back(named(2062, "ability_requirements",
                      {{"Ability", K::U8},
                       {"Level", K::U8},
                       {"Strength", K::U8},
                       {"Stamina", K::U8},
                       {"Agility", K::U8},
                       {"Dexterity", K::U8},
                       {"Charisma", K::U8},
                       {"Intelligence", K::U8},
                       {"Wisdom", K::U8}}));
    t.push_back(named(2063, "weapon_types", {{"ID", K::U16}, {"Sharpness", K::U8}}));
    t.push_back(named(2067, "hero_spells", {{"CreoID", K::U16}, {"Count", K::U8}, {"SpellID", K::U16}}));
    t.push_back(named(2072, "item_sets", {{"SetID", K::U8}, {"Effect", K::U8}, {"StringID", K::U16}}));
    return t;
}

std::vector<GameColumn> make(const std::vector<ColumnDef>& defs, int mode) {
    std::vector<GameColumn> out;
    std::uint64_t next = 0;
    for (const auto& d : defs) {
        GameColumn c;
        c.kind = d.kind;
        c.width = d.width;
        c.name = d.name;
        c.aliases = d.aliases;
        if (mode == 0) {
            c.offset = next;
            next += c.size();
        } else if (mode == 2) {
            c.offset = d.offset;
        }
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace

std::string_view column_kind_name(GameColumnKind kind) {
    switch (kind) {
        case K::U8:
            return "u8";
        case K::U16:
            return "u16";
        case K::U32:
            return "u32";
        case K::I8:
            return "i8";
        case K::I16:
            return "i16";
        case K::I32:
            return "i32";
        case K::F32:
            return "f32";
        case K::Text:
            return "text";
        case K::Raw:
            return "raw";
    }
    return "unknown";
}

std::uint32_t column_size(GameColumnKind kind, std::uint32_t width) {
    switch (kind) {
        case K::U8:
        case K::I8:
            return 1;
        case K::U16:
        case K::I16:
            return 2;
        case K::U32:
        case K::I32:
        case K::F32:
            return 4;
        case K::Text:
        case K::Raw:
            return width;
    }
    return 0;
}

std::string unnamed_bytes_column(std::uint64_t offset) {
    return fmt::format("Bytes{}", offset);
}

std::vector<GameColumn> packed(const std::vector<ColumnDef>& defs) {
    return make(defs, 0);
}
std::vector<GameColumn> unplaced(const std::vector<ColumnDef>& defs) {
    return make(defs, 1);
}
std::vector<GameColumn> placed(const std::vector<ColumnDef>& defs) {
    return make(defs, 2);
}

GameColumnIndex GameColumnIndex::build(std::vector<GameColumn> columns) {
    GameColumnIndex index;
    index.columns_ = std::move(columns);
    return index;
}

const GameColumn* GameColumnIndex::find_ptr(std::string_view name) const {
    for (const auto& c : columns_)
        if (iequal(c.name, name)) return &c;
    for (const auto& c : columns_)
        for (const auto& a : c.aliases)
            if (iequal(a, name)) return &c;
    return nullptr;
}

std::optional<GameColumn> GameColumnIndex::find(std::string_view name) const {
    if (const GameColumn* c = find_ptr(name)) return *c;
    return std::nullopt;
}

GameSchemaSet::GameSchemaSet(std::vector<GameTableSchema> schemas) : schemas_(std::move(schemas)) {}

const GameTableSchema* GameSchemaSet::find(std::uint16_t id) const {
    for (const auto& s : schemas_)
        if (s.id == id) return &s;
    return nullptr;
}

const GameSchemaSet& GameSchemaSet::retail() {
    static const GameSchemaSet set = [] {
        auto tables = retail_tables();
        std::sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return GameSchemaSet(std::move(tables));
    }();
    return set;
}

const GameTableSchema* GameTableSchema::by_id(std::uint16_t id) {
    if (id < 2001 || id > 2072) return nullptr;
    return GameSchemaSet::retail().find(id);
}

}  // namespace ks::game
