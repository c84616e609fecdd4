// The actions that `PumpState::apply_action` carries out on the world: money, map objects and
// their refusal messages, spawns with their scatter, unit changes, and health and mana settings
// that neither wrap nor overflow.
#include <gtest/gtest.h>

#include <set>

#include "ks/game/data/figure_tables.hpp"
#include "pump_fixture.hpp"

namespace ks::scriptapi {
namespace {

using pumptest::PumpRig;

void act(PumpRig& r, std::string_view cls, std::vector<NodeArg> args, std::vector<double> numbers = {}) {
    ScriptNode node;
    node.class_name = std::string(cls);
    node.arguments = std::move(args);
    node.numbers = std::move(numbers);
    node.traits = NodeTraits::of(cls);
    r.state.apply_action(node, 30, r.rt.variables, r.rt.census, r.world, r.world.tick);
}

// Units 10 (level 1) and 11 (level 2) whose life maxima are 30 and 200.
std::shared_ptr<game::FigureTables> unit_tables() {
    auto t = std::make_shared<game::FigureTables>();
    for (auto [unit, level] : {std::pair<std::uint16_t, std::uint8_t>{10, 1}, {11, 2}}) {
        game::UnitRecord u;
        u.unit_id = unit;
        u.creature_id = 1;
        u.level = level;
        u.race = 1;
        u.stats.fill(100);
        t->unit_records[unit] = u;
    }
    t->level_factors[1].health_factor = 30;
    t->level_factors[2].health_factor = 200;
    return t;
}

TEST(PumpActions, MoneyTakeNeedsTheWholeAmount) {
    PumpRig r;
    r.world.set_purse(1, 400);
    act(r, "CGdsTransferMoney", {500.0, 1.0});
    EXPECT_EQ(r.world.purse(1), 400u);
    act(r, "CGdsTransferMoney", {150.0, 1.0});
    EXPECT_EQ(r.world.purse(1), 250u);
    r.world.set_purse(1, 4294967290u);
    act(r, "CGdsTransferMoney", {100.0, 2.0});
    EXPECT_EQ(r.world.purse(1), 4294967295u);
}

TEST(PumpActions, ResourcesOfThePlayersPartySaturate) {
    PumpRig r;
    act(r, "CGdsTransferResource", {5.0, 30.0, 1.0, 2.0});
    act(r, "CGdsTransferResource", {5.0, 50.0, 1.0, 1.0});  // a take stops at 0
    act(r, "CGdsTransferResource", {6.0, 9.0, 0.0, 2.0});
    act(r, "CGdsTransferResource", {6.0, 9.0, 0.0});  // no mode: nothing
    EXPECT_EQ(r.world.owner_stock(1, 1, 5).first, 0u);
    EXPECT_EQ(r.world.owner_stock(1, 0, 6).first, 9u);
    r.world.figures.erase(1);  // without a hero the party is 1 still
    act(r, "CGdsTransferResource", {6.0, 1.0, 0.0, 2.0});
    EXPECT_EQ(r.world.owner_stock(1, 0, 6).first, 10u);
}

TEST(PumpActions, RefusedObjectChangesLeaveMessages) {
    PumpRig r;
    act(r, "CGdsSetObject", {10.0, 20.0, 1024.0, 0.0, 1.0});
    act(r, "CGdsSpecialSetObject", {}, {12, 40, 1024, 0, 13, 40, 1024, 0, 14, 40});
    act(r, "CGdsChangeObject", {50.0, 50.0, 0.0});  // kind 0: nothing, no message
    EXPECT_EQ(r.state.refusals,
              (std::vector<Refusal>{
                  {30, "SetObject refused at (10, 20) for kind 1024 (delete): the cell has no such object or the cell "
                       "is taken"},
                  {30, "SpecialSetObject placed 0 of 2: refused [(12, 40, 1024), (13, 40, 1024)]"}}));
}

TEST(PumpActions, SpawnScatterSkipsTheNearPositiveOffsets) {
    PumpRig r;
    r.world.figure_tables = unit_tables();
    std::set<int> seen;
    for (std::uint64_t tick = 1; tick <= 300; ++tick) {
        r.world.tick = tick;
        act(r, "CGdsFigureSpawn", {0.0, 32.0, 32.0, 0.0, 0.0, 3.0}, {10});
        ASSERT_EQ(r.state.figure_events.size(), 1u) << tick;
        const std::uint16_t id = r.state.figure_events.back().figure;
        const game::Cell c = r.world.figure(id)->cell;
        seen.insert(c.x - 32);
        seen.insert(c.y - 32);
        EXPECT_EQ(r.world.figure(id)->npc, 0u);  // NPC 0 is never given out
        r.world.figures.erase(id);
        r.state.figure_events.clear();
    }
    EXPECT_EQ(seen, (std::set<int>{-3, -2, -1, 0, 4, 5}));
}

TEST(PumpActions, UnitChangeKeepsRemainingLifeUpToTheNewMaximum) {
    for (auto [unit, life, max] : {std::tuple<double, int, int>{10, 30, 30}, {11, 40, 200}}) {
        PumpRig r;
        r.world.figure_tables = unit_tables();
        game::FigureRecord& f = r.npc(30, 30, {10, 10});
        f.stat(game::StatKind::Life).base = 100;
        f.stat(game::StatKind::Life).spent = 60;
        act(r, "CGdsFigureChangeUnit", {30.0, unit, 1.0});
        const game::FigureStat& s = r.world.figure(30)->stat(game::StatKind::Life);
        EXPECT_EQ(s.current(), life) << unit;
        EXPECT_EQ(s.effective(), max) << unit;
        EXPECT_EQ(r.world.figure(30)->unit, unit);
    }
}

TEST(PumpActions, HealthAndManaSettingsClampInsteadOfWrapping) {
    PumpRig r;
    game::FigureRecord& f = r.npc(30, 30, {10, 10});
    f.stat(game::StatKind::Life).base = 100;
    f.stat(game::StatKind::Life).spent = 50;
    f.stat(game::StatKind::Mana).base = 100;
    act(r, "CGdsFigureSetHealth", {30.0, 500.0, 0.0});
    EXPECT_EQ(r.world.figure(30)->life(), 100);
    act(r, "CGdsFigureSetMana", {30.0, 65535.0, 1.0});
    act(r, "CGdsFigureSetMana", {30.0, 10.0, 1.0});
    EXPECT_EQ(r.world.figure(30)->stat(game::StatKind::Mana).current(), 0);
    act(r, "CGdsFigureSetMana", {30.0, 40.0, 0.0});
    EXPECT_EQ(r.world.figure(30)->stat(game::StatKind::Mana).current(), 40);
}

TEST(PumpActions, VariablesAndUnknownClasses) {
    PumpRig r;
    r.world.tick = 50;
    act(r, "CGdsDbVariableModify", {std::string("v"), 0.0, 1.0});  // toggle an unset variable
    act(r, "CGdsDbSetTimestamp", {std::string("stamp"), 1.0});
    act(r, "CGdsDbVariableModify", {std::string("n"), 0.0, 0.0, 7.0});
    act(r, "CGdsDbVariableModify", {std::string("n"), 0.0, 7.0, 100.0});  // another operation keeps it
    const game::GameRng before = r.world.rng;
    act(r, "CGdsDbVariableModify", {std::string("r"), 0.0, 2.0, 0.0});  // a draw below 0 takes no draw
    EXPECT_EQ(r.world.rng, before);
    act(r, "CGdsNoSuchAction", {});
    const auto& vars = r.rt.variables;
    EXPECT_EQ(*vars.get(VarScope::Global, 0, "v"), VarValue(std::int64_t{1}));
    EXPECT_EQ(*vars.get(VarScope::Current, 0, "stamp"), VarValue(std::int64_t{49}));
    EXPECT_EQ(*vars.get(VarScope::Global, 0, "n"), VarValue(std::int64_t{7}));
    EXPECT_EQ(*vars.get(VarScope::Global, 0, "r"), VarValue(std::int64_t{0}));
    EXPECT_EQ(r.rt.census.unevaluated.count("CGdsNoSuchAction"), 1u);
}

}  // namespace
}  // namespace ks::scriptapi

namespace ks::scriptapi {
namespace {

TEST(PumpSelections, SpawnUnitsOfNpcs) {
    auto spawn = [](std::vector<NodeArg> args, std::vector<double> numbers, std::string cls = "CGdsFigureSpawn") {
        ScriptNode n;
        n.class_name = std::move(cls);
        n.arguments = std::move(args);
        n.numbers = std::move(numbers);
        return n;
    };
    const std::vector<ScriptNode> nodes{spawn({5.0}, {}), spawn({5.0}, {300}), spawn({6.9}, {0, 12.7}),
                                        spawn({7.0}, {65536}), spawn({8.0}, {44}, "CGdsFigureSpawnX"),
                                        spawn({9.0}, {-1, 12.7, 70000, NAN, INFINITY, 2})};
    std::map<std::uint32_t, NpcHome> homes;
    // The first node for NPC 5 decides: without numbers and without a home record, nothing.
    EXPECT_EQ(pump::spawn_unit_of(nodes, homes, 5), std::nullopt);
    homes[6] = NpcHome{0, 0, 77, 0, 0, 0};
    homes[7] = NpcHome{0, 0, 0, 0, 0, 0};
    EXPECT_EQ(pump::spawn_unit_of(nodes, homes, 6), (pump::SpawnPair{6, 77}));  // 0 is no unit id
    // NPC 7: unit 0 is nothing; 8: not a spawn node; 9: a first number of -1 and no home record.
    EXPECT_EQ(pump::spawn_pairs({0, 5, 6, 7, 8, 9}, nodes, homes),
              (std::vector<pump::SpawnPair>{{6, 77}}));
    EXPECT_EQ(pump::spawnable_unit_ids(nodes), (std::vector<std::uint16_t>{300, 12, 12, 2}));
    game::FigureRecord f;
    f.equipment[0] = 9;
    f.equipment[15] = 9;
    EXPECT_EQ(pump::equipment_slots_holding(f, 9), (std::vector<std::uint8_t>{0, 15}));
}

}  // namespace
}  // namespace ks::scriptapi
