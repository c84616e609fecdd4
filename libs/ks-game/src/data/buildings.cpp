// Building records and outlines from the building tables.
#include "ks/game/data/buildings.hpp"

namespace ks::game {

std::map<std::uint8_t, BuildingTypeRecord> building_records(const GameData& data) {
    std::map<std::uint8_t, BuildingTypeRecord> out;
    if (const GameTable* t = data.table(kBuildingsTable)) {
        for (const auto& row : t->rows) {
            auto id = row.get_u16("BuildingID");
            if (!id) continue;
            BuildingTypeRecord r;
            r.building = static_cast<std::uint8_t>(*id);
            r.race = row.get_u8("RaceID").value_or(0);
            r.worker_places = row.get_u8("WorkerPlaces").value_or(0);
            r.max_workers = row.get_u8("MaxWorkers").value_or(0);
            r.life_points = row.get_u16("LifePoints").value_or(0);
            r.string_id = row.get_u16("StringID").value_or(0);
            r.special_walk_job_duration = row.get_u16("SpecialWalkJobDuration").value_or(0);
            r.dependent_building = row.get_u16("DependentBuildingID").value_or(0);
            out[r.building] = std::move(r);
        }
    }
    if (const GameTable* t = data.table(kBuildingRequirementsTable)) {
        for (const auto& row : t->rows) {
            auto id = row.get_u16("BuildingID");
            auto good = row.get_u8("GoodID");
            auto amount = row.get_u16("Amount");
            if (!id || !good || !amount) continue;
            auto it = out.find(static_cast<std::uint8_t>(*id));
            if (it == out.end() || it->second.costs.size() >= kMaxBuildingCosts) continue;
            it->second.costs.push_back({*good, *amount});
        }
    }
    return out;
}

std::map<std::uint8_t, BuildingPolygons> building_polygons(const GameData& data) {
    std::map<std::uint8_t, BuildingPolygons> out;
    const GameTable* t = data.table(kBuildingPolygonTable);
    if (!t) return out;
    for (const auto& row : t->rows) {
        auto id = row.get_u16("BuildingID");
        if (!id) continue;
        BuildingPolygons& o = out[static_cast<std::uint8_t>(*id)];
        if (o.polygons.size() >= kMaxOutlinePolygons) continue;
        o.polygons.push_back({row.get_u8("bCastShadow").value_or(0) != 0, row.get_coords()});
        std::size_t points = 0;
        for (const auto& p : o.polygons) points += p.points.size();
        o.valid = points > 2;
    }
    return out;
}

}  // namespace ks::game
