// Map object footprints and resource objects in the grid: overlapping lifts, buildings under a
// lifted object, whole-footprint removal, regrowth entries and free growth cells.
#include <gtest/gtest.h>

#include <memory>

#include "ks/game/grid/footprint_grid.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "ks/testsupport/grids.hpp"

namespace ks::game {
namespace {

constexpr std::uint16_t kSquare = 800;  // an object covering about 3 x 3 cells
constexpr std::uint16_t kTree = 600;    // a growing object with the same outline

std::shared_ptr<const OutlineTables> square_outlines() {
    auto t = std::make_shared<OutlineTables>();
    ObjectOutline o;
    constexpr std::int32_t h = 3 * 65536 / 2;
    o.outlines[0] = Outline{{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    o.outline_count = 1;
    o.has_outline = true;
    t->objects[kSquare] = o;
    t->objects[kTree] = o;
    return t;
}

World outlined_world() {
    World w = World::create(testsupport::open_grid(32), JobTable{});
    w.outline_tables = square_outlines();
    return w;
}

std::vector<Cell> covered(const World& w, std::uint16_t x, std::uint16_t y) {
    std::vector<Cell> out;
    for (const ObjectMark& m : footprint::object_cells(w.grid, *w.outline_tables, x, y, kSquare, 0))
        if (m.mask & kCellBlocked) out.push_back({m.x, m.y});
    return out;
}

bool blocked(const World& w, Cell c) { return (*w.grid.cell_flags(c.x, c.y) & kCellBlocked) != 0; }

TEST(MapFootprints, LiftKeepsCellsOthersHold) {
    World w = outlined_world();
    const auto cells = covered(w, 10, 10);
    ASSERT_GT(cells.size(), 1u);
    ASSERT_TRUE(w.place_map_object(10, 10, kSquare, 0, false, false));
    ASSERT_TRUE(w.place_map_object(11, 10, kSquare, 0, false, false));
    for (const Cell c : cells) EXPECT_TRUE(blocked(w, c));
    EXPECT_EQ(w.grid.sector(10, 10), 0);

    // A building's cell under the footprint stays as the building made it.
    const Cell building_cell = cells.front();
    w.grid.set_flags(building_cell.x, building_cell.y,
                     *w.grid.cell_flags(building_cell.x, building_cell.y) | kCellBuildingArea);

    ASSERT_TRUE(w.place_map_object(10, 10, 0, 0, true, false));
    const auto other = covered(w, 11, 10);
    for (const Cell c : cells) {
        const bool shared = std::find(other.begin(), other.end(), c) != other.end();
        EXPECT_EQ(blocked(w, c), shared || c == building_cell) << c.x << "," << c.y;
    }
    EXPECT_FALSE(*w.grid.cell_flags(10, 10) & kCellObjectAnchor);
    EXPECT_TRUE(w.map_objects.at_cell(11, 10));

    // Without outline tables the table changes but the grid does not.
    World plain = World::create(testsupport::open_grid(32), JobTable{});
    ASSERT_TRUE(plain.place_map_object(10, 10, kSquare, 0, false, false));
    EXPECT_EQ(*plain.grid.cell_flags(10, 10), 0);
}

TEST(ResourceObjects, RemovalLiftsWholeFootprintAndQueuesRegrowth) {
    World w = outlined_world();
    const auto id = w.place_resource_object(kTree, 10, 10, 0, 100);
    ASSERT_TRUE(id);
    EXPECT_TRUE(w.rts.resources.trees.empty());  // grown at once: no regrowth entry
    EXPECT_TRUE(w.map_objects.get(*id));
    const auto cells = covered(w, 10, 10);
    for (const Cell c : cells) EXPECT_TRUE(blocked(w, c));

    GameRng expected = w.rng;
    const std::uint32_t d = expected.roll(100);
    w.remove_resource_object(*id);
    for (const Cell c : cells) EXPECT_FALSE(blocked(w, c)) << c.x << "," << c.y;
    EXPECT_NE(w.grid.sector(10, 10), 0);
    EXPECT_FALSE(w.map_objects.get(*id));
    ASSERT_EQ(w.rts.resources.trees.size(), 1u);
    EXPECT_EQ(w.rts.resources.trees[0], (TreeRegrowth{0, kTree, {10, 10}, 24000 + 600 * d}));

    // A young object on a cell with an entry adds none; the entry follows the first.
    const auto young = w.place_resource_object(kTree, 10, 10, 5, 1);
    ASSERT_TRUE(young);
    EXPECT_EQ(w.rts.resources.trees.size(), 1u);
    EXPECT_FALSE(w.place_resource_object(kTree, 10, 10, 5, 1));  // the anchor is marked
    EXPECT_FALSE(w.place_resource_object(800, 20, 20, 0, 1));    // not a growing kind
}

TEST(ResourceObjects, FieldsAndFreshIds) {
    World w = World::create(testsupport::open_grid(32), JobTable{});
    w.rts.resources.last_id = 16383;
    const auto field = w.add_resource_object(768, 5, 5);
    ASSERT_EQ(field, 1);
    EXPECT_EQ(w.rts.resources.resources.at(1).size, 1);
    EXPECT_EQ(w.rts.resources.field_plots, std::vector<std::uint16_t>{1});
    EXPECT_TRUE(*w.grid.cell_flags(5, 5) & kCellObjectAnchor);
    EXPECT_FALSE(w.add_resource_object(768, 5, 5));
    w.rts.claimed_resources.insert(1);
    w.remove_resource_object(1);
    EXPECT_FALSE(w.rts.claimed_resources.contains(1));
    EXPECT_EQ(*w.grid.cell_flags(5, 5), 0);
    EXPECT_TRUE(w.rts.resources.trees.empty());  // fields do not grow back
}

TEST(ResourceObjects, GrowthCellNeedsFreeSquare) {
    World w = World::create(testsupport::open_grid(32), JobTable{});
    EXPECT_TRUE(w.tree_cell_free(10, 10));
    FigureRecord& f = w.figures.insert(1, FigureRecord{});
    f.cell = {11, 11};
    EXPECT_FALSE(w.tree_cell_free(10, 10));
    f.owner = kRemovedOwner;
    EXPECT_TRUE(w.tree_cell_free(10, 10));
    w.grid.set_flags(9, 10, kCellBlocked);
    EXPECT_FALSE(w.tree_cell_free(10, 10));
    EXPECT_FALSE(w.tree_cell_free(40, 40));
}

TEST(Portals, NearestAndBindstones) {
    World w = World::create(testsupport::open_grid(32), JobTable{});
    w.portals = {{{10, 10}, 0, 0}, {{14, 10}, 0, 0}, {{12, 12}, 0, 0}};
    EXPECT_EQ(w.nearest_portal(12, 10, 5.0f), (std::pair<bool, std::size_t>{true, 0}));  // tie: lower index
    EXPECT_EQ(w.nearest_portal(12, 11, 0.0f), (std::pair<bool, std::size_t>{false, 0}));
    EXPECT_EQ(w.portal_at(12, 12), (std::pair<bool, std::size_t>{true, 2}));
    EXPECT_FALSE(w.order_to_portal(1, 0));  // no such figure
    w.figures.insert(1, FigureRecord{});
    EXPECT_FALSE(w.order_to_portal(1, 3));
    ASSERT_TRUE(w.order_to_portal(1, 1));
    EXPECT_EQ(w.figure(1)->order.walk_to, (Cell{14, 10}));
    EXPECT_EQ(w.figure(1)->order.job, 102);

    w.rts.resources.last_id = 20000;
    EXPECT_EQ(w.place_bindstone(3, 3), (std::tuple<bool, std::uint16_t, std::uint16_t, std::uint16_t>{true, 20001, 3, 3}));
    EXPECT_EQ(w.rts.monuments.at(20001).kind, 769);
    w.rts.resources.last_id = 0xFFFF;
    EXPECT_EQ(std::get<1>(w.place_bindstone(5, 5)), 1);
    w.grid.set_flags(7, 7, kCellBlockedRing);
    EXPECT_FALSE(std::get<0>(w.place_bindstone(7, 7)));
}

// A building kind whose outline is its anchor and the three cells east of it.
struct RowBuildings : WorldEngines {
    std::vector<FootprintOffset> building_footprint(const World&, std::uint8_t, std::uint16_t) override {
        return {FootprintOffset{0, 0, 0}, FootprintOffset{1, 0, 0}, FootprintOffset{2, 0, 0}, FootprintOffset{3, 0, 0}};
    }
};

TEST(MapFootprints, RestoredBuildingsReopenTheirWholeFootprint) {
    World w = World::create(testsupport::open_grid(16), JobTable{});
    w.engines = std::make_shared<RowBuildings>();
    BuildingRecord& b = w.rts.building_records[4];
    b.cell = {5, 5};
    b.owner = 1;
    w.grid.set_flags(5, 5, kCellBuildingAnchor | kCellBuildingArea | kCellBlocked);
    for (std::uint16_t x = 6; x <= 8; ++x) w.grid.set_flags(x, 5, kCellBuildingArea | kCellBlocked);
    w.refresh_cells_in_rect(5, 5, 8, 5);
    ASSERT_EQ(w.grid.sector(8, 5), 0);

    w.restore_building_footprints(w.rts.building_records);  // the same buildings: nothing changes
    EXPECT_EQ(*w.grid.cell_flags(8, 5), kCellBuildingArea | kCellBlocked);

    w.restore_building_footprints({});
    for (std::uint16_t x = 5; x <= 8; ++x) EXPECT_EQ(*w.grid.cell_flags(x, 5), 0);
    // The far end of the footprint is walkable again too, not only the anchor's neighbours.
    EXPECT_NE(w.grid.exit_mask(8, 5), 0);
    EXPECT_EQ(w.grid.sector(8, 5), w.grid.sector(0, 0));
}

TEST(MapObjectMarks, PendingKillAndFigureCells) {
    World w = World::create(testsupport::open_grid(32), JobTable{});
    FigureRecord& plain = w.figures.insert(1, FigureRecord{});
    plain.cell = {6, 6};
    plain.job = 90;  // a job that blocks its cell
    FigureRecord& scripted = w.figures.insert(2, FigureRecord{});
    scripted.cell = {6, 6};
    scripted.npc = 12;
    FigureRecord& dead = w.figures.insert(3, FigureRecord{});
    dead.cell = {7, 7};
    dead.state_flags = figure_flags::kDead;

    EXPECT_EQ(w.figure_cells(0), (std::map<Cell, std::uint8_t>{{{6, 6}, 0}}));  // the later figure's mark
    EXPECT_EQ(w.figure_cells(2), (std::map<Cell, std::uint8_t>{{{6, 6}, 1}}));

    ASSERT_TRUE(w.place_map_object(9, 9, 800, 0, false, true));
    ASSERT_TRUE(w.place_map_object(6, 6, 800, 0, false, true));  // replaces the cell
    w.run_pending_kill();
    EXPECT_FALSE(w.map_objects.pending_kill);
    EXPECT_TRUE(w.figure(2)->dead());
    EXPECT_FALSE(w.figure(1)->dead());
}

}  // namespace
}  // namespace ks::game
