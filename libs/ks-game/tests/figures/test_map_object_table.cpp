// The map object table: fresh ids and their wrap, refusals by kind and cell, angles, removal
// filters, the build from a map's lists, and the queries and dialog marks.
#include <gtest/gtest.h>

#include "ks/game/figures/map_object_table.hpp"
#include "ks/game/world/map_placements.hpp"

namespace ks::game {
namespace {

MapObject object_at(std::uint16_t x, std::uint16_t y, std::uint16_t kind = 800, std::uint32_t script = 0) {
    MapObject o;
    o.cell = {x, y};
    o.kind = kind;
    o.script_id = script;
    return o;
}

TEST(MapObjectTable, FreshIdsWrapAndRunOut) {
    MapObjectTable t;
    t.last_id = 16383;
    ASSERT_TRUE(t.add(object_at(1, 1)));
    EXPECT_EQ(t.at_cell(1, 1)->id, 1);  // after 16383 the search tries 1
    EXPECT_FALSE(t.add(object_at(1, 1)));  // a taken anchor is refused
    // Removing the highest id does not make the next add reuse it.
    ASSERT_TRUE(t.add(object_at(2, 2)));
    ASSERT_TRUE(t.remove(2));
    ASSERT_TRUE(t.add(object_at(3, 3)));
    EXPECT_EQ(t.at_cell(3, 3)->id, 3);
    EXPECT_EQ(t.at.size(), t.by_id.size());

    MapObjectTable full;
    for (std::uint16_t id = 1; id <= 16383; ++id) full.used.insert(id);
    EXPECT_FALSE(full.add(object_at(5, 5)));
    EXPECT_TRUE(full.by_id.empty());

    MapObjectTable given;
    given.last_id = 40;
    ASSERT_TRUE(given.insert_with_id(7, object_at(9, 9)));
    EXPECT_EQ(given.last_id, 40);
    EXPECT_FALSE(given.insert_with_id(7, object_at(8, 8)));
}

TEST(MapObjectTable, PlaceRefusalsAndAngles) {
    struct Row {
        std::uint16_t x, y, kind, angle;
        bool placed;
        std::uint16_t stored_angle;
    };
    const Row rows[] = {
        {4, 4, 800, 358, true, 358}, {5, 4, 800, 359, true, 0}, {6, 4, 800, 360, true, 0},
        {0, 0, 800, 0, false, 0},    {7, 4, 769, 0, false, 0},  {8, 4, 771, 0, false, 0},
        {9, 4, 777, 0, false, 0},    {10, 4, 778, 0, false, 0}, {11, 4, 2859, 0, false, 0},
        {12, 4, 500, 0, false, 0},   {13, 4, 1920, 0, true, 0},
    };
    MapObjectTable t;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        EXPECT_EQ(t.place_at(r.x, r.y, r.kind, r.angle, false, false), r.placed);
        if (r.placed) {
            EXPECT_EQ(t.at_cell(r.x, r.y)->angle, r.stored_angle);
        }
    }
    EXPECT_FALSE(t.place_at(4, 4, 801, 0, false, false));  // the cell holds an object
    ASSERT_TRUE(t.place_at(20, 20, 800, 0, false, true));
    EXPECT_EQ(t.take_pending_kill(), (Cell{20, 20}));
    EXPECT_FALSE(t.take_pending_kill());

    // Removal: a differing kind filter removes nothing, 0 removes any removable kind.
    EXPECT_FALSE(t.place_at(4, 4, 801, 0, true, false));
    EXPECT_TRUE(t.place_at(4, 4, 0, 0, true, false));
    EXPECT_FALSE(t.at_cell(4, 4));
    ASSERT_TRUE(t.insert_with_id(500, object_at(30, 30, 1100)));
    EXPECT_FALSE(t.place_at(30, 30, 0, 0, true, false));  // kinds 1024..1279 stay
    EXPECT_FALSE(t.set_kind_at(30, 30, 800, false, 0));
    EXPECT_TRUE(t.set_kind_at(5, 4, 900, true, 359));
    EXPECT_TRUE(t.kind_at(5, 4, 900));
    EXPECT_FALSE(t.kind_at(50, 50, 0));
}

TEST(MapObjectTable, FromMapListsInOrder) {
    MapPlacements p;
    p.entities = {{{1, 1}, 800, 10}, {{1, 1}, 801, 0}, {{2, 2}, 769, 0}, {{3, 3}, 100, 0}};
    p.markers = {{{4, 4}, 5, 0}, {{5, 5}, 6, 77}};
    p.specials = {{{6, 6}, 769, 0, 0}, {{7, 7}, 800, 0, 0}};
    const MapObjectTable t = MapObjectTable::from_map(p);
    ASSERT_EQ(t.by_id.size(), 4u);
    EXPECT_EQ(t.get(1)->kind, 800);
    EXPECT_EQ(t.get(2)->kind, 778);
    EXPECT_TRUE(t.get(2)->xdata.empty());
    EXPECT_EQ(t.get(3)->xdata.at(31), 77u);
    EXPECT_EQ(t.get(4)->kind, 769);
    EXPECT_EQ(t.last_id, 4);
}

TEST(MapObjectTable, QueriesAndDialogMarks) {
    MapObjectTable t;
    ASSERT_TRUE(t.add(object_at(1, 1, 800, 9)));
    ASSERT_TRUE(t.add(object_at(2, 1, 801, 9)));
    ASSERT_TRUE(t.add(object_at(3, 1, 802, 4)));
    EXPECT_EQ(t.find_exact(2, 1, 801)->id, 2);
    EXPECT_FALSE(t.find_exact(2, 1, 800));
    EXPECT_FALSE(t.set_dialog_by_script(0, true));
    EXPECT_EQ(t.set_dialog_by_script(9, true)->id, 2);  // both change; the higher id answers
    EXPECT_TRUE(t.get(1)->dialog);
    EXPECT_TRUE(t.set_script_id(3, 5));
    EXPECT_FALSE(t.set_script_id(99, 5));

    EXPECT_EQ(t.mark_dialogs(true, {5}), 0u);
    EXPECT_EQ(t.mark_dialogs(false, {5, 9}), 1u);  // the two of script 9 were marked already
    EXPECT_EQ(t.mark_dialogs(false, {5, 9}), 0u);
}

}  // namespace
}  // namespace ks::game
