// The figure table: lookups by id, ascending walks, stable record addresses, walks that change
// the table, snapshots of the ids, and the regeneration pass visiting only the ids due.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "ks/game/world/figure_table.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"

using namespace ks::game;

namespace {

FigureRecord owned_by(std::uint16_t owner) {
    FigureRecord f;
    f.owner = owner;
    return f;
}

std::vector<std::uint16_t> walked(const FigureTable& t) {
    std::vector<std::uint16_t> ids;
    for (const auto& [id, f] : t) ids.push_back(id);
    return ids;
}

TEST(FigureTable, LooksUpByIdAndWalksInAscendingId) {
    FigureTable t;
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(t.begin(), t.end());
    for (std::uint16_t id : {8191, 64, 3, 63, 65, 1, 4000}) t.insert(id, owned_by(id));
    EXPECT_EQ(walked(t), (std::vector<std::uint16_t>{1, 3, 63, 64, 65, 4000, 8191}));
    EXPECT_EQ(t.size(), 7u);
    for (std::uint16_t id : {0, 2, 62, 66, 8190, 8192, 65535}) {
        EXPECT_EQ(t.get(id), nullptr) << id;
        EXPECT_FALSE(t.contains(id)) << id;
    }
    ASSERT_NE(t.get(4000), nullptr);
    EXPECT_EQ(t.get(4000)->owner, 4000);
    // A removed record is still held and found; only `removed()` tells it apart.
    t.get(3)->owner = kRemovedOwner;
    EXPECT_TRUE(t.contains(3));
    EXPECT_TRUE(t.get(3)->removed());

    EXPECT_EQ(t.next_id(0), 1);
    EXPECT_EQ(t.next_id(65), 4000);
    EXPECT_EQ(t.next_id(8191), 0);
    EXPECT_EQ(t.next_id(65535), 0);

    EXPECT_TRUE(t.erase(64));
    EXPECT_FALSE(t.erase(64));
    EXPECT_FALSE(t.erase(0));
    EXPECT_EQ(walked(t), (std::vector<std::uint16_t>{1, 3, 63, 65, 4000, 8191}));
    t.clear();
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(walked(t), std::vector<std::uint16_t>{});
}

TEST(FigureTable, RefusesIdsOutsideTheRange) {
    FigureTable t;
    EXPECT_THROW(t.insert(0, FigureRecord{}), std::out_of_range);
    EXPECT_THROW(t.insert(8192, FigureRecord{}), std::out_of_range);
    EXPECT_THROW(t[0], std::out_of_range);
    EXPECT_TRUE(t.empty());
}

TEST(FigureTable, RecordsKeepTheirAddressWhileOthersComeAndGoAndWhenTheTableMoves) {
    FigureTable t;
    FigureRecord* first = &t.insert(10, owned_by(1));
    first->path = std::vector<Cell>{{1, 2}};
    for (std::uint16_t id = 1; id <= 8191; ++id) {
        if (id != 10) t[id].owner = 2;
    }
    EXPECT_EQ(t.size(), 8191u);
    for (std::uint16_t id = 1; id <= 8191; id += 2) t.erase(id == 10 ? 11 : id);
    EXPECT_EQ(t.get(10), first);
    FigureTable moved = std::move(t);
    EXPECT_EQ(moved.get(10), first);
    EXPECT_TRUE(t.empty());  // NOLINT(bugprone-use-after-move): a moved-from table is empty
    EXPECT_EQ(first->path, (std::vector<Cell>{{1, 2}}));

    FigureTable copy = moved;
    EXPECT_EQ(copy, moved);
    EXPECT_NE(copy.get(10), first);
    copy.get(10)->owner = 9;
    EXPECT_NE(copy, moved);
}

TEST(FigureTable, AWalkSkipsErasedRecordsAndASnapshotKeepsItsIds) {
    FigureTable t;
    for (std::uint16_t id : {2, 5, 9, 70, 200}) t.insert(id, owned_by(1));
    const FigureTable::IdSet before = t.ids();
    std::vector<std::uint16_t> seen;
    for (auto& [id, f] : t) {
        seen.push_back(id);
        f.owner = 7;
        if (id == 2) {
            t.erase(2);    // the one the walk stands on
            t.erase(9);    // ahead, in the same 64 ids
            t.erase(200);  // ahead, further on
            t.insert(1, owned_by(1));
        }
    }
    EXPECT_EQ(seen, (std::vector<std::uint16_t>{2, 5, 70}));
    EXPECT_EQ(std::vector<std::uint16_t>(before.begin(), before.end()),
              (std::vector<std::uint16_t>{2, 5, 9, 70, 200}));
    EXPECT_EQ(before.size(), 5u);
    EXPECT_TRUE(before.contains(9));
    EXPECT_FALSE(before.contains(1));
    EXPECT_EQ(walked(t), (std::vector<std::uint16_t>{1, 5, 70}));
    EXPECT_EQ(t.get(5)->owner, 7);
    EXPECT_EQ(t.get(1)->owner, 1);
}

// Regeneration looks only at the ids due this tick, and heals every one of them.
TEST(FigureTable, RegenerationVisitsOnlyTheIdsDue) {
    World w = World::create(MapGrid::new_square(16), JobTable{});
    for (std::uint16_t id : {63, 64, 127, 128, 8191}) {
        FigureRecord& f = w.figures[id];
        f.stat(StatKind::Life).base = 100;
        f.stat(StatKind::Life).spent = 50;
    }
    struct NoPlanner : RoutePlanner {
    } planner;
    auto spent = [&](std::uint16_t id) { return w.figures.get(id)->stat(StatKind::Life).spent; };
    w.tick = 62;
    w.step(planner);  // tick 63: ids 63, 127, 191, ..., 8191
    EXPECT_EQ(spent(63), 49);
    EXPECT_EQ(spent(127), 49);
    EXPECT_EQ(spent(8191), 49);
    EXPECT_EQ(spent(64), 50);
    w.step(planner);  // tick 64: slot 0 is ids 64, 128, ...; id 0 names no figure
    EXPECT_EQ(spent(64), 49);
    EXPECT_EQ(spent(128), 49);
    EXPECT_EQ(spent(63), 49);
}

}  // namespace
