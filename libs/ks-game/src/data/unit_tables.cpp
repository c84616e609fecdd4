// The production tables of the EngineIdMap: buildings with their costs, army units with
// their costs and required buildings, and upgrades.
//
// Building ids are the low byte of the 16-bit BuildingID column. Cost rows are matched
// against the whole buildings table (read first), so their order against the building rows
// does not matter; a building keeps only its first five cost rows. Army units exist only
// when they have a resource row; their building and unit rows only complete them.
#include <string>

#include "engine_id_build.hpp"

namespace ks::game::engine_build {
namespace {

// The seven resource columns of an upgrade row and the good each one pays in.
struct ResourceColumn {
    const char* name;
    std::uint8_t good;
};
constexpr ResourceColumn kUpgradeResources[] = {
    {"ResWood", 1},  {"ResStone", 2},   {"ResIron", 7}, {"ResLenya", 19},
    {"ResAria", 18}, {"ResMithril", 4}, {"ResFood", 5},
};

constexpr std::size_t kMaxBuildingCosts = 5;

}  // namespace

void buildings(const GameData& data, EngineIdMap& map) {
    if (const GameTable* t = data.table(kBuildingsTable)) {
        for (const auto& row : t->rows) {
            const auto id = row.get_u16("BuildingID");
            if (!id) continue;
            BuildingEntry e;
            e.building = static_cast<std::uint8_t>(*id);
            e.race = row.get_u8("RaceID").value_or(0);
            e.worker_places = row.get_u8("WorkerPlaces").value_or(0);
            e.max_workers = row.get_u8("MaxWorkers").value_or(0);
            e.life_points = row.get_u16("LifePoints").value_or(0);
            e.string_id = row.get_u16("StringID").value_or(0);
            e.special_walk_job_duration = row.get_u16("SpecialWalkJobDuration").value_or(0);
            e.dependent_building = row.get_u16("DependentBuildingID").value_or(0);
            map.buildings[e.building] = std::move(e);
        }
    }
    if (const GameTable* t = data.table(kBuildingRequirementsTable)) {
        for (const auto& row : t->rows) {
            const auto id = row.get_u16("BuildingID");
            const auto good = row.get_u8("GoodID");
            const auto amount = row.get_u16("Amount");
            if (!id || !good || !amount) continue;
            const auto it = map.buildings.find(static_cast<std::uint8_t>(*id));
            if (it == map.buildings.end()) continue;
            if (it->second.costs.size() < kMaxBuildingCosts) it->second.costs.push_back({*good, *amount});
        }
    }
}

void army_units(const GameData& data, EngineIdMap& map) {
    if (const GameTable* t = data.table(kArmyUnitResourceTable)) {
        for (const auto& row : t->rows) {
            const auto unit = row.get_u16("UnitID");
            const auto good = row.get_u8("Good");
            const auto count = row.get_u8("Count");
            if (!unit || !good || !count) continue;
            auto& e = map.army_units[*unit];
            e.unit = *unit;
            e.costs.push_back({*good, *count});
        }
    }
    if (const GameTable* t = data.table(kArmyUnitBuildingsTable)) {
        for (const auto& row : t->rows) {
            const auto unit = row.get_u16("UnitID");
            const auto building = row.get_u16("BuildingID");
            if (!unit || !building) continue;
            const auto it = map.army_units.find(*unit);
            if (it != map.army_units.end()) it->second.required_buildings.push_back(*building);
        }
    }
    if (const GameTable* t = data.table(kUnitsTable)) {
        for (const auto& row : t->rows) {
            const auto unit = row.get_u16("UnitID");
            if (!unit) continue;
            if (const auto meat = row.get_u16("MeatAmount"); meat && *meat != 0) map.unit_meat[*unit] = *meat;
            map.unit_types[*unit] = row.get_u8("Type").value_or(row.get_u8("Rangedness").value_or(0));
            const auto it = map.army_units.find(*unit);
            if (const auto building = row.get_u8("ProductionBuilding")) {
                UnitProduction& p = map.unit_production[*unit];
                p.building = *building;
                p.time = row.get_u32("ProductionTime").value_or(0);
                if (it != map.army_units.end()) p.costs = it->second.costs;
            }
            if (it == map.army_units.end()) continue;
            it->second.creature = row.get_u16("CreoID").value_or(0);
            it->second.string_id = row.get_u16("StringID").value_or(0);
        }
    }
}

void upgrades(const GameData& data, EngineIdMap& map) {
    const GameTable* t = data.table(kUpgradesTable);
    if (!t) return;
    for (const auto& row : t->rows) {
        const auto id = row.get_u16("UpgradeID");
        if (!id) continue;
        UpgradeEntry e;
        e.upgrade = *id;
        for (const auto& column : kUpgradeResources) {
            const auto amount = row.get_u16(column.name);
            if (amount && *amount != 0) e.costs.push_back({column.good, *amount});
        }
        e.building = static_cast<std::uint8_t>(row.get_u16("BuildingID").value_or(0));
        e.string_id = row.get_u16("StringID").value_or(0);
        e.ui_ext_tt_id = row.get_u16("UIExtTTId").value_or(0);
        e.production_time = row.get_u32("ProductionTime").value_or(0);
        std::string mesh = row.get_decoded_text("MeshName").value_or(std::string{});
        while (!mesh.empty() && mesh.back() == '\0') mesh.pop_back();
        e.mesh_name = std::move(mesh);
        map.upgrades[*id] = std::move(e);
    }
}

}  // namespace ks::game::engine_build
