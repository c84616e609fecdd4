// Typed building tables from the three building tables of the game data: the building rows
// (2029) with their costs (2031), and the outline polygons (2030), keyed by building type (the
// low byte of BuildingID). Built from a GameData, immutable afterwards, readable from any
// thread; a missing table gives empty maps.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "ks/game/data/game_data.hpp"

namespace ks::game {

inline constexpr std::uint16_t kBuildingsTable = 2029;
inline constexpr std::uint16_t kBuildingPolygonTable = 2030;
inline constexpr std::uint16_t kBuildingRequirementsTable = 2031;

struct GoodAmount {
    std::uint8_t good = 0;
    std::uint16_t amount = 0;
    friend bool operator==(const GoodAmount&, const GoodAmount&) = default;
};

struct BuildingTypeRecord {
    std::uint8_t building = 0;
    std::uint8_t race = 0;
    std::uint8_t worker_places = 0;
    std::uint8_t max_workers = 0;
    std::uint16_t life_points = 0;
    std::uint16_t string_id = 0;
    std::uint16_t special_walk_job_duration = 0;
    std::uint16_t dependent_building = 0;  // all 16 bits; 0 none
    std::vector<GoodAmount> costs;         // table 2031 in row order, at most 5
    friend bool operator==(const BuildingTypeRecord&, const BuildingTypeRecord&) = default;
};

inline constexpr std::size_t kMaxBuildingCosts = 5;
inline constexpr std::size_t kMaxOutlinePolygons = 5;

struct OutlinePolygon {
    bool casts_shadow = false;
    std::vector<Coord> points;
    friend bool operator==(const OutlinePolygon&, const OutlinePolygon&) = default;
};

struct BuildingPolygons {
    std::vector<OutlinePolygon> polygons;  // file order, at most 5
    bool valid = false;                    // the outline has more than two points
    friend bool operator==(const BuildingPolygons&, const BuildingPolygons&) = default;
};

// Rows of 2029 by building type (a later row replaces an earlier one), with their costs.
std::map<std::uint8_t, BuildingTypeRecord> building_records(const GameData& data);
// Polygons of 2030 by building type.
std::map<std::uint8_t, BuildingPolygons> building_polygons(const GameData& data);

}  // namespace ks::game
