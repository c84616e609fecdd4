// The variable store, the quest book and the quest tree.
#include <gtest/gtest.h>

#include "ks/game/data/game_data.hpp"
#include "ks/scriptapi/variables/quest_tree.hpp"
#include "ks/scriptapi/variables/variables.hpp"
#include "ks/testsupport/game_data.hpp"

namespace ks::scriptapi {
namespace {

TEST(Variables, KeysAndScopes) {
    VariableStore v;
    v.set(VarScope::Global, 5, "x", std::int64_t{1});
    EXPECT_EQ(*v.get(VarScope::Global, 0, "x"), VarValue(std::int64_t{1}));
    v.set(VarScope::Owner, 5, "x", std::string("five"));
    EXPECT_EQ(v.get(VarScope::Owner, 6, "x"), nullptr);
    EXPECT_EQ(*v.get(VarScope::Owner, 5, "x"), VarValue(std::string("five")));
    v.set(VarScope::Global, 0, "Flag", VarEmpty{});
    v.set(VarScope::Global, 0, "ab", std::int64_t{2});
    v.set(VarScope::Global, 0, "abc", std::int64_t{3});
    EXPECT_EQ(v.get(VarScope::Global, 0, "flag"), nullptr);
    std::vector<std::string> order;
    for (const auto& [k, val] : v.named_values) order.push_back(k.name);
    EXPECT_EQ(order, (std::vector<std::string>{"Flag", "ab", "abc", "x", "x"}));
    const auto before = v.named_values;
    v.remove(VarScope::Current, 0, "nothing");
    EXPECT_EQ(v.named_values, before);
    v.remove(VarScope::Global, 9, "x");
    EXPECT_EQ(v.get(VarScope::Global, 0, "x"), nullptr);
}

TEST(Variables, SetEntriesTakesTheFirstOwner) {
    VariableStore v;
    v.set_entries({{0, 1, 3}, {7, 2, 300}, {9, 3, 1}, {7, 2, 2}, {7, 4, 4}}, 5);
    EXPECT_EQ(v.current_owner, 7u);
    EXPECT_EQ(v.quest_states, (std::map<std::uint32_t, std::uint8_t>{{2, 2}, {4, 4}}));
    v.set_entries({{7, 2, 300}}, 5);
    EXPECT_EQ(v.quest_states.at(2), 255);
    v.set_entries({}, 0);
    EXPECT_EQ(v.current_owner, 7u);
    EXPECT_TRUE(v.quest_states.empty());
}

TEST(Variables, QuestBook) {
    VariableStore v;
    v.set_entries({{100, 8, 2, 1, 0, 0}, {3, 1, 2, 0, 0, 9}, {100, 9, 4, 5, 1, 0}, {100, 10, 3, 0, 2, 0}}, 5);
    v.set_state(8, 4);         // reaches 4: one more solve
    v.set_state(9, 4);         // already at 4: unchanged
    v.quest_states.erase(10);  // no state any more: 0
    v.set_state(12, 1);
    v.set_state(7, 4);
    v.set_state(11, 0);  // state 0: no entry
    const auto book = v.quest_book();
    EXPECT_EQ(book.entries, (std::vector<QuestEntry>{
                                {3, 1, 2, 0, 0, 9},
                                {100, 7, 4, 1, 5, 0},
                                {100, 8, 4, 2, 0, 0},
                                {100, 9, 4, 5, 1, 0},
                                {100, 10, 0, 0, 2, 0},
                                {100, 12, 1, 0, 6, 0},
                            }));
    EXPECT_EQ(book.next_sequence, 7u);
    EXPECT_EQ(v.quest_book().entries, book.entries);  // the store did not change
    v.entries_extra = 70000;
    EXPECT_EQ(v.quest_book().entries[1].sequence, 65535);
}

game::GameData quest_data(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& rows) {
    game::GameTableSchema schema;
    schema.id = QuestTree::kQuestTable;
    schema.name = "quests";
    schema.columns =
        game::packed({{"QuestID", game::GameColumnKind::U32}, {"ParentQuestID", game::GameColumnKind::U32}});
    schema.row_size = 8;
    testsupport::ByteWriter w;
    for (const auto& [q, p] : rows) w.u32(q).u32(p);
    auto bytes = testsupport::write_game_data({{QuestTree::kQuestTable, 0, 1, w.take()}});
    auto data = game::GameData::parse(bytes, game::GameSchemaSet({schema}));
    EXPECT_TRUE(data) << data.error().to_string();
    return std::move(*data);
}

TEST(QuestTree, BuildAndCascades) {
    auto tree =
        QuestTree::from_game_data(quest_data({{7, 1}, {7, 2}, {1, 0}, {2, 0}, {12, 1}, {10, 1}, {11, 1}}));
    EXPECT_EQ(tree.parents.at(7), 2u);
    EXPECT_EQ(tree.children.at(1), (std::vector<std::uint32_t>{7, 10, 11, 12}));
    EXPECT_EQ(tree.children.at(2), (std::vector<std::uint32_t>{7}));

    auto t2 = QuestTree::from_game_data(quest_data({{5, 0}, {12, 5}, {10, 5}, {11, 5}, {5, 20}, {20, 21}}));
    std::map<std::uint32_t, std::uint8_t> s{{20, 4}, {21, 2}, {10, 1}};
    t2.begin(s, 5, true);
    EXPECT_EQ(s,
              (std::map<std::uint32_t, std::uint8_t>{{5, 3}, {10, 3}, {11, 0}, {12, 0}, {20, 3}, {21, 2}}));

    std::map<std::uint32_t, std::uint8_t> solve;
    t2.solve(solve, 11, true);
    EXPECT_EQ(solve, (std::map<std::uint32_t, std::uint8_t>{{11, 4}, {12, 3}}));
    std::map<std::uint32_t, std::uint8_t> last;
    t2.solve(last, 12, true);
    EXPECT_EQ(last, (std::map<std::uint32_t, std::uint8_t>{{12, 4}}));
    std::map<std::uint32_t, std::uint8_t> again{{11, 4}};
    t2.solve(again, 11, true);
    EXPECT_EQ(again, (std::map<std::uint32_t, std::uint8_t>{{11, 4}}));
    std::map<std::uint32_t, std::uint8_t> unknown;
    t2.solve(unknown, 99, true);
    EXPECT_TRUE(unknown.empty());
    t2.begin(unknown, 99, false);
    EXPECT_EQ(unknown, (std::map<std::uint32_t, std::uint8_t>{{99, 3}}));
    QuestTree empty;
    std::map<std::uint32_t, std::uint8_t> any;
    empty.solve(any, 99, true);
    EXPECT_EQ(any.at(99), 4);
    EXPECT_TRUE(QuestTree::from_game_data(game::GameData()).parents.empty());
}

TEST(QuestTree, ManyChildrenAndCycles) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rows{{1, 0}};
    for (std::uint32_t c = 1000; c < 1150; ++c) rows.emplace_back(c, 1);
    rows.emplace_back(1000, 1);  // listed twice
    rows.emplace_back(1, 1000);  // a cycle: 1 is 1000's child too
    auto tree = QuestTree::from_game_data(quest_data(rows));
    std::map<std::uint32_t, std::uint8_t> s;
    tree.begin(s, 1, false);
    EXPECT_EQ(s.size(), 101u);
    EXPECT_EQ(s.count(1099), 1u);
    EXPECT_EQ(s.count(1100), 0u);
    // 1 is reached again as 1000's child and not walked twice; the upward walk then begins
    // 1000 and 1 (each at 0) and stops where it meets a begun quest.
    EXPECT_EQ(s.at(1), 3);
    EXPECT_EQ(s.at(1000), 3);
    EXPECT_EQ(s.at(1001), 0);
}

}  // namespace
}  // namespace ks::scriptapi
