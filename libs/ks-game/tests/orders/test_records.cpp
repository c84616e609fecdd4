// World record text forms, the lookout sort key, script error texts, the engagement step and
// the AI's sight lists.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "ks/game/orders/small_ops.hpp"
#include "ks/game/world/ai_goal_params.hpp"
#include "ks/game/world/ai_state.hpp"
#include "ks/game/world/text_form.hpp"
#include "ks/game/world/world_records.hpp"

namespace ks::game {
namespace {

TEST(RecordText, ExactForms) {
    EXPECT_EQ(text::to_string(ClanAttackRequest{3, Cell{40, 52}, true}),
              "ClanAttackRequest { number: 3, target: Cell { x: 40, y: 52 }, run: true }");
    EXPECT_EQ(
        text::to_string(WorkerData{Cell{12, 9}, 0, 4, 1, 0, 2, 0, 0}),
        "WorkerData { area: Cell { x: 12, y: 9 }, target: 0, work: 4, phase: 1, deliver_to: 0, ring: 2, "
        "plants: 0, repair_strokes: 0 }");
    EXPECT_EQ(
        text::to_string(WorkerData{Cell{1, 2}, 65535, 3, 255, 7, 8, 9, 10}),
        "WorkerData { area: Cell { x: 1, y: 2 }, target: 65535, work: 3, phase: 255, deliver_to: 7, ring: 8, "
        "plants: 9, repair_strokes: 10 }");
    EXPECT_EQ(text::to_string(BuildingUpgrade{7, 120, 0}),
              "BuildingUpgrade { upgrade: 7, ticks: 120, summons: 0 }");
    EXPECT_EQ(text::to_string(Detection{3000, 2, 5, Cell{8, 8}}),
              "Detection { tick: 3000, ping: 2, owner: 5, cell: Cell { x: 8, y: 8 } }");
    const GoalAreas areas = {Area{{1, 2}, {5, 6}}, Area{}, Area{{0, 0}, {1, 1}}, Area{{9, 9}, {9, 9}}};
    EXPECT_EQ(text::to_string(areas),
              "[Area { min: Cell { x: 1, y: 2 }, max: Cell { x: 5, y: 6 } }, "
              "Area { min: Cell { x: 0, y: 0 }, max: Cell { x: 0, y: 0 } }, "
              "Area { min: Cell { x: 0, y: 0 }, max: Cell { x: 1, y: 1 } }, "
              "Area { min: Cell { x: 9, y: 9 }, max: Cell { x: 9, y: 9 } }]");
}

TEST(RecordText, LookoutOrderKey) {
    const std::vector<std::pair<std::string, std::uint32_t>> rows = {{"Lookout", 4294967295u},
                                                                     {"Lookout+", 4294967295u},
                                                                     {"Lookout+7", 7},
                                                                     {"Lookout-7", 4294967295u},
                                                                     {"12", 12},
                                                                     {"Lookout4294967296", 4294967295u},
                                                                     {"Lookout2", 2},
                                                                     {"Lookout10", 10},
                                                                     {"lookout3", 4294967295u},
                                                                     {"+5", 5},
                                                                     {"", 4294967295u}};
    for (const auto& [name, key] : rows) EXPECT_EQ(lookout_order_key(name), key) << name;
}

TEST(RecordText, ScriptErrorKinds) {
    EXPECT_EQ(script_error_text(ScriptErrorKind::Syntax), "syntax error");
    EXPECT_EQ(script_error_text(ScriptErrorKind::Runtime), "run-time error");
    EXPECT_EQ(script_error_text(ScriptErrorKind::Memory), "memory error");
    EXPECT_EQ(script_error_text(ScriptErrorKind::File), "file error");
    EXPECT_EQ(script_error_text(ScriptErrorKind::ErrorHandler), "error in error handling");
    EXPECT_EQ(fmt::format("[{:>14}]", ScriptErrorKind::File), "[    file error]");
}

TEST(Engagement, NextState) {
    using S = std::array<EngagementEntry, 6>;
    const S zero{};
    S seven{};
    seven[1] = {7, 3};
    S twelve{};
    twelve[2] = {12, 0};
    S one{};
    one[0] = {1, 0};
    S fourth{};
    fourth[3] = {1, -4};
    S fourth_crowd = fourth;
    fourth_crowd[1] = {4, 0};
    const std::vector<std::tuple<S, std::uint8_t, std::uint8_t>> rows = {
        {zero, 0, 2}, {zero, 1, 2}, {seven, 2, 1},  {seven, 0, 0},       {twelve, 0, 1},
        {one, 2, 0},  {one, 1, 1},  {fourth, 2, 2}, {fourth_crowd, 2, 0}};
    for (const auto& [summary, state, want] : rows)
        EXPECT_EQ(engagement_next(summary, state), want) << int{state};
}

TEST(SightLists, StoreForgetAndRead) {
    SightLists l;
    l.set_seen(4, {});
    EXPECT_TRUE(l.seen.empty());
    l.set_seen(4, {9, 2});
    l.set_second(4, {7});
    l.set_third(4, {1});
    EXPECT_EQ(l.second_of(4), (std::vector<std::uint16_t>{7}));
    EXPECT_TRUE(l.second_of(5).empty());
    l.set_seen(4, {3});
    EXPECT_EQ(l.seen.at(4), (std::vector<std::uint16_t>{3}));
    l.set_seen(4, {});
    EXPECT_FALSE(l.seen.contains(4));
    l.forget(4);
    EXPECT_TRUE(l.second.empty());
    EXPECT_TRUE(l.third.empty());
}

}  // namespace
}  // namespace ks::game
