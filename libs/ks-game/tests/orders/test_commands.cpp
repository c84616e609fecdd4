// The command applier: the control check, the authority rule, settings, outcomes and stamps.
#include <gtest/gtest.h>

#include "ks/game/orders/commands.hpp"
#include "ks/game/world/world.hpp"
#include "ks/testsupport/grids.hpp"

namespace ks::game {
namespace {

World command_world() {
    World w = World::create(testsupport::open_grid(32), JobTable{});
    auto put = [&](std::uint16_t id, std::uint16_t owner, Cell at) {
        FigureRecord f;
        f.owner = owner;
        f.cell = at;
        f.job = 42;
        f.stat(StatKind::Life).base = 50;
        f.melee_reach = Span16{1, 1};
        w.figures.insert(id, f);
    };
    put(1, 2, Cell{5, 5});
    put(2, 3, Cell{8, 8});
    put(3, 4, Cell{12, 12});  // party 4, a team ally of party 2 below
    w.set_owner_team(2, 1);
    w.set_owner_team(4, 1);
    return w;
}

PlayerCommand by(std::uint16_t party, CommandBody body) { return PlayerCommand{CommandIssuer::of_party(party), std::move(body)}; }
PlayerCommand by_script(CommandBody body) { return PlayerCommand{CommandIssuer::of_script(), std::move(body)}; }

TEST(CommandApplier, ControlCheck) {
    World w = command_world();
    w.figure(1)->kind = 12;
    EXPECT_FALSE(w.apply_command(by(2, cmd::Stop{1})).has_value());
    const auto order = w.apply_command(by(2, cmd::GiveOrder{1, 9, false}));
    ASSERT_TRUE(order.has_value());
    EXPECT_EQ(order->kind, CommandOutcome::kOrder);
    EXPECT_EQ(order->value, 0u);
    EXPECT_FALSE(w.figure(1)->order.job_flags & 1);

    // Inside a building: commands only while dead too; an absent id passes.
    w.figure(1)->kind = 0;
    w.figure(1)->state_flags = figure_flags::kInBuilding;
    EXPECT_FALSE(w.figure_takes_commands(1));
    w.figure(1)->state_flags |= figure_flags::kDead;
    EXPECT_TRUE(w.figure_takes_commands(1));
    EXPECT_TRUE(w.figure_takes_commands(99));
}

TEST(CommandApplier, AutoAttackSettings) {
    World w = command_world();
    EXPECT_EQ(w.auto_attack.avatar, 0);
    EXPECT_EQ(w.auto_attack.hero, 2);
    w.auto_attack.auto_attack_latch = 7;
    EXPECT_FALSE(w.apply_command(by(2, cmd::SetAutoAttack{5, 1})).has_value());
    EXPECT_EQ(w.auto_attack.avatar, 2);
    EXPECT_EQ(w.auto_attack.hero, 1);
    w.apply_command(by(2, cmd::SetAutoAttackOn{true}));
    EXPECT_EQ(w.auto_attack.avatar_attack_on, 1);
    EXPECT_EQ(w.auto_attack.auto_attack_latch, 0);
    w.apply_command(by(2, cmd::SetOrderStagger{true}));
    w.apply_command(by(2, cmd::SetLootDeferred{true}));
    EXPECT_EQ(w.path_throttle, 1);
    EXPECT_EQ(w.loot_hand_over, 1);
}

TEST(CommandApplier, AttributeIndexTable) {
    EXPECT_EQ(attribute_code(5), std::optional<std::uint8_t>(9));
    EXPECT_EQ(attribute_code(0), std::optional<std::uint8_t>(8));
    EXPECT_EQ(attribute_code(6), std::optional<std::uint8_t>(2));
    EXPECT_FALSE(attribute_code(7).has_value());
    World w = command_world();
    EXPECT_FALSE(w.apply_command(by(2, cmd::RaiseAttribute{2, 7})).has_value());
}

TEST(CommandApplier, PeerAuthority) {
    struct Case {
        const char* what;
        PlayerCommand command;
        bool applies;
    };
    const Case cases[] = {
        {"walk of another party's figure", by(2, cmd::Walk{2, Cell{20, 20}, false}), false},
        {"walk of a team ally's figure", by(2, cmd::Walk{3, Cell{20, 20}, false}), false},
        {"walk of an own figure", by(3, cmd::Walk{2, Cell{20, 20}, false}), true},
        {"attack on another party's figure", by(2, cmd::GiveOrder{1, 3 | std::uint64_t{2} << 16, false}), true},
        {"strike from the scripts", by_script(cmd::Strike{2, 10}), true},
        {"strike of a foreign figure", by(2, cmd::Strike{2, 10}), false},
        {"spell bar of another party", by(2, cmd::SwapSpellBarPlaces{3, 2, 0, 1}), false},
        {"group with one foreign figure", by(2, cmd::GroupWalk{{1, 2}, Cell{9, 9}, false}), false},
    };
    for (const Case& c : cases) {
        World w = command_world();
        World before = command_world();
        const std::size_t refused = w.refused_commands.size();
        const auto out = w.apply_command(c.command);
        const bool logged = w.refused_commands.size() == refused + 1;
        EXPECT_EQ(!logged, c.applies) << c.what;
        if (!c.applies) {
            EXPECT_FALSE(out.has_value()) << c.what;
            EXPECT_EQ(w.digest(), before.digest()) << c.what;
            EXPECT_EQ(w.refused_commands.back().kind, c.command.kind()) << c.what;
        } else {
            EXPECT_NE(w.digest(), before.digest()) << c.what;
        }
    }
}

TEST(CommandApplier, BatchKeepsOrderAndStamps) {
    World w = command_world();
    std::vector<std::pair<PlayerCommand, std::uint64_t>> batch;
    batch.emplace_back(by(2, cmd::Stop{1}), 11);
    batch.emplace_back(by(2, cmd::GiveOrder{1, 9, false}), 12);
    batch.emplace_back(by(3, cmd::SetInDialog{2, true}), 13);
    batch.emplace_back(by(3, cmd::DestroyBuilding{3, 77}), 14);
    const auto out = play::apply_commands(w, std::move(batch));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].first, 12u);
    EXPECT_EQ(out[0].second.value, 1u);
    EXPECT_EQ(out[1].first, 14u);
    EXPECT_EQ(out[1].second.value, 0u);
    EXPECT_NE(w.figure(2)->state_flags & 0x400000u, 0u);

    EXPECT_TRUE(play::apply_commands(w, {{by(2, cmd::Stop{1}), 1}}).empty());
}

TEST(CommandApplier, StepAppliesItsBatchFirst) {
    World w = command_world();
    w.command_batch.emplace_back(by(2, cmd::GiveOrder{1, 9, false}), 5);
    RoutePlanner planner;
    w.step(planner);
    ASSERT_EQ(w.command_outcomes.size(), 1u);
    EXPECT_EQ(w.command_outcomes[0].first, 5u);
    EXPECT_TRUE(w.command_batch.empty());
    w.step(planner);
    EXPECT_TRUE(w.command_outcomes.empty());
}

TEST(CommandApplier, NotYetCarriedOutKindsAnswerPending) {
    World w = command_world();
    const auto out = w.apply_command(by(2, cmd::Claim{2, 4}));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->kind, CommandOutcome::kPending);
    EXPECT_EQ(out->value, 24u);
}

TEST(CommandApplier, GroupWalkRunsWithTheFilteredList) {
    World w = command_world();
    FigureRecord second = *w.figure(1);
    second.cell = Cell{6, 5};
    w.figures.insert(4, second);
    w.figure(4)->kind = 12;  // fails the control check: left out of the group
    EXPECT_FALSE(w.apply_command(by(2, cmd::GroupWalk{{1, 4}, Cell{20, 20}, false})).has_value());
    EXPECT_EQ(w.figure(1)->order.job, 38);
    EXPECT_FALSE(w.figure(4)->order.job_flags & 1);
    w.apply_command(by(2, cmd::HoldPosition{1, true}));
    EXPECT_EQ(w.figure(1)->hold_position, 1);
}

TEST(CommandApplier, AttackGivesMonumentOrder) {
    World w = command_world();
    w.rts.monuments[40].power = 5;
    w.rts.monuments[40].owner = 3;
    const auto out = w.apply_command(by(2, cmd::Attack{1, 40, 0}));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->value, 1u);
    EXPECT_EQ(w.figure(1)->order.job, 8);
}

}  // namespace
}  // namespace ks::game
