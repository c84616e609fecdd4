// The game-data table registry as data, and the column index that rows read through.
//
// Every known table is one entry of `retail_tables()`. The three building tables carry their
// full byte layout; every other entry names the table and the columns that callers read, with
// no layout (row size 0), so the parser keeps its chunk raw rather than guess at its bytes.
#include "ks/game/data/game_schema.hpp"

#include <algorithm>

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

GameTableSchema named(std::uint16_t id, std::string name, const std::vector<ColumnDef>& columns) {
    GameTableSchema s;
    s.id = id;
    s.name = std::move(name);
    s.columns = unplaced(columns);
    return s;
}

std::vector<GameTableSchema> retail_tables() {
    std::vector<GameTableSchema> t;
    // Tables with a known byte layout.
    {
        GameTableSchema s;
        s.id = 2029;
        s.name = "buildings";
        s.row_size = 23;
        s.columns = packed({{"BuildingID", K::U16},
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
                            {"Flags", K::U8}});
        t.push_back(std::move(s));
    }
    {
        GameTableSchema s;
        s.id = 2030;
        s.name = "building_polygon";
        s.row_size = kVariableHeaderSize;
        s.variable = 1;
        s.columns = packed({{"BuildingID", K::U16},
                            {"OutlineID", K::U8, {"PolygonID"}},
                            {"bCastShadow", K::U8, {"CastsShadow"}},
                            {"Count", K::U8}});
        t.push_back(std::move(s));
    }
    {
        GameTableSchema s;
        s.id = 2031;
        s.name = "building_requirements";
        s.row_size = 5;
        s.columns = packed({{"BuildingID", K::U16},
                            {"GoodID", K::U8, {"ResourceID"}},
                            {"Amount", K::U16, {"ResourceRequirement"}}});
        t.push_back(std::move(s));
    }
    // Tables known by name and by the columns callers read; their layout is not known.
    t.push_back(named(2001, "army_unit_building_requirements", {{"UnitID", K::U16}, {"BuildingID", K::U16}}));
    t.push_back(named(2002, "spells",
                      {{"SpellID", K::U16},
                       {"SpellLine", K::U16},
                       {"ManaUsage", K::U16},
                       {"CastTime", K::U32},
                       {"RecastTime", K::U32},
                       {"RangeMin", K::U16},
                       {"RangeMax", K::U16},
                       {"Faction", K::U8, {"CastType1"}},
                       {"TargetType", K::U8, {"CastType2"}},
                       {"SkillMajorID1", K::U8},
                       {"SkillMinorID1", K::U8},
                       {"SkillLevel1", K::U8},
                       {"SkillMajorID2", K::U8},
                       {"SkillMinorID2", K::U8},
                       {"SkillLevel2", K::U8},
                       {"SkillMajorID3", K::U8},
                       {"SkillMinorID3", K::U8},
                       {"SkillLevel3", K::U8},
                       {"Params0", K::U32},
                       {"Params1", K::U32},
                       {"Params2", K::U32},
                       {"Params3", K::U32},
                       {"Params4", K::U32},
                       {"Params5", K::U32},
                       {"Params6", K::U32},
                       {"Params7", K::U32},
                       {"Params8", K::U32},
                       {"Params9", K::U32}}));
    t.push_back(named(2003, "items",
                      {{"ItemID", K::U16},
                       {"ItemType1", K::U8},
                       {"ItemType2", K::U8},
                       {"Flags", K::U8},
                       {"SetID", K::U8},
                       {"MerchantPurchasePrice", K::U32},
                       {"MerchantSalesPrice", K::U32},
                       {"StringID", K::U16, {"NameID"}},
                       {"UnitID", K::U16},
                       {"BuildingID", K::U16},
                       {"CreoID", K::U16}}));
    t.push_back(named(2004, "item_stats", {{"ItemID", K::U16}}));
    t.push_back(named(2005, "creature_parameters",
                      {{"CreoID", K::U16, {"StatsID"}},
                       {"Head", K::U16, {"HeadID"}},
                       {"Scaling", K::U16, {"UnitSize"}},
                       {"Flags", K::U8},
                       {"Level", K::U8},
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
    t.push_back(named(2015, "item_weapon", {{"ItemID", K::U16}}));
    t.push_back(named(2016, "text",
                      {{"TextID", K::U16},
                       {"LanguageID", K::U8, {"Language"}},
                       {"Content", K::Text, {"String"}},
                       {"Tag", K::Text}}));
    t.push_back(
        named(2017, "item_requirements",
              {{"ItemID", K::U16}, {"SkillMajorID", K::U8}, {"SkillMinorID", K::U8}, {"SkillLevel", K::U8}}));
    t.push_back(named(2018, "item_spell_reference", {{"ItemID", K::U16}, {"SpellID", K::U16}}));
    t.push_back(named(2022, "racevalues", {{"Race", K::U8, {"RaceID", "CreoID"}}, {"Flags", K::U8}}));
    t.push_back(named(2024, "units",
                      {{"UnitID", K::U16},
                       {"CreoID", K::U16, {"StatsID"}},
                       {"StringID", K::U16, {"NameID"}},
                       {"MeatAmount", K::U16},
                       {"XP", K::U32},
                       {"XPThreshold", K::U16}}));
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
    t.push_back(named(2041, "merchants", {{"MerchantID", K::U16}, {"UnitID", K::U16}}));
    t.push_back(named(2042, "merchant_items",
                      {{"MerchantID", K::U16}, {"ItemCategory", K::U8}, {"PriceModifier", K::U16}}));
    t.push_back(named(2044, "goods", {{"ID", K::U8}, {"StringID", K::U16}}));
    t.push_back(named(2048, "xp_table",
                      {{"Level", K::U8},
                       {"XPThreshold", K::U32},
                       {"BaseStatMax", K::U8},
                       {"AbilityMax", K::U8},
                       {"HealthFactor", K::U16}}));
    t.push_back(named(2050, "objects",
                      {{"ObjectID", K::U16},
                       {"ResourceAmount", K::U16},
                       {"Flags", K::U8},
                       {"OutlineCount", K::U8},
                       {"Height", K::U16}}));
    t.push_back(named(2053, "portals", {{"PortalID", K::U16}, {"PlatformID", K::U16}}));
    t.push_back(named(2054, "spell_lines",
                      {{"SpellLineID", K::U16},
                       {"Flags", K::U8},
                       {"MagicBase", K::U8},
                       {"TextID", K::U16},
                       {"Availability", K::U8}}));
    {
        // Outline records: a 5-byte header whose last byte counts the point pairs that follow.
        // Only the key and the count are placed; the outline number and the shadow flag that
        // the outline tables read are named but their bytes (2 and 3) are not placed.
        GameTableSchema s;
        s.id = 2057;
        s.name = "object_outlines";
        s.row_size = kVariableHeaderSize;
        s.variable = 1;
        s.columns = placed({{"ObjectID", K::U16, {}, 0, 0},
                            {"Count", K::U8, {}, 0, 4},
                            {"OutlineID", K::U8},
                            {"bCastShadow", K::U8}});
        t.push_back(std::move(s));
    }
    t.push_back(
        named(2058, "descriptions", {{"ID", K::U16, {"DescriptionID"}}, {"StringID", K::U16, {"TextID"}}}));
    t.push_back(named(2059, "ext_descriptions",
                      {{"ID", K::U16, {"ExtDescriptionID"}},
                       {"HeaderStringId", K::U16, {"TextID"}},
                       {"TextStringId", K::U16, {"ExtTextID"}}}));
    t.push_back(named(2061, "quests", {{"QuestID", K::U32}, {"ParentQuestID", K::U32}}));
    t.push_back(named(2063, "weapon_types", {{"ID", K::U16}}));
    t.push_back(named(2067, "hero_spells", {{"CreoID", K::U16}, {"Count", K::U8}, {"SpellID", K::U16}}));
    t.push_back(named(2072, "item_sets", {{"SetID", K::U8}, {"Effect", K::U8}}));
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
