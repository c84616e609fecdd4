// The world step's own phases act on races, upgrades and units added by the data through the
// base ids they borrow from, and create the race's own units.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "ks/game/data/engine_ids.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "ks/game/world/world_step.hpp"
#include "ks/testsupport/grids.hpp"

using namespace ks::game;

namespace {

World fresh_world() {
    return World::create(ks::testsupport::open_grid(16), JobTable{});
}

struct NullPlanner : RoutePlanner {};

// (owner, race, unit) of every live figure, in id order.
std::vector<std::tuple<std::uint16_t, std::uint8_t, std::uint16_t>> made_figures(const World& w) {
    std::vector<std::tuple<std::uint16_t, std::uint8_t, std::uint16_t>> out;
    for (const auto& [id, f] : w.figures) {
        if (!f.removed()) out.emplace_back(f.owner, f.race, f.unit);
    }
    return out;
}

// Race 7 borrows race 1: its building 200 stands for building 8 (race 1's regeneration
// building), its upgrades 300..303 for 1 (hero), 43 (improvement), 37 (summons) and 45..48's
// first (43 again is used by 301), its units 3000, 3001, 3002 for 2284, 1099 and 2223.
std::shared_ptr<const EngineIdMap> borrowing_race() {
    auto ids = std::make_shared<EngineIdMap>();
    RaceEntry race7;
    race7.race = 7;
    race7.engine_race = 1;
    ids->races[7] = race7;
    BuildingEntry b;
    b.building = 200;
    b.race = 7;
    ids->buildings[200] = b;
    ids->engine_buildings[200] = 8;
    for (auto [upgrade, engine] : {std::pair{300, 1}, {301, 43}, {302, 37}}) {
        UpgradeEntry u;
        u.upgrade = static_cast<std::uint16_t>(upgrade);
        u.building = 200;
        ids->upgrades[u.upgrade] = u;
        ids->engine_upgrades[u.upgrade] = static_cast<std::uint16_t>(engine);
    }
    for (auto [unit, engine] : {std::pair{3000, 2284}, {3001, 1099}, {3002, 2223}}) {
        ids->engine_units[static_cast<std::uint16_t>(unit)] = static_cast<std::uint16_t>(engine);
        ids->unit_races[static_cast<std::uint16_t>(unit)] = 7;
    }
    return ids;
}

FigureRecord wounded(std::uint16_t owner, std::uint8_t race) {
    FigureRecord f;
    f.owner = owner;
    f.kind = 11;
    f.race = race;
    f.level = 10;
    f.cell = {5, 5};
    f.stat(StatKind::Stamina).base = 150;
    f.stat(StatKind::Life).base = 500;
    f.stat(StatKind::Life).spent = 100;
    return f;
}

}  // namespace

TEST(WorldEngineIds, AddedRaceRegeneratesForFoodAtItsOwnBuilding) {
    struct Case {
        bool with_ids;
        bool own_building;
        std::uint16_t life_spent;
        std::uint32_t store_after;
    };
    const std::vector<Case> cases = {
        {false, false, 100 - 11, 3},  // without the tables race 7 is no economy race: free
        {true, false, 100, 3},        // with them it pays food, but needs building 200
        {true, true, 100 - 11, 2},
    };
    for (const Case& c : cases) {
        World w = fresh_world();
        if (c.with_ids) w.engine_ids = borrowing_race();
        w.tick = 63;
        w.figures[64] = wounded(3, 7);
        w.rts.owner_stocks[3].blocks[1][OwnerStock::kFood] = 3;  // race 7 is on side 1
        if (c.own_building) w.buildings.insert(1, Building{{9, 9}, 3, 200});
        w.buildings.insert(2, Building{{2, 2}, 3, 8});  // the base race's building does not count
        NullPlanner planner;
        w.step(planner);
        EXPECT_EQ(w.figures[64].stat(StatKind::Life).spent, c.life_spent) << c.with_ids << c.own_building;
        EXPECT_EQ(w.rts.owner_stocks[3].blocks[1][OwnerStock::kFood], c.store_after);
    }
}

TEST(WorldEngineIds, AddedRaceUpgradesSummonTheRacesOwnUnits) {
    struct Case {
        std::uint16_t upgrade;
        std::uint8_t summons;
        bool holds_improvement;
        std::vector<std::uint16_t> units;
        bool kept;
    };
    const std::vector<Case> cases = {
        {300, 0, true, {3000}, true},
        {300, 0, false, {3001}, true},
        {302, 2, false, {3002, 3002}, false},
    };
    for (const Case& c : cases) {
        for (bool with_ids : {true, false}) {
            World w = fresh_world();
            if (with_ids) w.engine_ids = borrowing_race();
            BuildingRecord b;
            b.owner = 4;
            b.race = 7;
            b.kind = 200;
            b.flags = 1;
            w.rts.building_records[9] = b;
            w.rts.party_upgrades[4] = {};
            if (c.holds_improvement) w.rts.party_upgrades[4][301] = 1;
            w.rts.upgrades[9] = BuildingUpgrade{c.upgrade, 1, c.summons};
            NullPlanner planner;
            w.step(planner);
            std::vector<std::uint16_t> units;
            for (const auto& [owner, race, unit] : made_figures(w)) {
                units.push_back(unit);
                EXPECT_EQ(owner, 4);
                EXPECT_EQ(race, 7);
            }
            // Without the tables, upgrades of race 7 are not base upgrades: nothing happens.
            EXPECT_EQ(units, with_ids ? c.units : std::vector<std::uint16_t>{}) << c.upgrade;
            EXPECT_EQ(w.rts.party_upgrades[4].count(c.upgrade) != 0, with_ids ? c.kept : true);
        }
    }
}

TEST(WorldEngineIds, ImprovementKeepsTheHeroUpgradeWhileTheRacesHeroLives) {
    for (bool hero_alive : {true, false}) {
        World w = fresh_world();
        w.engine_ids = borrowing_race();
        BuildingRecord b;
        b.owner = 4;
        b.race = 7;
        b.flags = 1;
        w.rts.building_records[9] = b;
        w.rts.party_upgrades[4] = {{300, 1}};
        FigureRecord hero = wounded(4, 7);
        hero.unit = 3001;  // stands for 1099, race 1's basic hero
        if (!hero_alive) hero.state_flags |= figure_flags::kDead;
        w.figures[20] = hero;
        w.rts.upgrades[9] = BuildingUpgrade{301, 1, 0};
        NullPlanner planner;
        w.step(planner);
        EXPECT_EQ(w.rts.party_upgrades[4].count(300) != 0, hero_alive);
        EXPECT_EQ(w.rts.party_upgrades[4].count(301), 1u);
    }
}
