// The output records' kinds and text forms, who is whose enemy, the figure turns, the plain
// object ids, and the small world operations on figures, markers and the hold.
#include <gtest/gtest.h>

#include <variant>

#include "ks/game/world/text_form.hpp"
#include "ks/game/world/world.hpp"

using namespace ks::game;

namespace {

World fresh_world() {
    return World::create(MapGrid::new_square(16), JobTable{});
}

FigureRecord of(std::uint16_t owner, std::uint8_t race, Cell cell = {}) {
    FigureRecord f;
    f.owner = owner;
    f.race = race;
    f.cell = cell;
    return f;
}

// Races 1 and 2 of factions 10 and 20; faction 10 holds 20 hostile (a stored 200 reads -56),
// faction 20 holds 10 friendly (100); race 3 has no row.
BattleRules two_factions() {
    BattleRules r;
    r.races[1].faction = 10;
    r.races[2].faction = 20;
    r.relations[{10, 20}] = static_cast<std::int8_t>(200);
    r.relations[{20, 10}] = 100;
    return r;
}

}  // namespace

TEST(WorldOutputs, EveryKindIsItsVariantIndexAndPrintsItsFields) {
    EXPECT_EQ(std::variant_size_v<CombatEvent>, 15u);
    EXPECT_EQ(std::variant_size_v<HeroEvent>, 5u);
    EXPECT_EQ(std::variant_size_v<EconomyEvent>, 11u);
    EXPECT_EQ(CombatEvent{combat::Died{}}.index(), 11u);
    EXPECT_EQ(CombatEvent{combat::ObjectDialogStarted{}}.index(), 14u);
    EXPECT_EQ(HeroEvent{hero::Taken{}}.index(), 1u);
    EXPECT_EQ(HeroEvent{hero::Died{}}.index(), 4u);
    EXPECT_EQ(EconomyEvent{economy::Produced{}}.index(), 3u);
    EXPECT_EQ(EconomyEvent{economy::MonumentHit{}}.index(), 10u);

    const std::vector<std::pair<std::string, std::string>> rows = {
        {text::to_string(CombatEvent{combat::Swing{1, 2, 55, true, 14, 9}}),
         "Swing { attacker: 1, target: 2, chance: 55, hit: true, raw: 14, damage: 9 }"},
        {text::to_string(CombatEvent{combat::Shot{3, 4, 30, false, 0, 70000}}),
         "Shot { shooter: 3, target: 4, chance: 30, hit: false, damage: 0, flight: 70000 }"},
        {text::to_string(CombatEvent{combat::SpellAdded{5, 6, 7, 8, 2}}),
         "SpellAdded { slot: 5, spell: 6, caster: 7, target: 8, origin: 2 }"},
        {text::to_string(CombatEvent{combat::ObjectDialogStarted{1, 900, 123456}}),
         "ObjectDialogStarted { avatar: 1, object: 900, script_id: 123456 }"},
        {text::to_string(HeroEvent{hero::Placed{1, hero::RuneSlot{1, 3}, 500}}),
         "Placed { player: 1, slot: Hero(3), item: 500 }"},
        {text::to_string(HeroEvent{hero::Taken{2, hero::RuneSlot{7, 0}, 501}}),
         "Taken { player: 2, slot: Worker(0), item: 501 }"},
        {text::to_string(EconomyEvent{economy::Delivered{1, 5, 70000}}),
         "Delivered { player: 1, good: 5, amount: 70000 }"},
        {text::to_string(EconomyEvent{economy::Fallen{2, 9, 47, Cell{3, 4}}}),
         "Fallen { player: 2, building: 9, kind: 47, cell: Cell { x: 3, y: 4 } }"},
        {text::to_string(EconomyEvent{economy::MonumentHit{3, 40, 769, 12, 100}}),
         "MonumentHit { player: 3, object: 40, kind: 769, power: 12, max: 100 }"},
    };
    for (const auto& [got, want] : rows) EXPECT_EQ(got, want);
}

TEST(BattleRules, HostileByPartiesThenByTheEffectiveRacesFactions) {
    World w = fresh_world();
    const BattleRules rules = two_factions();
    struct Row {
        FigureRecord a, b;
        bool hostile;
    };
    const std::vector<Row> rows = {
        {of(1, 2), of(2, 1), true},   // two parties: enemies whatever the races
        {of(0, 1), of(0, 2), true},   // no parties: 10 toward 20 is -56
        {of(0, 2), of(0, 1), false},  // 20 toward 10 is 100
        {of(3, 1), of(3, 2), true},   // one party: the races decide
        {of(0, 1), of(0, 3), false},  // a race without a row
        {of(0, 1), of(5, 1), false},  // party 0 does not count as a party of its own
    };
    for (const Row& r : rows) EXPECT_EQ(rules.hostile(r.a, r.b, w), r.hostile);

    // A summon stands for its live master's race; once the master is removed, for its own.
    w.figures[9] = of(0, 2);
    FigureRecord summon = of(0, 1);
    summon.master = 9;
    EXPECT_FALSE(rules.hostile(summon, of(0, 2), w));
    w.figures[9].owner = kRemovedOwner;
    EXPECT_TRUE(rules.hostile(summon, of(0, 2), w));
}

TEST(World, FiguresHostileUsesTeamsWithBattleRules) {
    World w = fresh_world();
    EXPECT_TRUE(w.figures_hostile(of(1, 1), of(2, 1)));
    EXPECT_FALSE(w.figures_hostile(of(3, 1), of(3, 2)));
    EXPECT_FALSE(w.figures_hostile(of(0, 1), of(0, 2)));
    w.battle_rules = two_factions();
    w.party_teams[1] = 7;
    w.party_teams[2] = 7;
    EXPECT_FALSE(w.figures_hostile(of(1, 1), of(2, 1)));  // one team, friendly races
    EXPECT_TRUE(w.figures_hostile(of(1, 1), of(2, 2)));   // one team, hostile races
    EXPECT_TRUE(w.figures_hostile(of(1, 2), of(3, 2)));   // different teams
    EXPECT_TRUE(w.figures_hostile(of(0, 1), of(0, 2)));
}

TEST(Figure, FaceCellStartsTheTurnAndLookAtOnlyTurns) {
    FigureRecord f = of(1, 1, {5, 5});
    f.job = 40;
    f.pathing_mode = 2;
    f.walk_to = {9, 9};
    f.move_progress = 77;
    f.facing = 6;
    figure::face_cell(f, 8, 2);
    EXPECT_EQ(f.job, 103);
    EXPECT_EQ(f.pathing_mode, 1);
    EXPECT_EQ(f.walk_to, (Cell{5, 5}));
    EXPECT_EQ(f.move_progress, 0u);
    EXPECT_EQ(f.facing, 1);  // +x -y
    // Toward its own cell: the job starts and the clock resets, the facing stays.
    f.job = 40;
    f.move_progress = 5;
    figure::face_cell(f, 5, 5);
    EXPECT_EQ(f.job, 103);
    EXPECT_EQ(f.move_progress, 0u);
    EXPECT_EQ(f.facing, 1);

    FigureRecord g = of(1, 1, {5, 5});
    g.job = 40;
    figure::look_at(g, 2, 5);
    EXPECT_EQ(g.facing, 4);  // -x
    EXPECT_EQ(g.job, 40);
    EXPECT_EQ(grid::direction_to(5, 5, 5, 5), (std::pair<bool, std::uint8_t>{false, 0}));
    EXPECT_EQ(grid::direction_to(5, 5, 5, 9), (std::pair<bool, std::uint8_t>{true, 6}));
}

TEST(MapObjects, PlainKinds) {
    for (std::uint16_t id : {0x0080, 0x0300, 0x0302, 0x030B, 0x0500, 0x087F, 0x0980, 0x0B2A, 0x0FFF})
        EXPECT_TRUE(objects::is_plain_kind(id)) << id;
    for (std::uint16_t id :
         {0x0000, 0x007F, 0x0301, 0x0304, 0x030A, 0x0400, 0x04FF, 0x0880, 0x097F, 0x0B2B, 0x1000, 0xFFFF})
        EXPECT_FALSE(objects::is_plain_kind(id)) << id;
}

TEST(World, FigureAtSkipsTheIgnoredRemovedHiddenAndDead) {
    World w = fresh_world();
    for (std::uint16_t id : {2, 4, 6, 8, 9}) w.figures[id] = of(1, 1, {3, 3});
    w.figures[2].owner = kRemovedOwner;
    w.figures[4].state_flags = figure_flags::kInactive;
    w.figures[6].state_flags = figure_flags::kDead;
    w.figures[1] = of(1, 1, {3, 4});
    EXPECT_EQ(w.figure_at(3, 3), std::optional<std::uint16_t>{8});
    EXPECT_EQ(w.figure_at(3, 3, 8), std::optional<std::uint16_t>{9});
    EXPECT_EQ(w.figure_at(3, 4, 1), std::nullopt);
    EXPECT_EQ(w.figure_at(0, 0), std::nullopt);
}

TEST(World, MapMarkersAreRecordedOnce) {
    World w = fresh_world();
    EXPECT_TRUE(w.record_map_marker(2, BindPoint{7, 10, 11}));
    EXPECT_FALSE(w.record_map_marker(2, BindPoint{7, 10, 11}));
    EXPECT_TRUE(w.record_map_marker(2, BindPoint{8, 10, 11}));
    EXPECT_TRUE(w.record_map_marker(3, BindPoint{7, 10, 11}));
    EXPECT_EQ(w.markers.at(2), (std::vector<BindPoint>{{7, 10, 11}, {8, 10, 11}}));
    EXPECT_EQ(w.markers.at(3).size(), 1u);
}

TEST(World, HoldTakesOnlyOnPlatformsZeroAndFreeGameAndReleaseDropsTheWaiting) {
    World never = fresh_world();
    const std::uint64_t untouched = never.section_digest(6);
    for (std::uint32_t platform : {0u, 6666u, 12u}) {
        World w = fresh_world();
        w.platform = platform;
        w.set_hold(true);
        EXPECT_EQ(w.ai.hold, platform != 12) << platform;
        EXPECT_EQ(w.section_digest(6) != untouched, platform != 12) << platform;
        w.ai.hold_pending = {4, 5};
        w.set_hold(false);
        EXPECT_FALSE(w.ai.hold);
        EXPECT_TRUE(w.ai.hold_pending.empty());
        EXPECT_EQ(w.section_digest(6), untouched);
    }
}
