// Casting jobs (turn, release, cast) and walking up to a dialog.
#include <gtest/gtest.h>

#include "spell_fixture.hpp"

namespace ks::game {
namespace {

using namespace spellfix;

constexpr std::uint16_t kCaster = 1;
constexpr std::uint16_t kTarget = 2;

// A caster in the turn before a cast of `spell` (line `line`) at the target.
World cast_world(std::uint16_t spell, std::uint16_t line, std::uint32_t cast_time = 1500) {
    World w = open_world(32);
    SpellRecord& r = add_spell(w, spell, line, 5);
    r.cast_time = cast_time;
    r.mana_usage = 10;
    r.recast_time = 3000;
    FigureRecord& c = put(w, kCaster, 1, Cell{4, 4});
    c.stat(StatKind::CastSpeed).base = 100;
    c.job = 103;
    c.stance = line;
    c.stance_arg = spell;
    c.job_target = JobTarget{kTarget, 6, 6, 1, 0};
    put(w, kTarget, 1, Cell{6, 6});
    return w;
}

const VisualEffect* last_effect(const World& w) {
    return w.visual_effects.records.empty() ? nullptr : &w.visual_effects.records.rbegin()->second;
}

TEST(CastingJobs, WindUpFromCastTimeAndSpeed) {
    World w = cast_world(40, 20);
    w.cast_begin_step(kCaster);
    const FigureRecord& c = *w.figure(kCaster);
    EXPECT_EQ(c.job, 43);
    EXPECT_EQ(c.job_timer, 14);
    ASSERT_NE(last_effect(w), nullptr);
    EXPECT_EQ(last_effect(w)->kind, 1);
    EXPECT_EQ(last_effect(w)->length, 20u);

    World quick = cast_world(40, 20, 100);  // y = 6: no wind-up left
    quick.cast_begin_step(kCaster);
    EXPECT_EQ(quick.figure(kCaster)->job_timer, 0);
}

TEST(CastingJobs, BeginWithoutManaRests) {
    World w = cast_world(40, 20);
    w.figure(kCaster)->stat(StatKind::Mana).spent = 45;
    w.cast_begin_step(kCaster);
    EXPECT_EQ(w.figure(kCaster)->job, 42);
    EXPECT_EQ(count_of<combat::CastRefused>(w), 1u);
}

TEST(CastingJobs, ReleaseAndCastStartTheSpellEvenWhenManaRanShort) {
    World w = cast_world(40, 20);
    w.cast_begin_step(kCaster);
    w.cast_release_step(kCaster);
    EXPECT_EQ(w.figure(kCaster)->job, 7);
    EXPECT_EQ(last_effect(w)->kind, 6);
    w.figure(kCaster)->stat(StatKind::Mana).spent = 45;  // spent during the wind-up
    w.tick = 100;
    w.cast_step(kCaster);
    EXPECT_EQ(count_of<combat::CastRefused>(w), 1u);
    EXPECT_EQ(count_of<combat::ManaPaid>(w), 0u);
    EXPECT_EQ(count_of<combat::SpellAdded>(w), 1u);
    EXPECT_EQ(w.figure(kCaster)->stat(StatKind::Mana).spent, 45);
    EXPECT_EQ(w.recast_stamps[kCaster].spells[40], 130u);
    EXPECT_EQ(w.recast_stamps[kCaster].global, 120u);
    EXPECT_EQ(w.figure(kCaster)->job, 138);
    EXPECT_EQ(w.spell_flags[0], 0);
}

TEST(CastingJobs, DispelAuraSwallowsAnAura) {
    World w = cast_world(40, 103);
    add_spell(w, 90, 96, 5);
    ASSERT_TRUE(w.start_spell(90, SpellTarget::of_figure(kCaster), SpellTarget::of_figure(kCaster)).first);
    const std::size_t added = count_of<combat::SpellAdded>(w);
    w.figure(kCaster)->job = 7;
    w.cast_step(kCaster);
    EXPECT_EQ(count_of<combat::ManaPaid>(w), 1u);
    EXPECT_EQ(count_of<combat::SpellAdded>(w), added);
    EXPECT_EQ(last_effect(w)->kind, 11);
    EXPECT_EQ(last_effect(w)->length, 10u);
    EXPECT_EQ(w.figure(kCaster)->job, 138);
    EXPECT_TRUE(w.recast_stamps.count(kCaster));
}

TEST(CastingJobs, FreeCastingPaysNothingAndAvatarsHaveNoGlobalRecharge) {
    World w = cast_world(40, 20);
    w.spell_flags[1] = 1;
    w.figure(kCaster)->kind = 10;
    w.figure(kCaster)->job = 7;
    w.cast_step(kCaster);
    EXPECT_EQ(count_of<combat::ManaPaid>(w) + count_of<combat::CastRefused>(w), 0u);
    EXPECT_EQ(w.recast_stamps[kCaster].global, 0u);
}

TEST(CastingJobs, CastOrderGoesThroughTheOrderCode) {
    World w = cast_world(40, 20);
    w.figure(kCaster)->job = 42;
    EXPECT_EQ(w.order_cast(kCaster, 40, kTarget), 255);
    const FigureRecord& c = *w.figure(kCaster);
    EXPECT_EQ(c.order.job, 125);
    EXPECT_EQ(c.order.stance, 20);  // the line: the casting jobs read it
    EXPECT_EQ(c.order.stance_arg, 40);
}

TEST(CastingJobs, FullCastThroughTheStep) {
    World w = cast_world(40, 20);
    w.spell_tables.spells[40].range_max = 5;
    w.figure(kCaster)->job = 42;
    ASSERT_EQ(w.order_cast(kCaster, 40, kTarget), 255);
    RoutePlanner planner;
    for (int i = 0; i < 60 && count_of<combat::SpellAdded>(w) == 0; ++i) w.step(planner);
    EXPECT_EQ(count_of<combat::ManaPaid>(w), 1u);
    EXPECT_EQ(count_of<combat::SpellAdded>(w), 1u);
}

// ---- dialogs

World talk_world(Cell partner_at) {
    World w = open_world(32);
    FigureRecord& t = put(w, 1, 1, Cell{10, 10});
    t.job = 110;
    t.job_target = JobTarget{2, 0, 0, 1, 0};
    FigureRecord& p = put(w, 2, 0, partner_at);
    p.job = 42;
    p.job_timer = 500;
    return w;
}

TEST(DialogJobs, TalkReach) {
    World near = talk_world(Cell{13, 13});
    EXPECT_FALSE(near.talk_approach_step(1));
    EXPECT_EQ(near.scheduled_dialogs.size(), 1u);
    World far = talk_world(Cell{14, 10});
    EXPECT_TRUE(far.talk_approach_step(1));
    EXPECT_TRUE(far.scheduled_dialogs.empty());
}

TEST(DialogJobs, NoDelayOpensInTheSameStep) {
    World w = talk_world(Cell{12, 10});
    w.tuning.dialog_delay_ticks = 0;
    RoutePlanner planner;
    w.step(planner);
    EXPECT_EQ(count_of<combat::DialogStarted>(w), 1u);
    EXPECT_NE(w.figure(2)->state_flags & 0x400000u, 0u);
    EXPECT_TRUE(w.scheduled_dialogs.empty());
}

TEST(DialogJobs, PendingDialogOfADeadPartnerIsDropped) {
    World w = talk_world(Cell{12, 10});
    ASSERT_FALSE(w.talk_approach_step(1));
    w.figure(2)->state_flags |= figure_flags::kDead;
    w.tick += 5;
    w.open_due_dialogs();
    EXPECT_EQ(count_of<combat::DialogStarted>(w), 0u);
    EXPECT_TRUE(w.scheduled_dialogs.empty());
}

TEST(DialogJobs, NearestDialogObject) {
    World w = open_world(32);
    for (std::uint16_t id : {7, 5, 9}) {
        MapObject o;
        o.id = id;
        o.cell = id == 9 ? Cell{20, 20} : Cell{12, 12};
        o.script_id = id == 7 ? 0 : 44;
        o.dialog = true;
        w.map_objects.by_id[id] = o;
    }
    const auto found = w.nearest_dialog_object(10, 10, 5);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->first, 5);
    EXPECT_EQ(found->second, 2u);
    EXPECT_FALSE(w.nearest_dialog_object(0, 0, 3).has_value());
}

}  // namespace
}  // namespace ks::game
