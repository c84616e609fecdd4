// The world digest's bytes are part of what peers and saves compare: a populated world, stepped
// for a while, gives these exact section values. A change of storage or of the feed code that
// moves any of them breaks lockstep with the builds before it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "ks/testsupport/grids.hpp"

using namespace ks::game;

namespace {

struct NoPlanner : RoutePlanner {};

FigureRecord walker(std::uint16_t id) {
    FigureRecord f;
    f.owner = static_cast<std::uint16_t>(1 + id % 4);
    f.kind = 11;
    f.cell = {static_cast<std::uint16_t>(4 + id % 50), static_cast<std::uint16_t>(4 + (id / 50) % 50)};
    f.second_cell = f.cell;
    f.job = 2;
    f.level = static_cast<std::uint8_t>(id % 30);
    f.race = 0;
    f.facing = static_cast<std::uint8_t>(id % 8);
    f.npc = id * 3u;
    f.stat(StatKind::WalkSpeed).base = 100;
    f.stat(StatKind::Stamina).base = static_cast<std::int16_t>(40 + id % 90);
    f.stat(StatKind::Intelligence).base = static_cast<std::int16_t>(id % 70);
    f.stat(StatKind::Life).base = 120;
    f.stat(StatKind::Life).spent = static_cast<std::uint16_t>(id % 60);
    f.stat(StatKind::Mana).base = 50;
    f.stat(StatKind::Mana).spent = static_cast<std::uint16_t>(id % 40);
    f.stat(StatKind::AC).percent = static_cast<std::int8_t>(-(id % 20));
    f.equipment[1] = static_cast<std::uint16_t>(100 + id % 5);
    f.aggro[0] = {static_cast<std::uint16_t>(id + 1), 7, 3};
    return f;
}

World populated_world() {
    World w = World::create(ks::testsupport::open_grid(64), JobTable{});
    w.jobs.rows[2] = 5u << 16;
    for (std::uint16_t id = 1; id <= 60; ++id) w.figures[id] = walker(id);
    for (std::uint16_t id : {std::uint16_t{777}, std::uint16_t{4000}, std::uint16_t{8191}})
        w.figures[id] = walker(id);
    FigureRecord& rich = w.figures[7];
    rich.timed_state.variant = 1;
    rich.timed_state.content[0] = 9;
    rich.queued_jobs.push_back(QueuedJob{38, 1, JobTarget{3, 4, 5, 1, 0}, Cell{6, 7}});
    rich.path = std::vector<Cell>{{1, 2}, {3, 4}};
    rich.path_index = 1;
    rich.manual = ManualOrder{2, 3, 4};
    rich.kept_order = FigureOrder{};
    rich.kept_order->job = 38;
    w.figures[12].owner = kRemovedOwner;
    w.figures[13].state_flags = figure_flags::kDead | figure_flags::kHasLoot;
    w.figures[14].state_flags = figure_flags::kInactive;
    w.figures[15].state_flags = figure_flags::kRegenBonus;
    w.figures[15].combat_trait = 2;

    for (std::uint16_t form = 1; form <= 2; ++form) {
        Formation& f = w.formations.map[form];
        f.id = form;
        f.kind = form == 1 ? 3 : 2;
        f.history = {0, 0, 0};
        for (std::uint16_t id = static_cast<std::uint16_t>(20 * form); id < 20 * form + 12; ++id) {
            f.members[id] = FormationMember{};
            w.figures[id].formation = form;
        }
        const Cell c = w.figures[static_cast<std::uint16_t>(20 * form)].cell;
        f.leader = {c.x, c.y};
        f.target = {static_cast<std::uint16_t>(c.x + 9), static_cast<std::uint16_t>(c.y + 5)};
    }
    w.formations.last_id = 2;

    w.figure_lists[3] = {1, 2, 3};
    w.food_pools[2] = {100, 200};
    w.path_throttle = 1;
    w.path_queue = {5, 9, 12};
    w.markers[1] = {BindPoint{0, 4, 5}};
    w.bind_points = {BindPoint{6666, 1, 2}};
    w.shots_on = 1;
    w.shots.push_back(Shot{40, Cell{3, 3}, 21, 4, 2});
    w.visual_effects.add(VisualEffect{});
    w.purses[1] = 250;
    w.rts.owner_stocks[2].blocks[0][OwnerStock::kFood] = 3;
    w.combat_events.push_back(combat::Died{13, 5});
    w.party_teams[1] = 1;
    w.buildings.insert(3, Building{Cell{10, 12}, 2, 47});
    w.buildings.insert(9, Building{Cell{30, 31}, 0, 8});
    return w;
}

TEST(WorldDigest, APopulatedSteppedWorldKeepsItsSectionValues) {
    World w = populated_world();
    NoPlanner planner;
    for (int i = 0; i < 130; ++i) w.step(planner);
    const WorldDigest d = w.digest();
    const std::array<std::uint64_t, WorldDigest::kSections> want = {
        0x6a5174be08442179ull, 0x4ba5391dafcf89cdull, 0xa371ace714bbf789ull, 0x74f153de7c58283bull,
        0xfe6123781af99f63ull, 0x6da37346d13da8bfull, 0x1f7ff7b543ac91d9ull, 0x3a9ae3936320382dull,
        0xd9441a584a85df77ull, 0xdb00774f52d0183cull, 0xccfdd57b31311232ull, 0xe02970cd56938cf8ull,
        0xcdde2ac5f9d5545bull, 0xb9cb84ad732e1824ull, 0x098cea34ddca76aaull, 0x44c57e9efa8f5605ull,
        0x42a38e40791aad2full};
    EXPECT_EQ(d.tick, 130u);
    for (std::size_t i = 0; i < WorldDigest::kSections; ++i)
        EXPECT_EQ(d.sections[i], want[i]) << WorldDigest::kNames[i] << std::hex << " 0x" << d.sections[i];
}

// Formations marching on a map with walls, gaps and a closed room: long legs go over quad-tree
// regions, short ones search cell routes, some targets cannot be reached. Every formation that
// stops gets a new target, so the whole run marches.
World marching_world() {
    std::vector<std::string> rows(96, std::string(96, '.'));
    for (int y = 0; y < 96; ++y)
        if (y != 20 && y != 70) rows[static_cast<std::size_t>(y)][40] = '#';
    for (int x = 40; x < 96; ++x)
        if (x != 80) rows[50][static_cast<std::size_t>(x)] = '#';
    for (int i = 0; i <= 12; ++i) {  // a closed room, x 6..18, y 76..88
        rows[76][static_cast<std::size_t>(6 + i)] = rows[88][static_cast<std::size_t>(6 + i)] = '#';
        rows[static_cast<std::size_t>(76 + i)][6] = rows[static_cast<std::size_t>(76 + i)][18] = '#';
    }
    for (int y = 30; y < 34; ++y)
        for (int x = 10; x < 30; ++x) rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '3';
    World w = World::create(ks::testsupport::picture_grid(rows), JobTable{});
    w.jobs.rows[2] = 5u << 16;
    for (std::uint16_t id = 1; id <= 120; ++id) {
        FigureRecord f = walker(id);
        f.cell = {static_cast<std::uint16_t>(3 + (id - 1) % 30),
                  static_cast<std::uint16_t>(3 + (id - 1) / 30 * 3)};
        f.second_cell = f.cell;
        const auto form = static_cast<std::uint16_t>(1 + (id - 1) / 12);
        f.formation = form;
        w.figures[id] = f;
        Formation& m = w.formations.map[form];
        if (m.id == 0) {
            m.id = form;
            m.kind = static_cast<std::uint8_t>(2 + form % 4);
            m.history = {0, 0, 0};
            m.leader = {f.cell.x, f.cell.y};
        }
        m.members[id] = FormationMember{};
    }
    w.formations.last_id = 10;
    return w;
}

TEST(WorldDigest, AMarchingWorldKeepsItsSectionValues) {
    World w = marching_world();
    NoPlanner planner;
    const std::array<std::pair<std::uint16_t, std::uint16_t>, 5> targets = {
        {{88, 88}, {60, 10}, {12, 82}, {88, 30}, {5, 60}}};
    std::size_t next = 0;
    for (int i = 0; i < 600; ++i) {
        for (auto& [id, f] : w.formations.map)
            if (f.target == f.leader || f.target.first == 0) f.target = targets[next++ % targets.size()];
        w.step(planner);
    }
    const WorldDigest d = w.digest();
    const std::array<std::uint64_t, WorldDigest::kSections> want = {
        0xfdf1eea80688e634ull, 0xac44a72e40f158edull, 0x44cac92db70abd00ull, 0x011528630589636bull,
        0x04749b9468f3a797ull, 0xe64689a7957937f4ull, 0x1f7ff7b543ac91d9ull, 0x9462941c7285ca72ull,
        0x5a50e89c0f5c862eull, 0xac8ecb93f274ae61ull, 0xccfdd57b31311232ull, 0xe02970cd56938cf8ull,
        0xcdde2ac5f9d5545bull, 0x3f85e474cfa27fc5ull, 0x098cea34ddca76aaull, 0x44c57e9efa8f5605ull,
        0xf77bb0fecb443aa9ull};
    EXPECT_EQ(next, 35u);  // formations that stopped and were sent on
    EXPECT_EQ(d.tick, 600u);
    for (std::size_t i = 0; i < WorldDigest::kSections; ++i)
        EXPECT_EQ(d.sections[i], want[i]) << WorldDigest::kNames[i] << std::hex << " 0x" << d.sections[i];
}

}  // namespace
