// The steps of EngineIdMap::build, one per group of tables, shared by the files that build
// them. Each reads only the game-data tables it names and the EngineIdMap tables built before.
#pragma once

#include "ks/game/data/engine_ids.hpp"

namespace ks::game::engine_build {

// Races and the engine-id tables (2027, 2037, 2033, 2034, 2035).
void races(const GameData& data, EngineIdMap& map);
void engine_ids(const GameData& data, EngineIdMap& map);
// Buildings and their costs (2029, 2031), army units (2028, 2001, 2024), upgrades (2036).
void buildings(const GameData& data, EngineIdMap& map);
void army_units(const GameData& data, EngineIdMap& map);
void upgrades(const GameData& data, EngineIdMap& map);
// Terrain (2032), flagged races (2022), creatures (2005), objects (2050), default heroes
// (2003, needs the creature levels) and level health factors (2048).
void terrain(const GameData& data, EngineIdMap& map);
void flagged_races(const GameData& data, EngineIdMap& map);
void creatures(const GameData& data, EngineIdMap& map);
void objects(const GameData& data, EngineIdMap& map);
void race_heroes(const GameData& data, EngineIdMap& map);
void level_health(const GameData& data, EngineIdMap& map);

}  // namespace ks::game::engine_build
