// The quest tree and its cascades.
//
// Begin walks downward with an explicit stack and a visited set, so a cycle in the data (a
// quest that is its own descendant) is walked once and deep chains cannot exhaust the native
// stack; the walk keeps the depth-first order in which each child's sub-quests follow it.
#include "ks/scriptapi/variables/quest_tree.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "ks/game/data/game_data.hpp"

namespace ks::scriptapi {

QuestTree QuestTree::from_game_data(const game::GameData& data) {
    QuestTree tree;
    const game::GameTable* table = data.table(kQuestTable);
    if (!table) return tree;
    for (const auto& row : table->rows) {
        auto quest = row.get_u32("QuestID");
        if (!quest) continue;
        const std::uint32_t parent = row.get_u32("ParentQuestID").value_or(0);
        tree.parents.insert_or_assign(*quest, parent);
        if (parent != 0) tree.children[parent].push_back(*quest);
    }
    for (auto& [parent, list] : tree.children) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    return tree;
}

void QuestTree::begin(std::map<std::uint32_t, std::uint8_t>& states, std::uint32_t quest,
                      bool activate_first) const {
    states[quest] = 3;
    std::set<std::uint32_t> visited{quest};
    // Pending downward steps: (quest, position of the next child to write).
    std::vector<std::pair<std::uint32_t, std::size_t>> stack{{quest, 0}};
    while (!stack.empty()) {
        auto& [at, next] = stack.back();
        auto it = children.find(at);
        if (it == children.end() || next >= std::min(it->second.size(), kMaxChildren)) {
            stack.pop_back();
            continue;
        }
        const std::uint32_t child = it->second[next];
        states[child] = activate_first && next == 0 ? 3 : 0;
        ++next;
        if (visited.insert(child).second) stack.emplace_back(child, 0);
    }
    auto up = parents.find(quest);
    while (up != parents.end() && up->second != 0) {
        const std::uint32_t p = up->second;
        auto state = states.find(p);
        if (state != states.end() && (state->second & 0xFB) != 0) break;
        states[p] = 3;
        up = parents.find(p);
    }
}

void QuestTree::solve(std::map<std::uint32_t, std::uint8_t>& states, std::uint32_t quest,
                      bool advance) const {
    if (!parents.empty() && parents.find(quest) == parents.end()) return;
    auto was = states.find(quest);
    const bool already = was != states.end() && was->second == 4;
    states[quest] = 4;
    if (!advance || already) return;
    auto up = parents.find(quest);
    if (up == parents.end() || up->second == 0) return;
    auto siblings = children.find(up->second);
    if (siblings == children.end()) return;
    auto at = std::find(siblings->second.begin(), siblings->second.end(), quest);
    if (at != siblings->second.end() && std::next(at) != siblings->second.end()) states[*std::next(at)] = 3;
}

}  // namespace ks::scriptapi
