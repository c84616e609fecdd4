// Attack lines, worker tools, healing sums, monument codes, order markers and the small tests of
// the computer spell choice and the figure AI.
#include <gtest/gtest.h>

#include <array>
#include <tuple>
#include <vector>

#include "ks/game/data/figure_tables.hpp"
#include "ks/game/orders/engine_unit.hpp"
#include "ks/game/orders/figure_numbers.hpp"
#include "ks/game/orders/markers.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {
namespace {

World small_world() {
    return World::create(MapGrid::new_square(32), JobTable{});
}

TEST(AttackLines, LengthsAndDamages) {
    World w = small_world();
    w.jobs.rows[40] = 1000u << 16;
    w.jobs.rows[74] = 3u << 16;
    FigureRecord f;
    f.level = 1;
    f.stat(StatKind::Strength).base = 10;  // X = (3000 * 10 + 4) / 10 = 3,000
    const std::array<AttackSource, 1> one = {AttackSource{10, 20, 1.5F, 200, 1, 0}};
    auto lines = attack_lines(w, f, one);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (AttackLine{500 + 3, 3, 6, 1.5F, 0}));  // 1000 * 100 / 200 ticks, plus job 74

    // Speed 0 takes the base time; fight speed 50 % doubles it; a race at 150 % lengthens it.
    f.stat(StatKind::FightSpeed).base = 50;
    w.battle_rules = BattleRules{};
    w.battle_rules->races[0] = RaceBattle{};
    w.battle_rules->races[0].fight_speed = 150;
    const std::array<AttackSource, 1> slow = {AttackSource{0, 0, 0, 0, 0, 0}};
    EXPECT_EQ(attack_lines(w, f, slow)[0].ticks, 3000u);
    // Fight speed base + bonus at or below 0: no division.
    f.stat(StatKind::FightSpeed).base = -5;
    EXPECT_EQ(attack_lines(w, f, slow)[0].ticks, 1500u);

    // Two sources with the ranged byte: 52,428 and 52,429 both become 65,535; hands 1 and 2.
    f.ranged_weapon = 1;
    w.battle_rules.reset();
    const std::array<AttackSource, 2> two = {AttackSource{1, 1, 0, 52428, 0, 0},
                                             AttackSource{1, 1, 0, 52429, 0, 9}};
    lines = attack_lines(w, f, two);
    EXPECT_EQ(lines[0].ticks, lines[1].ticks);
    EXPECT_EQ(lines[0].ticks, static_cast<std::uint32_t>((std::uint64_t{1000} << 16) * 100 / 65535 / 65536));
    EXPECT_EQ(lines[0].hand, 1);
    EXPECT_EQ(lines[1].hand, 2);
    // One source keeps its speed.
    const std::array<AttackSource, 1> single = {two[0]};
    EXPECT_EQ(attack_lines(w, f, single)[0].ticks,
              static_cast<std::uint32_t>((std::uint64_t{1000} << 16) * 100 / 52428 / 65536));

    // Never 0 ticks; strength 0 deals 0; saturation of large damages.
    w.jobs.rows[40] = 10;
    EXPECT_EQ(attack_lines(w, f, slow)[0].ticks, 1u);
    f.stat(StatKind::Strength).base = 0;
    EXPECT_EQ(attack_lines(w, f, one)[0].damage_max, 0);
    f.stat(StatKind::Strength).base = 30000;
    f.level = 200;
    const std::array<AttackSource, 1> big = {AttackSource{65535, 65535, 0, 100, 0, 0}};
    EXPECT_EQ(attack_lines(w, f, big)[0].damage_min, 65535);
}

TEST(WorkerTools, SlotsAndBonuses) {
    FigureRecord f;
    f.equipment[1] = 77;
    f.equipment[3] = 78;
    figure::set_work_tools(nullptr, f, 3, 8, 16);
    EXPECT_EQ(f.equipment[1], 2144);
    EXPECT_EQ(f.equipment[3], 2144);
    figure::set_work_tools(nullptr, f, 1, 22, 21);  // work kind 22: empty
    EXPECT_EQ(f.equipment[1], 0);
    EXPECT_EQ(f.equipment[3], 0);
    figure::set_work_tools(nullptr, f, 9, 1, 1);  // race above 6: empty
    EXPECT_EQ(f.equipment[1], 0);
    EXPECT_EQ(f.stat(StatKind::Strength).bonus, 0);

    FigureTables data;
    ItemStats tool;
    tool.modifiers[static_cast<std::size_t>(StatKind::Strength)] = 30000;
    data.item_records[2144] = tool;
    ItemStats cursed;
    cursed.modifiers[static_cast<std::size_t>(StatKind::Strength)] = -32768;
    data.item_records[77] = cursed;
    FigureRecord g;
    g.equipment[1] = 77;  // its -32768 is taken off by adding 32767
    g.stat(StatKind::Strength).bonus = -32768;
    figure::set_work_tools(&data, g, 3, 8, 16);
    // -32768 + 32767 = -1; then +30000 twice saturates at 32767.
    EXPECT_EQ(g.stat(StatKind::Strength).bonus, 32767);
    figure::set_work_tools(&data, g, 0, 8, 16);  // race 0 empties both and removes the bonuses
    EXPECT_EQ(g.equipment[1], 0);
    EXPECT_EQ(g.stat(StatKind::Strength).bonus, 32767 - 30000 - 30000);
    // An item without a stat row goes in without a bonus.
    figure::set_work_tools(&data, g, 1, 1, 0);
    EXPECT_EQ(g.equipment[1], 1401);
    EXPECT_EQ(g.stat(StatKind::Strength).bonus, 32767 - 60000);
}

TEST(SmallOps, HealingSumAndMonumentCodes) {
    World w = small_world();
    auto spell = [&](std::uint16_t id, std::uint16_t line, std::uint32_t amount) {
        SpellRecord s;
        s.spell_id = id;
        s.line = line;
        s.params[0] = amount;
        w.spell_tables.spells[id] = s;
    };
    spell(10, 166, 12);
    spell(11, 2, 40);
    spell(12, 5, 99);
    for (std::uint16_t key = 1; key <= 4; ++key) {
        RunningSpell r;
        r.key = key;
        r.spell = static_cast<std::uint16_t>(9 + key);  // 13 has no record
        w.spell_table.slots[key] = r;
    }
    const std::vector<std::uint16_t> keys = {1, 2, 3, 4, 9};
    EXPECT_EQ(orders::healing_sum(w, keys), 52u);
    EXPECT_EQ(orders::monument_code(w, 774), (std::pair<bool, std::uint8_t>{true, 0x51}));
    EXPECT_EQ(orders::monument_code(w, 770), (std::pair<bool, std::uint8_t>{false, 0x01}));
    EXPECT_EQ(orders::monument_code(w, 769), (std::pair<bool, std::uint8_t>{false, 0x71}));
}

TEST(SmallOps, OrderMarkers) {
    World w = small_world();
    using orders::OrderMarker;
    MapObject object;
    object.cell = {7, 8};
    object.kind = 1;
    ASSERT_TRUE(w.map_objects.insert_with_id(5, object));
    FigureRecord& target = w.figures.insert(2, FigureRecord{});
    target.cell = {3, 4};
    // Kind 125 at a figure: its cell; kind 1 for extra 10,000, else 2; a gone figure: the stored cell.
    EXPECT_EQ(orders::order_marker(w, {2, {}, 1, {9, 9}, 125, 10000}), (OrderMarker{3, 4, 1, 0}));
    EXPECT_EQ(orders::order_marker(w, {2, {}, 1, {9, 9}, 125, 0}), (OrderMarker{3, 4, 2, 0}));
    EXPECT_EQ(orders::order_marker(w, {6, {}, 1, {9, 9}, 125, 0}), (OrderMarker{9, 9, 2, 0}));
    EXPECT_EQ(orders::order_marker(w, {5, {}, 2, {9, 9}, 17, 0}), (OrderMarker{7, 8, 4, 0}));
    EXPECT_EQ(orders::order_marker(w, {0, {11, 12}, 3, {9, 9}, 110, 0}), (OrderMarker{11, 12, 3, 0}));
    EXPECT_EQ(orders::order_marker(w, {5, {}, 2, {9, 9}, 38, 0}), (OrderMarker{9, 9, 38, 0}));
    EXPECT_EQ(orders::order_marker(w, {5, {}, 2, {9, 9}, 39, 0}).kind, 255);

    FigureRecord& f = w.figures.insert(1, FigureRecord{});
    f.job = 141;
    f.job_target = JobTarget{0, 20, 21, 4, 0};
    f.queued_jobs.push_back(QueuedJob{39, 0, JobTarget{}, Cell{1, 1}});  // no marker
    f.queued_jobs.push_back(QueuedJob{38, 0, JobTarget{}, Cell{2, 2}});
    const auto [current, queued] = orders::figure_order_markers(w, 1);
    EXPECT_EQ(current, (OrderMarker{20, 21, 1, 0}));
    EXPECT_EQ(queued, (std::vector<OrderMarker>{{2, 2, 38, 0}}));
    // The visit queue follows the queued orders; an unknown object (6) is skipped.
    w.visit_queues[1] = {5, 6, 5};
    EXPECT_EQ(orders::figure_order_markers(w, 1).second,
              (std::vector<OrderMarker>{{2, 2, 38, 0}, {7, 8, 4, 0}, {7, 8, 4, 0}}));
    EXPECT_EQ(orders::figure_order_markers(w, 44).first.kind, 255);
    EXPECT_TRUE(orders::figure_order_markers(w, 2).second.empty());
}

TEST(SmallOps, SpellChoiceTests) {
    using spells::ai::SiegeEntry;
    EXPECT_EQ(spells::ai::least_entry({}), std::nullopt);
    EXPECT_EQ(spells::ai::least_entry({{5, 3, 9, 0, 0}, {5, 3, 4, 1, 1}, {6, 0, 0, 0, 0}}),
              (SiegeEntry{5, 3, 4, 1, 1}));

    World w = small_world();
    FigureRecord& caster = w.figures.insert(1, FigureRecord{});
    caster.owner = 1;
    caster.cell = {10, 10};
    FigureRecord& enemy = w.figures.insert(2, FigureRecord{});
    enemy.owner = 2;
    enemy.cell = {12, 11};  // octagonal 2
    enemy.stat(StatKind::Life).base = 100;
    enemy.stat(StatKind::Life).spent = 60;  // 40 %
    EXPECT_TRUE(spells::ai::weak_enemy_near(w, 1));
    enemy.cell = {13, 10};  // 3
    EXPECT_FALSE(spells::ai::weak_enemy_near(w, 1));
    enemy.cell = {12, 11};
    enemy.stat(StatKind::Life).spent = 50;  // 50 %: not below half
    EXPECT_FALSE(spells::ai::weak_enemy_near(w, 1));
    enemy.stat(StatKind::Life).base = 0;  // no life at all
    EXPECT_TRUE(spells::ai::weak_enemy_near(w, 1));
    enemy.owner = 1;
    EXPECT_FALSE(spells::ai::weak_enemy_near(w, 1));

    EXPECT_EQ(ai::trailer_group_error(3, 7),
              "\nAI chunk: the trailer names group 3 of clan 7, the image does not");
    EXPECT_EQ(ai::trailer_clan_error(7), "\nAI chunk: the trailer names clan 7, the image does not");
    // near 3, far 5: d2 8 inside, 2 outside, 26 inside, 29 outside.
    for (const auto& [dx, dy, inside] :
         std::vector<std::tuple<int, int, bool>>{{2, 2, true}, {1, 1, false}, {5, 1, true}, {5, 2, false}}) {
        const auto x = static_cast<std::uint16_t>(100 + dx);
        const auto y = static_cast<std::uint16_t>(100 + dy);
        EXPECT_EQ(ai::inside_range_band(100, 100, x, y, 3, 5), inside) << dx << "," << dy;
        EXPECT_EQ(ai::outside_range_band(100, 100, x, y, 3, 5), !inside);
    }
}

}  // namespace
}  // namespace ks::game

namespace ks::game {
namespace {

TEST(EngineUnit, RecordFromEntries) {
    EngineUnitEntries units;
    std::array<std::uint16_t, kStatCount> bases{};
    bases[static_cast<std::size_t>(StatKind::Stamina)] = 50;
    bases[static_cast<std::size_t>(StatKind::Wisdom)] = 20;
    bases[static_cast<std::size_t>(StatKind::Life)] = 77;
    bases[static_cast<std::size_t>(StatKind::Strength)] = 12;
    units.levels[5] = 3;
    units.stats[5] = bases;
    bases[static_cast<std::size_t>(StatKind::Stamina)] = 0xFFF6;  // -10
    units.stats[6] = bases;
    const std::map<std::uint8_t, std::uint32_t> factors = {{3, (40u << 16) | 200u}, {1, (1u << 16) | 1u}};

    FigureRecord f = figure::from_engine_unit(&units, &factors, 5, 4, 2, 10, 11);
    EXPECT_EQ(f.level, 3);
    EXPECT_EQ(f.stat(StatKind::Life).base, 100);  // 200 * 50 / 100
    EXPECT_EQ(f.stat(StatKind::Mana).base, 8);    // 40 * 20 / 100
    EXPECT_EQ(f.stat(StatKind::Strength).base, 12);
    EXPECT_EQ(f.cell, (Cell{10, 11}));
    EXPECT_EQ(f.second_cell, (Cell{10, 11}));
    EXPECT_EQ(f.owner, 4);
    EXPECT_EQ(f.race, 2);

    // Without factors: the entry's own life; no level entry: level 1.
    f = figure::from_engine_unit(&units, nullptr, 5, 4, 2, 0, 0);
    EXPECT_EQ(f.stat(StatKind::Life).base, 77);
    EXPECT_EQ(figure::from_engine_unit(&units, &factors, 6, 4, 2, 0, 0).level, 1);
    EXPECT_EQ(figure::from_engine_unit(&units, &factors, 6, 4, 2, 0, 0).stat(StatKind::Life).base,
              0);  // negative stamina
    // A level without a factor row: life and mana 0; no unit at all: level 1, all zero.
    units.levels[5] = 9;
    EXPECT_EQ(figure::from_engine_unit(&units, &factors, 5, 4, 2, 0, 0).stat(StatKind::Life).base, 0);
    const FigureRecord none = figure::from_engine_unit(nullptr, nullptr, 99, 1, 1, 3, 3);
    EXPECT_EQ(none.level, 1);
    EXPECT_EQ(none.stat(StatKind::Strength).base, 0);
}

}  // namespace
}  // namespace ks::game
