// The data area of the simulation: the game database and the read-only tables built from it.
//
// `GameData` (game_data.hpp) reads `GameData.cff` into rows under the schema registry
// (game_schema.hpp); the typed tables turn rows into what the simulation asks by id: the
// engine-id tables (engine_ids.hpp), the shared game tables (game_tables.hpp), buildings,
// items and item rules, spells, hero runes, figure tables and stats, battle rules, building
// kinds and the job table. Everything here is built once at load and then only read, from any
// thread.
//
// This header includes the whole area, for programs and tools; library code includes the
// header it uses.
#pragma once

#include "ks/game/data/battle_rules.hpp"
#include "ks/game/data/building_kinds.hpp"
#include "ks/game/data/buildings.hpp"
#include "ks/game/data/engine_ids.hpp"
#include "ks/game/data/figure_tables.hpp"
#include "ks/game/data/game_data.hpp"
#include "ks/game/data/game_schema.hpp"
#include "ks/game/data/game_tables.hpp"
#include "ks/game/data/item_rules.hpp"
#include "ks/game/data/items.hpp"
#include "ks/game/data/job_data.hpp"
#include "ks/game/data/rune_tables.hpp"
#include "ks/game/data/spells.hpp"
