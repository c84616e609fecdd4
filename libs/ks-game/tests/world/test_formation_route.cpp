// Long formation marches over regions, member order keys, and the determinism of marching
// worlds on a grid with obstacles.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ks/game/data/engine_ids.hpp"
#include "ks/game/grid/shapes.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "ks/testsupport/grids.hpp"

using namespace ks::game;

namespace {

struct NullPlanner : RoutePlanner {};

// 64 x 64: a wall at x = 30..31 from the top down to y = 49 and a second one at x = 44..45 from
// y = 14 to the bottom, so the way from the left to the right snakes around both.
MapGrid walled_grid() {
    std::vector<std::string> rows(64, std::string(64, '.'));
    for (int y = 0; y < 50; ++y) rows[y][30] = rows[y][31] = '#';
    for (int y = 14; y < 64; ++y) rows[y][44] = rows[y][45] = '#';
    return ks::testsupport::picture_grid(rows);
}

// A formation of `n` members of kind `kind` standing around (cx, cy), headed for `target`.
World marching_world(MapGrid grid, std::uint16_t n, Cell start, Cell target, std::uint8_t kind = 3) {
    World w = World::create(std::move(grid), JobTable{});
    Formation f;
    f.id = 1;
    f.kind = kind;
    f.leader = {start.x, start.y};
    f.target = {target.x, target.y};
    for (std::uint16_t id = 1; id <= n; ++id) {
        FigureRecord fig;
        fig.owner = 1;
        fig.kind = 11;
        fig.cell = {static_cast<std::uint16_t>(start.x - 2 + id % 4),
                    static_cast<std::uint16_t>(start.y - 2 + id / 4)};
        fig.formation = 1;
        fig.job = 2;
        fig.unit = id;
        fig.stat(StatKind::WalkSpeed).base = 100;
        w.figures[id] = fig;
        f.members[id] = FormationMember{};
    }
    f.history.assign(10, 6);
    w.formations.map[1] = f;
    w.formations.last_id = 1;
    return w;
}

}  // namespace

TEST(FormationRoute, LongMarchFollowsTheRegionsAroundWalls) {
    World w = marching_world(walled_grid(), 8, {10, 10}, {56, 10});
    NullPlanner planner;
    bool used_route = false;
    std::vector<Cell> waypoints;
    for (int i = 0; i < 2000 && w.formations.map.at(1).leader != w.formations.map.at(1).target; ++i) {
        w.step(planner);
        const Formation& f = w.formations.map.at(1);
        if ((f.flags & 8) != 0) {
            used_route = true;
            EXPECT_FALSE(f.route.empty());
            if (auto c = w.formation_waypoint(1, {f.target.first, f.target.second})) waypoints.push_back(*c);
        }
        EXPECT_NE(w.grid.exit_mask(f.leader.first, f.leader.second), 0) << "tick " << w.tick;
    }
    const Formation& f = w.formations.map.at(1);
    EXPECT_EQ(f.leader, (std::pair<std::uint16_t, std::uint16_t>{56, 10}));
    EXPECT_TRUE(used_route);
    // Close to the target the region chain is dropped and the last leg is searched directly.
    EXPECT_TRUE(f.route.empty());
    EXPECT_EQ(f.flags & 8, 0);
    EXPECT_EQ(f.path.value, 0u);
    // Every waypoint short of the target lies on open ground of the map's one sector.
    ASSERT_FALSE(waypoints.empty());
    for (const Cell& c : waypoints) {
        EXPECT_NE(w.grid.exit_mask(c.x, c.y), 0);
        EXPECT_EQ(w.grid.sector(c.x, c.y), w.grid.sector(10, 10));
    }
}

TEST(FormationRoute, WaypointQueries) {
    World w = marching_world(walled_grid(), 4, {10, 10}, {56, 10});
    const Cell target{56, 10};
    EXPECT_EQ(w.formation_waypoint(1, target), std::nullopt);  // no route yet
    EXPECT_EQ(w.formation_waypoint(9, target), std::nullopt);  // no such formation

    const auto route = w.quad.region_route(10, 10, 56, 10);
    ASSERT_TRUE(route);
    ASSERT_GE(route->size(), 3u);
    Formation& f = w.formations.map.at(1);
    f.route = *route;
    // The next region's centre, or the region's open cell nearest to it.
    const auto next = w.formation_waypoint(1, target);
    ASSERT_TRUE(next);
    EXPECT_EQ(w.quad.region_at(next->x, next->y), (*route)[1]);
    EXPECT_NE(w.grid.exit_mask(next->x, next->y), 0);
    // From the region before the target's, the target itself.
    f.route.assign(route->end() - 2, route->end());
    EXPECT_EQ(w.formation_waypoint(1, target), target);
    f.route.assign(route->end() - 1, route->end());
    EXPECT_EQ(w.formation_waypoint(1, target), target);
}

TEST(FormationRoute, UnreachableTargetStopsTheFormation) {
    // A closed box on the right: its inside is a sector of its own.
    std::vector<std::string> rows(64, std::string(64, '.'));
    for (int i = 40; i <= 60; ++i) rows[40][i] = rows[60][i] = rows[i][40] = rows[i][60] = '#';
    World w = marching_world(ks::testsupport::picture_grid(rows), 4, {10, 10}, {50, 50});
    NullPlanner planner;
    for (int i = 0; i < 50; ++i) w.step(planner);
    const Formation& f = w.formations.map.at(1);
    EXPECT_EQ(f.target, f.leader);
    EXPECT_LT(f.leader.first, 40);
}

TEST(FormationRoute, MembersTakeTheirPlacesByUnitType) {
    // Member 2 is a far-range unit: the shape places it by its order key, not by its id.
    auto ids = std::make_shared<EngineIdMap>();
    ids->unit_types = {{1, 10}, {2, 60}, {3, 10}, {4, 10}, {5, 10}, {6, 10}};
    World typed = marching_world(ks::testsupport::open_grid(32), 6, {10, 10}, {20, 10}, 3);
    typed.engine_ids = ids;
    World plain = marching_world(ks::testsupport::open_grid(32), 6, {10, 10}, {20, 10}, 3);
    NullPlanner planner;
    typed.step(planner);
    plain.step(planner);

    const Formation& t = typed.formations.map.at(1);
    const Formation& p = plain.formations.map.at(1);
    ASSERT_EQ(t.flags & 1, 1);
    // The same shape call with the keys of the table gives the slots the step chose.
    formation::MemberSet keyed;
    for (std::uint16_t id = 1; id <= 6; ++id) keyed.insert({ids->unit_types.at(id), id});
    // Table 6 and heading 0 (the members face direction 0): ((6 - 2) x 45 + 90) mod 360.
    const std::uint16_t angle = 270;
    const auto [per_row, row_count] = formation::shapes::row_parameters(3, 6);
    const formation::SlotList slots = formation::shapes::rows(keyed, per_row, row_count, angle);
    for (const formation::Slot& s : slots) {
        EXPECT_EQ(t.members.at(s.figure).slot, (std::pair<std::int32_t, std::int32_t>{s.x, s.y})) << s.figure;
    }
    EXPECT_NE(t.members.at(2).slot, p.members.at(2).slot);
}

TEST(FormationRoute, MarchingWorldsWithWallsStayEqualAndOneRuleMovesOneSection) {
    World a = marching_world(walled_grid(), 12, {10, 10}, {56, 10});
    World b = marching_world(walled_grid(), 12, {10, 10}, {56, 10});
    World c = marching_world(walled_grid(), 12, {10, 10}, {56, 10});
    c.tuning.loot_reach = 4;
    NullPlanner planner;
    for (int i = 0; i < 500; ++i) {
        a.step(planner);
        b.step(planner);
        c.step(planner);
    }
    EXPECT_EQ(a.digest(), b.digest());
    EXPECT_EQ(a.formations.map.at(1).leader, (std::pair<std::uint16_t, std::uint16_t>{56, 10}));
    const WorldDigest da = a.digest();
    const WorldDigest dc = c.digest();
    EXPECT_EQ(da.tick, dc.tick);
    for (std::size_t i = 0; i < WorldDigest::kSections; ++i) {
        EXPECT_EQ(da.sections[i] != dc.sections[i], i == 0) << WorldDigest::kNames[i];
    }
}
