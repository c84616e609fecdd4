// The world digest's bytes are part of what peers and saves compare: a populated world, stepped
// for a while, gives these exact section values. A change of storage or of the feed code that
// moves any of them breaks lockstep with the builds before it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ks/game/world/digest_feed.hpp"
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
        0x9283320e0ce6fa43ull, 0x9272aaf187fb5f4bull, 0x671333cd6ae6834dull, 0xf9b1dd44c209e13cull,
        0x6b932dfe4eff22eaull, 0x21cb0d6402dd4ffeull, 0x39e93767835f36a7ull, 0xaf034440e13a2b4cull,
        0xc6e0863c181591aeull, 0x5975d5cdcc49092dull, 0x938cbf7652465b6aull, 0xd4c77f4a7e0b534full,
        0xb2a07bb4427cd41aull, 0xdbd57e0dc3e46093ull, 0xb4c7d50eb4444e32ull, 0x51ca643372f62205ull,
        0x37b945fa688d4b98ull};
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
        0x7467dae5ba7dd582ull, 0xf845411ea56479d7ull, 0xc129ac0c37dcc8b0ull, 0xc3d3737dc46fce61ull,
        0x52de704bbfb34197ull, 0xe4db931a3e2b225bull, 0x39e93767835f36a7ull, 0x407c1d0144e96e6full,
        0x355482ddb668f95full, 0xb8b919f792fa4da6ull, 0x938cbf7652465b6aull, 0xd4c77f4a7e0b534full,
        0xb2a07bb4427cd41aull, 0x5d1553d04ff8dc72ull, 0xb4c7d50eb4444e32ull, 0x51ca643372f62205ull,
        0xc314c9449221d674ull};
    EXPECT_EQ(next, 35u);  // formations that stopped and were sent on
    EXPECT_EQ(d.tick, 600u);
    for (std::size_t i = 0; i < WorldDigest::kSections; ++i)
        EXPECT_EQ(d.sections[i], want[i]) << WorldDigest::kNames[i] << std::hex << " 0x" << d.sections[i];
}

TEST(WorldDigest, SectionsHashTheirNameFirst) {
    const World w = populated_world();
    auto named = [&](std::string_view name) {
        DigestHasher h;
        h.write_bytes({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
        digest::feed_text(h, w.visual_effects);
        return h.finish();
    };
    EXPECT_EQ(w.section_digest(8), named("effects"));
    EXPECT_NE(w.section_digest(8), named("formations"));
}

TEST(WorldDigest, TickMovesCoreAndTheValueOutputsMoveNeither) {
    const World a = populated_world();
    World b = populated_world();
    b.tick += 1;
    const WorldDigest da = a.digest();
    const WorldDigest db = b.digest();
    for (std::size_t i = 0; i < WorldDigest::kSections; ++i)
        EXPECT_EQ(da.sections[i] != db.sections[i], i == 0) << WorldDigest::kNames[i];
    EXPECT_NE(a.digest_value(), b.digest_value());

    World c = populated_world();
    c.out_ids.push_back(5);
    EXPECT_NE(c.digest().sections[16], da.sections[16]);
    EXPECT_EQ(c.digest_value(), a.digest_value());
}

TEST(WorldDigest, ThePathQueueCountsOnlyWhileSwitchedOn) {
    World a = populated_world();
    a.path_throttle = 0;
    World b = populated_world();
    b.path_throttle = 0;
    b.path_queue = {1, 2};
    EXPECT_EQ(a.section_digest(2), b.section_digest(2));
    // Switched on with an empty queue: the word 1 and a length of 0 after the section's members.
    World on = populated_world();
    on.path_throttle = 1;
    on.path_queue.clear();
    World off_same = populated_world();
    off_same.path_throttle = 0;
    off_same.path_queue.clear();
    EXPECT_NE(on.section_digest(2), off_same.section_digest(2));
    on.path_queue = {4};
    World on_other = populated_world();
    on_other.path_throttle = 1;
    on_other.path_queue = {5};
    EXPECT_NE(on.section_digest(2), on_other.section_digest(2));
}

TEST(WorldDigest, OneIntegerMovesOnlyItsSection) {
    struct Case {
        std::size_t section;
        void (*change)(World&);
    };
    const Case cases[] = {
        {0, [](World& w) { w.rng.c += 1; }},
        {0, [](World& w) { w.pending_cell = Cell{1, 2}; }},
        {5, [](World& w) { w.player_triples.emplace_back(1, 2, 3); }},
        {5, [](World& w) { w.party_teams[4] = 2; }},
        {10, [](World& w) { w.trade_stock[1][2] = 3; }},
        {14, [](World& w) { w.visibility.fast_fade = true; }},
    };
    const World base = populated_world();
    const WorldDigest d = base.digest();
    for (const Case& c : cases) {
        World w = populated_world();
        c.change(w);
        const WorldDigest e = w.digest();
        for (std::size_t i = 0; i < WorldDigest::kSections; ++i)
            EXPECT_EQ(d.sections[i] != e.sections[i], i == c.section) << c.section << " " << WorldDigest::kNames[i];
    }
}

}  // namespace
