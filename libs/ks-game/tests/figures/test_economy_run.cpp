// The workers' jobs inside `World::step`: a building pulled down by the rest phase reopens its
// cells, and an economy of thirty workers runs the same way in two worlds.
#include <gtest/gtest.h>

#include <memory>

#include "ks/game/data/engine_ids.hpp"
#include "ks/game/figures/work_dispatch.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "ks/testsupport/grids.hpp"

namespace ks::game {
namespace {

// A stand-in per-figure step that drives the workers' jobs: walking jobs step one cell a tick
// towards their cell and report arrival; timed jobs count down and end in the job steps; a
// worker left idle starts its trade's search again. The economy's cell searches answer the cell
// next to the asked one.
struct WorkerStep : WorldEngines {
    std::optional<Cell> building_entry_cell(World& w, std::uint16_t, std::uint16_t building) override {
        const auto it = w.rts.building_records.find(building);
        if (it == w.rts.building_records.end()) return std::nullopt;
        return Cell{static_cast<std::uint16_t>(it->second.cell.x + 1), it->second.cell.y};
    }
    std::optional<Cell> free_cell_beside(World&, std::uint16_t, Cell c) override {
        return Cell{static_cast<std::uint16_t>(c.x + 1), c.y};
    }
    std::optional<Cell> reserve_cell(World&, std::uint16_t, Cell c, std::uint16_t, std::uint16_t,
                                     std::uint8_t) override {
        return Cell{c.x, static_cast<std::uint16_t>(c.y + 1)};
    }
    void step_figure(World& w, std::uint16_t id, RoutePlanner&) override {
        FigureRecord* f = w.figure(id);
        if (f == nullptr || f->removed()) return;
        switch (figures::work_job_kind(f->job)) {
            case figures::WorkJobKind::Walking: {
                if (f->cell != f->walk_to) {
                    f->cell.x = static_cast<std::uint16_t>(f->cell.x + (f->walk_to.x > f->cell.x) - (f->walk_to.x < f->cell.x));
                    f->cell.y = static_cast<std::uint16_t>(f->cell.y + (f->walk_to.y > f->cell.y) - (f->walk_to.y < f->cell.y));
                }
                w.work_job_step(id, f->cell == f->walk_to ? 1 : 0);
                return;
            }
            case figures::WorkJobKind::Timed:
                if (f->job_timer > 1) {
                    --f->job_timer;
                    return;
                }
                w.work_job_step(id, 0);
                return;
            case figures::WorkJobKind::None:
                if (f->job_timer > 1) {
                    --f->job_timer;
                    return;
                }
                f->job = f->kind == 7 ? 44 : f->kind == 4 ? 134 : f->kind == 3 ? 52 : f->kind == 2 ? 95 : 82;
                f->job_timer = 1;
                return;
        }
    }
};

struct NoPlanner : RoutePlanner {};

World economy_world() {
    World w = World::create(testsupport::open_grid(96), JobTable{});
    w.engines = std::make_shared<WorkerStep>();
    auto ids = std::make_shared<EngineIdMap>();
    ids->terrain[1] = TerrainEntry{0, 1};
    ids->object_resources[768] = 100;
    w.engine_ids = ids;
    for (std::uint16_t job = 0; job < kJobRows; ++job) w.jobs.rows[job] = static_cast<std::uint32_t>(3 + job % 5) << 16;
    const auto add_building = [&](std::uint16_t id, Cell at, std::uint8_t kind) {
        BuildingRecord& b = w.rts.building_records[id];
        b.cell = at;
        b.kind = kind;
        b.owner = 1;
        b.flags = 0x03;
        b.health = 100;
    };
    add_building(1, {48, 48}, 9);   // home of every worker
    add_building(2, {56, 48}, 8);   // storage of race 1
    add_building(3, {44, 56}, 5);   // a sawmill with loads
    w.rts.building_data[3].loads = 40;
    for (std::uint16_t i = 0; i < 12; ++i) {
        const std::uint16_t x = static_cast<std::uint16_t>(30 + 5 * i), y = static_cast<std::uint16_t>(20 + (i % 3) * 4);
        const auto gather = *w.rts.resources.next_free_id();
        w.rts.resources.resources[gather] = ResourceObject::make(1800, x, y, 0, 200);
        w.grid.set_flags(x, static_cast<std::uint16_t>(y + 1), 0x0800);
        const auto shrine = *w.rts.resources.next_free_id();
        w.rts.resources.resources[shrine] = ResourceObject::make(1300, x, static_cast<std::uint16_t>(y + 50), 0, 300);
    }
    const std::array<std::uint8_t, 5> trades = {1, 2, 3, 7, 4};  // farmer, gatherer, shrine worker, sawyer, feeder
    for (std::uint16_t id = 1; id <= 30; ++id) {
        FigureRecord& f = w.figures.insert(id, FigureRecord{});
        f.owner = 1;
        f.race = 1;
        f.building = 1;
        f.kind = trades[id % trades.size()];
        f.building = f.kind == 7 ? 3 : 1;
        f.cell = {static_cast<std::uint16_t>(40 + id % 10), static_cast<std::uint16_t>(40 + id / 10)};
        f.job = 1;
        f.job_timer = static_cast<std::uint16_t>(1 + id % 4);
    }
    return w;
}

TEST(EconomyRun, ThirtyWorkersStepAlike) {
    World a = economy_world();
    World b = economy_world();
    NoPlanner planner;
    for (int t = 0; t < 3000; ++t) {
        a.step(planner);
        b.step(planner);
    }
    EXPECT_EQ(a.digest(), b.digest());
    EXPECT_EQ(a.rts.owner_stocks, b.rts.owner_stocks);
    const OwnerStock& stock = a.rts.owner_stocks[1];
    EXPECT_GT(stock.blocks[0][5], 0u);   // gathered and harvested goods count as food
    EXPECT_GT(stock.blocks[0][18], 0u);  // mana from the shrines
    EXPECT_GT(stock.blocks[0][1], 0u);   // the sawmill's product
    EXPECT_FALSE(a.rts.resources.field_plots.empty());  // the farmers planted
}

TEST(EconomyRun, RemovedBuildingReopensItsCells) {
    World w = World::create(testsupport::open_grid(16), JobTable{});
    BuildingRecord& b = w.rts.building_records[5];
    b.cell = {8, 8};
    b.owner = 1;
    w.grid.set_flags(8, 8, kCellBlocked | 0x0001);
    w.refresh_cells_in_rect(8, 8, 8, 8);
    ASSERT_EQ(w.grid.sector(8, 8), 0);
    FigureRecord& f = w.figures.insert(1, FigureRecord{});
    f.job_flags = World::kPendingRouteFlag;
    w.figure_lists[1] = {3, 4};
    w.rts.removal_ticks[5] = 0;
    NoPlanner planner;
    w.step(planner);
    EXPECT_FALSE(w.rts.building_records.contains(5));
    EXPECT_EQ(*w.grid.cell_flags(8, 8), 0);
    EXPECT_NE(w.grid.sector(8, 8), 0);
    EXPECT_NE(w.grid.exit_mask(8, 8), 0);
    EXPECT_TRUE(w.figure_lists.empty());
    EXPECT_EQ(w.figure(1)->job_flags, 0);
}

}  // namespace
}  // namespace ks::game
