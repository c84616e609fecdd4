// Cast checks and orders, the start, stacking and end of running spells, and spell hits.
#include <gtest/gtest.h>

#include "spell_fixture.hpp"

namespace ks::game {
namespace {

using namespace spellfix;

TEST(CastCheck, RefusalsInOrder) {
    struct Case {
        const char* name;
        std::function<void(World&)> setup;
        std::uint16_t caster, spell, target;
        std::uint8_t want;
    };
    const std::vector<Case> cases = {
        {"unknown spell, caster missing", [](World&) {}, 99, 999, 2, 0},
        {"line 87 whatever the caster", [](World& w) { w.figure(1)->state_flags |= 0x08; }, 1, 87, 2, 1},
        {"dead caster", [](World& w) { w.figure(1)->state_flags |= 0x08; }, 1, 10, 2, 2},
        {"silenced", [](World& w) { w.start_spell(72, {}, SpellTarget::of_figure(1)); }, 1, 10, 2, 7},
        {"mana equal to the cost", [](World&) {}, 1, 10, 2, 255},
        {"one mana short", [](World& w) { w.figure(1)->stat(StatKind::Mana).spent = 1; }, 1, 10, 2, 5},
        {"free casting skips the mana", [](World& w) {
             w.figure(1)->stat(StatKind::Mana).spent = 50;
             w.spell_flags[1] = 1;
         }, 1, 10, 2, 255},
        {"hostile spell at oneself", [](World&) {}, 1, 10, 1, 4},
        {"hostile spell at a friend", [](World&) {}, 1, 10, 3, 4},
        {"friendly spell at oneself", [](World&) {}, 1, 11, 1, 255},
        {"friendly spell at an enemy", [](World&) {}, 1, 11, 2, 4},
        {"ground spell at a dead figure", [](World& w) { w.figure(2)->state_flags |= 0x08; }, 1, 12, 2, 3},
        {"ground spell skips the relation", [](World&) {}, 1, 12, 3, 255},
        {"kind 15 in job 68", [](World& w) { w.figure(2)->kind = 15; w.figure(2)->job = 68; }, 1, 10, 2, 3},
        {"kind 15 in job 70", [](World& w) { w.figure(2)->kind = 15; w.figure(2)->job = 70; }, 1, 10, 2, 255},
        {"figure-wide recharge", [](World& w) { w.recast_stamps[1].global = w.tick + 1; }, 1, 10, 2, 6},
        {"spell recharge", [](World& w) { w.recast_stamps[1].spells[10] = w.tick + 4; }, 1, 10, 2, 6},
    };
    for (const Case& c : cases) {
        World w = open_world();
        w.tick = 50;
        put(w, 1, 1, {2, 2}, 100, 10);
        put(w, 2, 2, {4, 2});
        put(w, 3, 1, {5, 5});
        add_spell(w, 10, 30).faction = 1;
        w.spell_tables.spells[10].mana_usage = 10;
        add_spell(w, 11, 31).faction = 2;
        add_spell(w, 12, 32).target_type = 4;
        add_spell(w, 87, 87);
        add_spell(w, 72, 72);
        c.setup(w);
        EXPECT_EQ(w.check_cast(c.caster, c.spell, c.target), c.want) << c.name;
    }
}

TEST(CastCheck, RechargeQueries) {
    World w = open_world();
    w.tick = 10;
    w.recast_stamps[1].global = 11;
    EXPECT_EQ(w.recharge_left(1, 5), 1u);
    EXPECT_EQ(w.spell_recharge_left(1, 5), 0u);
    w.recast_stamps[1].spells[5] = 30;
    EXPECT_EQ(w.recharge_left(1, 5), 20u);
    EXPECT_EQ(w.recharge_left(2, 5), 0u);
    EXPECT_EQ(w.caster_refusal(1, 999), 0);
}

TEST(CastOrder, GroundSpellsAtFiguresBecomeCellOrdersAndRefusalsChangeNothing) {
    World w = open_world();
    put(w, 1, 1, {2, 2});
    put(w, 2, 2, {7, 9});
    add_spell(w, 12, 32).target_type = 4;
    add_spell(w, 10, 30).faction = 1;
    EXPECT_EQ(w.order_cast(1, 12, 2), 255);
    // The pending order walks into range of the cell the target stood on, then turns to cast.
    EXPECT_EQ(w.figure(1)->order.job, 125);
    EXPECT_EQ(w.figure(1)->order.job_target, (JobTarget{0, 7, 9, 4, 0}));
    EXPECT_EQ(w.figure(1)->order.stance_arg, 12);
    const FigureRecord before = *w.figure(1);
    EXPECT_EQ(w.order_cast(1, 10, 1), 4);
    EXPECT_EQ(*w.figure(1), before);
    EXPECT_EQ(w.order_cast_at_cell(1, 999, 3, 3), 0);
    EXPECT_EQ(w.order_cast_at_cell(9, 10, 3, 3), 2);
    EXPECT_EQ(w.order_cast_at_cell(1, 10, 3, 3, true), 255);
    EXPECT_EQ(w.figure(1)->queued_jobs.size(), 1u);
}

TEST(CastOrder, AnAuraCastEndsTheRunningAura) {
    World w = open_world();
    put(w, 1, 1, {2, 2});
    add_spell(w, 20, 98);
    add_spell(w, 21, 95);
    add_spell(w, 22, 223);
    const auto aura = w.start_spell(20, SpellTarget::of_figure(1), SpellTarget::of_figure(1)).second;
    w.figure(1)->state_flags |= 0x8000;
    EXPECT_EQ(w.order_cast(1, 22, 1), 255);  // a siege aura ends nothing
    EXPECT_NE(w.running_spell(aura), nullptr);
    EXPECT_EQ(w.order_cast(1, 21, 1), 255);
    EXPECT_EQ(w.running_spell(aura), nullptr);
}

TEST(StartSpell, KeysLinksAndRefusals) {
    World w = open_world();
    put(w, 1, 1, {2, 2});
    add_spell(w, 5, 40);
    add_spell(w, 6, 90);
    for (int i = 0; i < 4; ++i) w.start_spell(5, {}, SpellTarget::of_cell(1, 1));
    w.end_spell(3);
    EXPECT_EQ(w.start_spell(5, {}, {}), (std::pair<bool, std::uint16_t>{true, 3}));
    EXPECT_EQ(w.start_spell(999, {}, {}).first, false);
    const auto linked = w.start_spell(5, SpellTarget::of_figure(1), SpellTarget::of_figure(1)).second;
    EXPECT_EQ(w.spells_of_figure(1), std::vector<std::uint16_t>{linked});
    EXPECT_NE(w.figure(1)->state_flags & 0x20, 0u);
    EXPECT_EQ(count_of<combat::SpellAdded>(w), 6u);
    // Line 90 is not linked; a figure of kind 7 is no target.
    w.start_spell(6, {}, SpellTarget::of_figure(1));
    EXPECT_EQ(w.spells_of_figure(1).size(), 1u);
    w.figure(1)->kind = 7;
    EXPECT_FALSE(w.start_spell(5, {}, SpellTarget::of_figure(1)).first);

    World full = open_world();
    add_spell(full, 5, 40);
    for (int i = 0; i < 798; ++i) ASSERT_TRUE(full.start_spell(5, {}, {}).first);
    EXPECT_FALSE(full.start_spell(5, {}, {}).first);
    EXPECT_EQ(full.spell_table.max_used, 798);
}

TEST(StartSpell, StackingEndsTheSpellsItReplaces) {
    World w = open_world();
    put(w, 1, 1, {2, 2});
    add_spell(w, 72, 72);
    add_spell(w, 150, 150);
    add_spell(w, 154, 154);
    add_spell(w, 180, 218).skill_req[0].level = 3;
    add_spell(w, 181, 218).skill_req[0].level = 5;
    add_spell(w, 182, 218).skill_req[0].level = 7;
    const auto at = SpellTarget::of_figure(1);
    const auto first = w.start_spell(72, {}, at).second;
    const auto second = w.start_spell(72, {}, at).second;
    EXPECT_TRUE(w.settle_spell_stacking(second));
    EXPECT_EQ(w.running_spell(first), nullptr);
    const auto partner = w.start_spell(154, {}, at).second;
    EXPECT_TRUE(w.settle_spell_stacking(w.start_spell(150, {}, at).second));
    EXPECT_EQ(w.running_spell(partner), nullptr);
    const auto l3 = w.start_spell(180, {}, at).second;
    const auto l7 = w.start_spell(182, {}, at).second;
    EXPECT_TRUE(w.settle_spell_stacking(w.start_spell(181, {}, at).second));
    EXPECT_EQ(w.running_spell(l3), nullptr);
    EXPECT_NE(w.running_spell(l7), nullptr);
}

TEST(EndSpell, HoldsAreReleasedOnlyWhenNoOtherSpellHoldsThem) {
    World w = open_world();
    put(w, 1, 1, {2, 2});
    add_spell(w, 7, 60, 7);  // job 7: timed status holding 0x40 (flag bit 0x04)
    const auto a = w.start_spell(7, {}, SpellTarget::of_figure(1)).second;
    const auto b = w.start_spell(7, {}, SpellTarget::of_figure(1)).second;
    w.running_spell(a)->flags |= 0x04;
    w.running_spell(b)->flags |= 0x04;
    w.figure(1)->state_flags |= 0x40;
    w.finish_spell(a);
    w.end_spell(a);
    EXPECT_NE(w.figure(1)->state_flags & 0x40, 0u);
    w.finish_spell(b);
    w.end_spell(b);
    EXPECT_EQ(w.figure(1)->state_flags & 0x60, 0u);
}

TEST(EndSpell, OnDeathKeptLinesRunOnWithoutTheirHolds) {
    World w = open_world();
    put(w, 1, 1, {2, 2});
    add_spell(w, 207, 207);
    add_spell(w, 5, 40);
    const auto kept = w.start_spell(207, {}, SpellTarget::of_figure(1)).second;
    const auto other = w.start_spell(5, {}, SpellTarget::of_figure(1)).second;
    w.running_spell(kept)->flags = 0x05;
    w.figure(1)->state_flags |= 0x140;
    w.end_figure_spells(1);
    ASSERT_NE(w.running_spell(kept), nullptr);
    EXPECT_EQ(w.running_spell(kept)->flags, 0);
    EXPECT_EQ(w.running_spell(other), nullptr);
    EXPECT_EQ(w.figure(1)->state_flags & 0x160, 0u);
    EXPECT_TRUE(w.spells_of_figure(1).empty());
}

TEST(SpellHit, ResistedDamage) {
    World w = open_world();
    put(w, 1, 0, {2, 2});
    put(w, 2, 3, {3, 3});
    put(w, 3, 3, {4, 4});
    EXPECT_EQ(w.resisted_damage(5, 1, 2, 40), 40);
    w.figure(2)->stats[static_cast<std::size_t>(StatKind::ResistMindMagic)].base = 100;
    EXPECT_EQ(w.resisted_damage(5, 1, 2, 40), 20);
    w.game_mode = 2;
    EXPECT_EQ(w.resisted_damage(5, 1, 3, 40), 52);  // an ownerless caster: 30 % more
    EXPECT_EQ(w.resisted_damage(5, 3, 3, 40), 40);
    EXPECT_EQ(w.resisted_damage(5, 1, 9, 40), 0);
    EXPECT_EQ(w.resisted_damage(5, 1, 3, 0xFFFFFFFF), 65535);
    // A resistance that would wrap a 16-bit divisor to 0.
    FigureStat& r = w.figure(3)->stats[static_cast<std::size_t>(StatKind::ResistMindMagic)];
    r.base = 32767;
    r.bonus = 32767;
    r.percent = 0;
    EXPECT_LT(w.resisted_damage(5, 3, 3, 40), 40);
}

TEST(SpellHit, DeathLastStandAndDeadTargets) {
    World w = open_world();
    put(w, 1, 1, {2, 2});
    put(w, 2, 2, {3, 3}).stat(StatKind::Life).spent = 80;
    w.apply_spell_hit(1, 2, 30, true, 2);
    EXPECT_TRUE(w.figure(2)->dead());
    EXPECT_EQ(count_of<combat::Died>(w), 1u);
    EXPECT_EQ(count_of<combat::SpellDamage>(w), 1u);
    w.combat_events.clear();
    w.apply_spell_hit(1, 2, 30, true, 2);  // already dead: nothing
    EXPECT_TRUE(w.combat_events.empty());

    FigureRecord& last = put(w, 3, 2, {4, 4});
    last.stat(StatKind::Life).spent = 80;
    last.state_flags |= 0x1000000;
    w.apply_spell_hit(1, 3, 30, false, 1);
    EXPECT_FALSE(w.figure(3)->dead());
    EXPECT_EQ(w.figure(3)->life(), 90);
}

TEST(SpellHit, ShieldStrengthFromTheNewestShield) {
    World w = open_world();
    put(w, 1, 1, {2, 2});
    add_spell(w, 150, 150).params[1] = 40;
    add_spell(w, 154, 154).params[1] = 70;
    EXPECT_FALSE(w.shield_strength(1));
    w.start_spell(154, {}, SpellTarget::of_figure(1));
    EXPECT_EQ(w.shield_strength(1), 70u);
    w.start_spell(150, {}, SpellTarget::of_figure(1));
    EXPECT_EQ(w.shield_strength(1), 40u);
}

TEST(PendingHits, BuildingHitsSaturateAndMissilesHitOneFigurePerCell) {
    World w = open_world();
    FigureRecord& shooter = put(w, 1, 1, {20, 20});
    shooter.unit = 2239;
    w.rts.building_records[4].health = 500;
    w.spell_table.building_hits.push_back(PendingBuildingHit{0, 1, 4, 7000});
    w.tick = 1;
    w.step_pending_hits();
    EXPECT_EQ(w.combat_events, (std::vector<CombatEvent>{combat::BuildingHit{1, 4, 65535}}));
    EXPECT_EQ(w.rts.building_records[4].health, 0);

    // Three enemies on the landing cell: the lowest id is hit.
    for (std::uint16_t id : {7, 5, 6}) put(w, id, 2, {10, 10});
    w.combat_events.clear();
    w.spell_table.deliveries.push_back(PendingMissileHit{1, 0, 0, 10, 10, 1, 0, 0, 0, 1, 9, 1});
    w.tick = 2;
    w.step_pending_hits();
    EXPECT_EQ(w.combat_events, (std::vector<CombatEvent>{combat::SpellDamage{1, 5, 9}}));

    // Aimed at a figure on its own cell: hit once.
    w.combat_events.clear();
    w.spell_table.deliveries.push_back(PendingMissileHit{2, 0, 0, 10, 10, 1, 6, 0, 1, 1, 9, 1});
    w.tick = 3;
    w.step_pending_hits();
    EXPECT_EQ(w.combat_events, (std::vector<CombatEvent>{combat::SpellDamage{1, 6, 9}}));
}

TEST(PendingHits, MissileAmountsSaturateOnStrongTargets) {
    World w = open_world();
    put(w, 1, 1, {2, 2});
    put(w, 2, 2, {3, 3}, 30000).unit = 2239;
    PendingMissileHit hit{0, 0, 0, 3, 3, 1, 2, 0, 1, 1, 30, 1};
    w.land_missile_hit(hit, 2);  // aimed: no multiplier
    EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, 30);
    hit.aimed = 0;
    hit.value = 1000;
    w.land_missile_hit(hit, 2);  // 1000 * 100 saturates
    EXPECT_EQ(w.figure(2)->stat(StatKind::Life).spent, 30000);
}

}  // namespace
}  // namespace ks::game
