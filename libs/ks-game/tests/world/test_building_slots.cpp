// Building footprints, the placement check, the slots around buildings with their claims, party
// relations and the builder count.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ks/game/grid/footprint.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {
namespace {

constexpr std::int32_t kSlotsCell = 65536;

// A 3 x 3 building (type 7) around its anchor.
std::shared_ptr<const OutlineTables> square_building() {
    auto t = std::make_shared<OutlineTables>();
    BuildingOutline b;
    const std::int32_t lo = -3 * kSlotsCell / 2, hi = 3 * kSlotsCell / 2;
    b.outlines[0] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
    b.usable = true;
    t->buildings[7] = b;
    return t;
}

// 32 x 32 open ground of sector 1.
World placement_world() {
    World w = World::create(MapGrid::new_square(32), JobTable{});
    for (std::uint16_t y = 0; y < 32; ++y)
        for (std::uint16_t x = 0; x < 32; ++x) {
            w.grid.set_sector(x, y, 1);
            w.grid.set_exit_mask(x, y, 0xFF);
        }
    return w;
}

FigureRecord standing(std::uint16_t owner, Cell at) {
    FigureRecord f;
    f.owner = owner;
    f.cell = at;
    f.job = 42;
    f.stat(StatKind::Life).base = 50;
    return f;
}

std::string reason(const World& w, std::uint8_t type, std::uint16_t x, std::uint16_t y) {
    const auto r = w.building_placement_problem(type, x, y, 0);
    return r ? std::string(*r) : std::string("none");
}

TEST(BuildingPlacement, ReasonsInTestOrder) {
    World w = placement_world();
    EXPECT_EQ(reason(w, 200, 5, 5), "none");  // unknown type: a single cell
    EXPECT_EQ(reason(w, 200, 0, 5), "outside the map");
    EXPECT_EQ(reason(w, 200, 31, 5), "outside the map");
    EXPECT_EQ(reason(w, 200, 5, 31), "outside the map");
    w.grid.set_flags(6, 6, 0x40 | 0x20);  // water with the object bit: the object test comes first
    EXPECT_EQ(reason(w, 200, 6, 6), "an object");
    w.grid.set_flags(6, 6, 0x100);
    EXPECT_EQ(reason(w, 200, 6, 6), "water, shore or a work mark");
    w.grid.set_flags(6, 6, 0x4);
    EXPECT_EQ(reason(w, 200, 6, 6), "a building field or a blocked cell");
    w.grid.set_sector(8, 8, 0);
    EXPECT_EQ(reason(w, 200, 8, 8), "no sector");
    w.grid.set_exit_mask(9, 9, 0x7F);
    EXPECT_EQ(reason(w, 200, 9, 9), "blocked ground next to it");
    EXPECT_FALSE(w.can_place_building(200, 9, 9, 0));
    EXPECT_EQ(w.check_building_placement(200, 9, 9, 0), w.building_placement_problem(200, 9, 9, 0));
    // A multi-cell footprint fails on any of its cells.
    w.outline_tables = square_building();
    EXPECT_EQ(reason(w, 7, 10, 10), "blocked ground next to it");
    EXPECT_EQ(reason(w, 7, 1, 5), "outside the map");
    EXPECT_EQ(reason(w, 7, 15, 15), "none");
}

TEST(BuildingPlacement, ResourcesBesideTheAnchorOnly) {
    World w = placement_world();
    ResourceObject tree;
    tree.kind = 0x201;
    tree.cell = Cell{5, 5};
    w.rts.resources.resources[1] = tree;
    EXPECT_EQ(reason(w, 200, 5, 5), "none");  // on the anchor itself
    tree.cell = Cell{6, 4};
    w.rts.resources.resources[2] = tree;
    EXPECT_EQ(reason(w, 200, 5, 5), "a resource next to the anchor");
    EXPECT_TRUE(w.can_place_building(200, 10, 10, 0));
}

TEST(BuildingPlacement, FootprintAndFigureOnIt) {
    World w = placement_world();
    EXPECT_EQ(w.building_footprint(7, 0), (std::vector<FootprintCell>{{0, 0, 1}}));
    w.outline_tables = square_building();
    const std::vector<FootprintCell> cells = w.building_footprint(7, 0);
    ASSERT_EQ(cells.size(), 21u);  // 9 covered and 12 ring cells
    EXPECT_EQ(cells.front().dx, -2);
    w.figures[5] = standing(1, Cell{11, 10});
    w.figures[3] = standing(1, Cell{9, 9});
    w.figures[3].state_flags |= figure_flags::kDead;
    w.figures[8] = standing(1, Cell{10, 10});
    EXPECT_EQ(w.figure_on_footprint(7, 10, 10, 0), 5);  // the dead one is ignored
    EXPECT_FALSE(w.figure_on_footprint(7, 20, 20, 0).has_value());
    EXPECT_EQ(w.building_type_slot_count(7), 12);
    EXPECT_EQ(w.building_type_slot_count(8), 0);  // no outline and no building row
}

TEST(BuildingSlots, SlotListClaimsAndHolders) {
    World w = placement_world();
    BuildingRecord& b = w.rts.building_records[4];
    b.cell = Cell{10, 10};
    b.kind = 7;
    b.health = 100;
    EXPECT_FALSE(w.building_slots(4).has_value());  // no outline tables
    EXPECT_EQ(w.nearest_free_slot(4, 1, false).first, 2);
    w.outline_tables = square_building();
    const auto slots = w.building_slots(4);
    ASSERT_TRUE(slots.has_value());
    ASSERT_EQ(slots->size(), 12u);
    EXPECT_EQ(slots->front(), (BuildingSlot{12, 9, 0, 4}));  // x offset 2 first, facing -x
    EXPECT_EQ(w.building_slot_count(4, 7), 12);
    EXPECT_FALSE(w.building_slots(99).has_value());

    w.figures[1] = standing(1, Cell{16, 10});
    w.figures[2] = standing(1, Cell{17, 10});
    const std::optional<Cell> claimed = w.claim_nearest_slot(4, 1);
    ASSERT_TRUE(claimed.has_value());
    EXPECT_EQ(*claimed, (Cell{12, 9}));  // three slots 4 away: the first in the list
    // Figure 1 does not aim at the building yet: its claim does not hold.
    EXPECT_EQ(w.nearest_free_slot(4, 2, false).second, (Cell{12, 9}));
    w.figures[1].order.job_target = JobTarget{4, 0, 0, 2, 0};
    EXPECT_EQ(w.building_slots(4)->front().occupant, 1);
    EXPECT_EQ(w.nearest_free_slot(4, 2, false).second, (Cell{12, 10}));
    EXPECT_EQ(w.nearest_free_slot(4, 2, true).second, (Cell{12, 9}));   // any: held slots count
    EXPECT_EQ(w.nearest_free_slot(4, 1, false).second, (Cell{12, 9}));  // its own slot
    // The claim survives the rest phase while its holder aims at the building.
    RoutePlanner planner;
    w.step(planner);
    EXPECT_EQ(w.rts.load_reservations.count({4, 12, 9}), 1u);
    w.figures[1].order.job_target = JobTarget{};
    w.step(planner);
    EXPECT_EQ(w.rts.load_reservations.count({4, 12, 9}), 0u);
    EXPECT_EQ(w.building_slots(4)->front().occupant, 0);
    // A claim on a building that is gone is still recorded.
    w.set_slot_occupant(77, 3, 3, 2);
    EXPECT_EQ(w.rts.load_reservations.at({77, 3, 3}), 2);
}

TEST(BuildingSlots, EmptyListAndMalformedBlock) {
    World w = placement_world();
    w.outline_tables = square_building();
    BuildingRecord& b = w.rts.building_records[5];
    b.cell = Cell{20, 20};
    b.kind = 9;  // no outline: no slots
    w.figures[1] = standing(1, Cell{16, 10});
    EXPECT_EQ(w.nearest_free_slot(5, 1, false).first, 0);
    // A block whose count runs past its end is rebuilt from the footprint, never trusted.
    b.kind = 7;
    b.carried = {0, 0, 0, 0, 200, 0, 1, 2, 3};
    EXPECT_EQ(w.building_slots(5)->size(), 12u);
}

TEST(PartyRelations, TeamsAndRaces) {
    World w = placement_world();
    EXPECT_EQ(w.party_relation(1, 2, 0), 2);  // no entries: each party its own team
    EXPECT_EQ(w.team_of(300), 255);
    EXPECT_EQ(w.party_relation(0, 300, 0), 1);  // team 255 both
    w.set_owner_team(1, 0);
    w.set_owner_team(2, 0);
    EXPECT_EQ(w.party_relation(1, 2, 0), 1);
    FigureRecord f = standing(1, Cell{3, 3});
    EXPECT_EQ(w.relation_to_figure(1, f), 1);
    w.figures[1] = f;
    w.figures[2] = standing(3, Cell{4, 4});
    EXPECT_TRUE(w.enemy_figure_exists(1));
    w.figures[2].state_flags |= figure_flags::kDead;
    EXPECT_FALSE(w.enemy_figure_exists(1));
    w.figures[2] = standing(kRemovedOwner, Cell{4, 4});
    EXPECT_FALSE(w.enemy_figure_exists(1));
    w.figures[2] = standing(3, Cell{4, 4});
    w.figures[2].state_flags |= figure_flags::kInactive;  // hidden enemies count
    EXPECT_TRUE(w.enemy_figure_exists(1));
    EXPECT_FALSE(w.hostile_neutral_building_exists());  // no battle rules
}

TEST(PartyRelations, BuildingSideAndBuilders) {
    World w = placement_world();
    w.figures[1] = standing(1, Cell{3, 3});
    w.figures[2] = standing(0, Cell{3, 4});
    w.rts.building_records[4].owner = 1;
    w.rts.building_records[5].owner = 2;
    w.rts.building_records[6].owner = 0;
    EXPECT_TRUE(w.figure_allied_to_building(1, 4));
    EXPECT_FALSE(w.figure_allied_to_building(1, 5));
    EXPECT_FALSE(w.figure_allied_to_building(1, 6));
    EXPECT_FALSE(w.figure_allied_to_building(2, 6));  // party 0
    EXPECT_FALSE(w.figure_allied_to_building(1, 9));
    w.set_owner_team(1, 2);
    w.set_owner_team(2, 2);
    EXPECT_TRUE(w.figure_allied_to_building(1, 5));

    w.figures[1].job = 17;
    w.figures[1].building = 4;
    w.figures[2].job = 18;
    w.figures[2].building = 4;
    w.figures[3] = standing(1, Cell{5, 5});
    w.figures[3].building = 4;  // not building
    EXPECT_EQ(w.builders_at(4), 2u);
    EXPECT_EQ(w.builders_at(5), 0u);
}

}  // namespace
}  // namespace ks::game
