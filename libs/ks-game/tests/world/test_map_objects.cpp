// Map objects, the RTS state and the proximity queries on synthetic maps written by the
// test-support writers: kind ranges, occupied cells, id order and wrap-around, regrowth and
// top-up, monuments and their digest, the resource block count, the spiral and the monument
// distance rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "ks/game/data/engine_ids.hpp"
#include "ks/game/grid/proximity.hpp"
#include "ks/game/world/digest.hpp"
#include "ks/game/world/map_file.hpp"
#include "ks/game/world/map_objects.hpp"
#include "ks/game/world/world.hpp"
#include "ks/testsupport/grids.hpp"
#include "ks/testsupport/map.hpp"
#include "ks/testsupport/map_objects.hpp"

namespace ks::game {
namespace {

using namespace ks::testsupport;

MapFile parse_map(std::vector<ChunkSpec> chunks) {
    auto map = MapFile::parse(write_map(std::move(chunks)));
    EXPECT_TRUE(map) << map.error().to_string();
    return map ? std::move(*map) : MapFile{};
}

MapObjects objects_of(std::vector<ChunkSpec> chunks,
                      const std::map<std::uint16_t, std::uint16_t>& amounts = {}) {
    return MapObjects::from_map(parse_map(std::move(chunks)), amounts, kTestPlacements);
}

TEST(MapPlacements, RecordsAndTrailingBytes) {
    const MapFile map = parse_map({
        map_entity_chunk({{1, 2, 300, 90}}, ByteVec(27, 0)),
        map_marker_chunk({{3, 4, 180}}, ByteVec(7, 0)),
        map_special_chunk({{5, 6, 771, 45, 8}}, ByteVec(9, 0)),
        map_regrowth_chunk({{7, 8, 0x500, 10}, {9, 10, 0x501, 20}}, ByteVec(5, 0)),  // 25 bytes
        map_regrowth_chunk({{11, 12, 0x502, 30}}),
    });
    const MapPlacements p = MapPlacements::read(map, kTestPlacements);
    EXPECT_EQ(p.entities, (std::vector<PlacedEntity>{{{1, 2}, 300, 90}}));
    EXPECT_EQ(p.markers, (std::vector<PlacedMarker>{{{3, 4}, 180, 0xEEEE}}));  // the value at byte 6
    EXPECT_EQ(p.specials, (std::vector<PlacedSpecial>{{{5, 6}, 771, 45, 8}}));
    ASSERT_EQ(p.regrowth.size(), 3u);
    EXPECT_EQ(p.regrowth[2], (PlacedEntity{{11, 12}, 0x502, 30}));
    // Without ids for the entity and special lists those lists stay empty.
    const MapPlacements defaults = MapPlacements::read(map);
    EXPECT_TRUE(defaults.entities.empty());
    EXPECT_TRUE(defaults.specials.empty());
    EXPECT_EQ(defaults.markers.size(), 1u);
}

TEST(MapObjects, KindRanges) {
    struct Case {
        std::uint16_t kind;
        bool gets_id;
        bool record;
        std::optional<std::uint16_t> regrowth;
        std::uint8_t size;
    };
    const Case cases[] = {
        {0, false, false, {}, 0},    {127, false, false, {}, 0},  {128, true, true, 0, 0},
        {511, true, true, 0, 0},     {512, true, true, {}, 100},  {767, true, true, {}, 100},
        {768, true, false, {}, 0},   {769, false, false, {}, 0},  {770, true, false, {}, 0},
        {777, false, false, {}, 0},  {778, true, false, {}, 0},   {1023, true, false, {}, 0},
        {1024, false, false, {}, 0}, {1279, false, false, {}, 0}, {1280, true, true, 0, 0},
        {1919, true, true, 0, 0},    {1920, true, false, {}, 0},  {2175, true, false, {}, 0},
        {2176, false, false, {}, 0}, {2431, false, false, {}, 0}, {2432, true, false, {}, 0},
        {2859, false, false, {}, 0}, {4095, true, false, {}, 0},  {4096, false, false, {}, 0},
    };
    for (const Case& c : cases) {
        const MapObjects o = objects_of({map_entity_chunk({{4, 4, c.kind, 7}})}, {{c.kind, 40}});
        EXPECT_EQ(o.used.count(1) != 0, c.gets_id) << c.kind;
        ASSERT_EQ(o.resources.count(1) != 0, c.record) << c.kind;
        EXPECT_TRUE(o.specials.empty());
        if (!c.record) continue;
        const ResourceObject& r = o.resources.at(1);
        EXPECT_EQ(r, (ResourceObject{c.kind, {4, 4}, 7, 40, 40, c.size, c.regrowth, 0})) << c.kind;
    }
}

TEST(MapObjects, BuildOrderOccupiedCellsAndSpecials) {
    const MapObjects o = objects_of(
        {
            map_regrowth_chunk({{1, 1, 0x500, 0}, {9, 9, 0x400, 0}, {2, 2, 0x5FF, 5}}),
            map_special_chunk(
                {{3, 3, 771, 90, 6}, {4, 4, 600, 0, 1}, {1, 1, 1024, 0, 2}, {5, 5, 4351, 1, 9}}),
            map_marker_chunk({{6, 6, 0}, {3, 3, 0}}),
            map_entity_chunk({{1, 1, 600, 0}, {1, 1, 300, 0}, {7, 7, 2000, 0}}),
        },
        {{600, 55}});
    // Entities first: 600 at (1,1) is id 1 with the table's amount 55, the second object on
    // (1,1) is dropped, 2000 at (7,7) is id 2; the marker at (6,6) id 3 and
    // the one at (3,3) id 4; so the monument kind at (3,3) finds its cell taken, 600 is no
    // special kind, 1024 at (1,1) is taken, and 4351 at (5,5) is id 5; chunk 20: (1,1) is taken,
    // 0x400 is outside 0x500..0x5FF, and (2,2) is id 6.
    EXPECT_EQ(o.used, (std::set<std::uint16_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(o.last_id, 6);
    ASSERT_EQ(o.resources.size(), 2u);
    EXPECT_EQ(o.resources.at(1).kind, 600);
    EXPECT_EQ(o.resources.at(1).amount, 55);
    EXPECT_EQ(o.resources.at(6), (ResourceObject{0x5FF, {2, 2}, 5, 0, 0, 0, 0, 0}));
    EXPECT_EQ(o.specials, (std::vector<SpecialObject>{{5, 4351, {5, 5}, 1, 9}}));
    EXPECT_EQ(o.regrowth_countdown, 600);
    EXPECT_TRUE(o.trees.empty());
    EXPECT_TRUE(o.field_plots.empty());

    auto at = o.resource_at(2, 2);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->first, 6);
    EXPECT_FALSE(o.resource_at(7, 7));  // an id but no record
}

TEST(MapObjects, IdsStopAt65535) {
    std::vector<EntitySpec> many;
    for (std::uint32_t i = 0; i < 65537; ++i)
        many.push_back({static_cast<std::uint16_t>(i % 256), static_cast<std::uint16_t>(i / 256), 128, 0});
    const MapObjects o = objects_of({map_entity_chunk(many)});
    EXPECT_EQ(o.last_id, 65535);
    EXPECT_EQ(o.used.size(), 65535u);
    // The last two objects both got id 65535: the later one replaced the record.
    EXPECT_EQ(o.resources.at(65535).cell, (Cell{0, 256}));
}

TEST(MapObjects, RegrowthPasses) {
    MapObjects o;
    o.resources[1] = ResourceObject::make(300, 0, 0, 0, 150);
    o.resources[1].amount = 0;
    o.resources[2] = ResourceObject::make(600, 0, 0, 0, 150);  // does not regrow
    o.resources[2].amount = 0;
    std::vector<std::uint32_t> passes;
    for (std::uint32_t tick = 1; tick <= 1800; ++tick)
        if (o.regrow()) passes.push_back(tick);
    EXPECT_EQ(passes, (std::vector<std::uint32_t>{600, 1200, 1800}));
    // 1 % of 150 is 1.5 per pass: 1 (+ half), 3, 4 (+ half).
    EXPECT_EQ(o.resources[1].amount, 4);
    EXPECT_EQ(o.resources[1].regrowth, 32768);
    EXPECT_EQ(o.resources[2].amount, 0);

    MapObjects two;
    two.resources[1] = ResourceObject::make(300, 0, 0, 0, 150);
    two.resources[1].amount = 0;
    two.regrowth_countdown = 1;
    ASSERT_TRUE(two.regrow());
    EXPECT_EQ(two.resources[1].amount, 1);
    EXPECT_EQ(two.resources[1].regrowth, 32768);
    two.regrowth_countdown = 1;
    ASSERT_TRUE(two.regrow());
    EXPECT_EQ(two.resources[1].amount, 3);
    EXPECT_EQ(two.resources[1].regrowth, 0);

    MapObjects full;  // never above the maximum
    full.resources[1] = ResourceObject::make(1300, 0, 0, 0, 65535);
    full.regrowth_countdown = 1;
    ASSERT_TRUE(full.regrow());
    EXPECT_EQ(full.resources[1].amount, 65535);
}

TEST(MapObjects, TopUp) {
    MapObjects o;
    for (auto [id, amount, max] : {std::tuple{1, 74, 100}, {2, 75, 100}, {3, 0, 0}, {4, 10, 65535}}) {
        o.resources[id] = ResourceObject::make(600, 0, 0, 0, static_cast<std::uint16_t>(max));
        o.resources[id].amount = static_cast<std::uint16_t>(amount);
    }
    o.top_up_resources();
    EXPECT_EQ(o.resources[1].amount, 75);
    EXPECT_EQ(o.resources[2].amount, 75);
    EXPECT_EQ(o.resources[3].amount, 0);
    EXPECT_EQ(o.resources[4].amount, 49151);
}

TEST(MapObjects, NextFreeIdWrapsAndRunsOut) {
    MapObjects o;
    o.last_id = 16383;
    EXPECT_EQ(o.next_free_id(), 1);
    o.used = {1, 2, 3, 16383};
    o.last_id = 16382;
    EXPECT_EQ(o.next_free_id(), 4);  // 16383 is used, wraps to 1; 1, 2 and 3 are used
    EXPECT_EQ(o.last_id, 4);
    o.last_id = 40000;  // ids above the range restart at 1
    o.used.erase(1);
    EXPECT_EQ(o.next_free_id(), 1);

    MapObjects fullset;
    for (std::uint16_t i = 1; i <= 16383; ++i) fullset.used.insert(i);
    EXPECT_FALSE(fullset.next_free_id());
    fullset.used.erase(9000);
    fullset.last_id = 9000;
    EXPECT_EQ(fullset.next_free_id(), 9000);  // found after a whole round
}

TEST(RtsState, FromMapMakesMonuments) {
    const MapFile map = parse_map({
        map_special_chunk({{3, 3, 771, 90, 6}, {8, 2, 769, 10, 0}}),
        map_entity_chunk({{1, 1, 600, 0}}),
    });
    auto ids = std::make_shared<EngineIdMap>();
    ids->object_resources[600] = 77;
    const RtsState rts = RtsState::from_map(map, ids, nullptr, 345, kTestPlacements);
    EXPECT_EQ(rts.resources.resources.at(1).amount, 77);
    ASSERT_EQ(rts.monuments.size(), 2u);
    Monument expected;
    expected.object = 2;
    expected.kind = 771;
    expected.cell = {3, 3};
    expected.angle = 90;
    expected.capacity = 6;
    expected.timer = 345;
    EXPECT_EQ(rts.monuments.at(2), expected);
    const Monument& m = rts.monuments.at(3);
    EXPECT_EQ(m.power, 1000);
    EXPECT_EQ(m.power_max, 1000);
    EXPECT_EQ(m.owner, 0);
    EXPECT_FALSE(m.exit);
    EXPECT_TRUE(m.queue.empty());
    EXPECT_EQ(rts.engine_ids, ids);

    const RtsState bare = RtsState::from_map(parse_map({map_entity_chunk({{1, 1, 600, 0}})}), nullptr,
                                             nullptr, 0, kTestPlacements);
    EXPECT_TRUE(bare.monuments.empty());
    EXPECT_EQ(bare.resources.resources.at(1).amount, 0);  // no engine id tables: no amounts
}

TEST(RtsState, RunePowerDefault) {
    RtsState rts;
    rts.rune_power[2] = {30, 60};
    EXPECT_EQ(rune_power(rts, 2), (std::pair<std::uint32_t, std::uint32_t>{30, 60}));
    EXPECT_EQ(rune_power(rts, 3), (std::pair<std::uint32_t, std::uint32_t>{10000, 10000}));
}

TEST(RtsState, DigestIsStableAndSeesEveryMember) {
    const std::vector<ChunkSpec> chunks = {map_special_chunk({{3, 3, 771, 90, 6}}),
                                           map_entity_chunk({{1, 1, 300, 0}})};
    auto digest_of = [](const RtsState& rts) {
        DigestHasher h;
        rts.digest(h);
        return h.finish();
    };
    const RtsState a = RtsState::from_map(parse_map(chunks), nullptr, nullptr, 5, kTestPlacements);
    const RtsState b = RtsState::from_map(parse_map(chunks), nullptr, nullptr, 5, kTestPlacements);
    const std::uint64_t base = digest_of(a);
    EXPECT_EQ(base, digest_of(b));

    const std::vector<std::function<void(RtsState&)>> changes = {
        [](RtsState& r) { r.top_up_hold = 1; },
        [](RtsState& r) { r.top_up_exempt.insert(4); },
        [](RtsState& r) { r.resources.regrowth_countdown = 599; },
        [](RtsState& r) { r.monuments.begin()->second.power = 999; },
        [](RtsState& r) { r.workers[7].work = 1; },
        [](RtsState& r) { r.economy_flag = 1; },
        [](RtsState& r) { r.economy_counter = 1; },
        [](RtsState& r) { r.target_figures[1] = 1; },
        [](RtsState& r) { r.upgrades[1].ticks = 1; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        RtsState c = a;
        changes[i](c);
        EXPECT_NE(digest_of(c), base) << "change " << i;
    }
    // The world's RTS section is its name and then this feed.
    World w = World::create(MapGrid::new_square(8), JobTable{});
    w.rts = a;
    DigestHasher named;
    named.write_bytes({reinterpret_cast<const std::uint8_t*>("rts"), 3});
    a.digest(named);
    EXPECT_EQ(w.section_digest(4), named.finish());
    // Economy outputs belong to the outputs section, not to this one.
    RtsState out = a;
    out.economy_out.push_back(EconomyEvent{});
    EXPECT_EQ(digest_of(out), base);
}

TEST(ResourceBlockIndex, CountsTheSquareAroundACell) {
    MapObjects o;
    auto add = [&](std::uint16_t id, std::uint16_t kind, std::uint16_t x, std::uint16_t y) {
        o.resources[id] = ResourceObject::make(kind, x, y, 0, 1);
    };
    add(1, 0x200, 30, 30);
    add(2, 0x2FF, 0, 0);
    add(3, 0x1FF, 15, 15);  // outside the kind range
    add(4, 0x300, 16, 16);
    add(5, 0x250, 44, 44);
    const ResourceBlockIndex index = ResourceBlockIndex::build(o);
    EXPECT_EQ(index.blocks().size(), 2u);
    EXPECT_EQ(index.count_near(15, 15), 2u);  // (30,30) and (0,0) at difference 15
    EXPECT_EQ(index.count_near(14, 15), 1u);  // (30,30) is 16 away in x
    EXPECT_EQ(index.count_near(0, 0), 1u);
    EXPECT_EQ(index.count_near(44, 44), 2u);
    EXPECT_EQ(index.count_near(59, 59), 1u);  // only (44,44)
    EXPECT_EQ(index.count_near(60, 60), 0u);
    EXPECT_EQ(index.count_near(65535, 65535), 0u);
}

TEST(Spiral, OffsetsStartAsListed) {
    const auto s = spiral::offsets();
    ASSERT_EQ(s.size(), 10001u);
    const std::vector<spiral::Offset> head = {{0, 0},   {1, 0},   {0, 1},  {-1, 0}, {0, -1}, {1, 1},  {-1, 1},
                                              {-1, -1}, {1, -1},  {2, 0},  {0, 2},  {-2, 0}, {0, -2}, {1, 2},
                                              {-2, 1},  {-1, -2}, {2, -1}, {2, 1},  {-1, 2}};
    EXPECT_EQ(std::vector<spiral::Offset>(s.begin(), s.begin() + 19), head);
    // Nearest first: the 49 lattice points within radius 4 come before every other offset, and
    // no offset lies more than 56 cells out on either axis.
    int far = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const int d = s[i].dx * s[i].dx + s[i].dy * s[i].dy;
        ASSERT_EQ(d <= 16, i < 49) << i;
        far = std::max({far, std::abs(int{s[i].dx}), std::abs(int{s[i].dy})});
    }
    EXPECT_EQ(far, 56);
    EXPECT_EQ(spiral::offsets().data(), s.data());  // one table, built once
}

TEST(Spiral, FreeCellsNear) {
    const MapGrid open = open_grid(32);
    EXPECT_EQ(spiral::free_cells_near(open, 10, 10, 3), (std::vector<Cell>{{10, 10}, {11, 10}, {10, 11}}));
    // At the corner, offsets that leave the map wrap to large values and are skipped.
    EXPECT_EQ(spiral::free_cells_near(open, 0, 0, 3), (std::vector<Cell>{{0, 0}, {1, 0}, {0, 1}}));

    // Every cell around the start blocked (the one open cell has no exit): all get the start.
    const MapGrid walled = picture_grid({
        "#######",
        "#.#####",
        "#######",
        "#######",
        "#######",
        "#######",
        "#######",
    });
    EXPECT_EQ(spiral::free_cells_near(walled, 3, 3, 2), (std::vector<Cell>{{3, 3}, {3, 3}}));

    // A cell far out on the spiral (position 500 and beyond) is not handed out.
    MapGrid big = open_grid(64);
    for (std::uint16_t y = 0; y < 64; ++y)
        for (std::uint16_t x = 0; x < 64; ++x)
            if (x < 50 || y < 50) block_cell(big, x, y);
    EXPECT_EQ(spiral::free_cells_near(big, 20, 20, 1), (std::vector<Cell>{{20, 20}}));
}

// Only the cell at spiral position `pos` around (32, 32) is free: it is open, and so is the
// neighbour beyond it (further out, so later on the spiral), giving it an exit.
MapGrid grid_free_at(std::size_t pos) {
    const spiral::Offset o = spiral::offsets()[pos];
    const int x = 32 + o.dx, y = 32 + o.dy;
    const int nx = o.dx != 0 ? x + (o.dx > 0 ? 1 : -1) : x;
    const int ny = o.dx != 0 ? y : y + (o.dy > 0 ? 1 : -1);
    std::vector<std::string> rows(64, std::string(64, '#'));
    rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '.';
    rows[static_cast<std::size_t>(ny)][static_cast<std::size_t>(nx)] = '.';
    return picture_grid(rows);
}

TEST(Spiral, OnlyTheFirst499PositionsAreHandedOut) {
    for (std::size_t pos : {std::size_t{498}, std::size_t{499}, std::size_t{500}}) {
        const spiral::Offset o = spiral::offsets()[pos];
        const Cell far{static_cast<std::uint16_t>(32 + o.dx), static_cast<std::uint16_t>(32 + o.dy)};
        const Cell expected = pos == 498 ? far : Cell{32, 32};
        EXPECT_EQ(spiral::free_cells_near(grid_free_at(pos), 32, 32, 2),
                  (std::vector<Cell>{expected, {32, 32}}))
            << pos;
    }
}

TEST(Monuments, NearestWithinSix) {
    RtsState rts;
    auto add = [&](std::uint16_t id, std::uint16_t x, std::uint16_t y) {
        Monument m;
        m.object = id;
        m.cell = {x, y};
        rts.monuments[id] = m;
    };
    EXPECT_FALSE(special_object_near(rts, 10, 10));
    add(9, 13, 10);  // distance 3
    add(4, 10, 13);  // distance 3, smaller id
    EXPECT_EQ(special_object_near(rts, 10, 10), 4);
    RtsState far;
    far.monuments[1].object = 1;
    far.monuments[1].cell = {16, 12};  // dx 6, dy 2: 6 + 26 / 32 = 6
    EXPECT_EQ(special_object_near(far, 10, 10), 1);
    far.monuments[1].cell = {16, 13};  // dx 6, dy 3: 7
    EXPECT_FALSE(special_object_near(far, 10, 10));
    far.monuments[1].cell = {65535, 30};  // far apart: no 16-bit wrap makes it near
    EXPECT_FALSE(special_object_near(far, 5, 10));
}

TEST(FigurePositions, RoundsHalvesAwayFromZero) {
    FigurePositions t;
    t.positions[1] = {0x58000, -0x8000};
    t.positions[2] = {0x57FFF, -0x7FFF};
    t.origin_x = 0;
    t.origin_y = 3;
    EXPECT_EQ(t.cell_of(1), (Cell{6, 2}));
    EXPECT_EQ(t.cell_of(2), (Cell{5, 3}));
    t.origin_y = 0;
    EXPECT_EQ(t.cell_of(1), (Cell{6, 65535}));  // -1 wraps
    EXPECT_FALSE(t.cell_of(3));
}

}  // namespace
}  // namespace ks::game
