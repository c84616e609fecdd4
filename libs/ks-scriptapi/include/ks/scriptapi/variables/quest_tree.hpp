// QuestTree: the quest hierarchy of the game data (quest rows that name a parent quest) and the
// two cascades that begin and solve quests along it.
//
// Built once per map from the game data, read-only afterwards; the cascades write the quest
// states of the runtime's VariableStore under its exclusive borrow. Threads: the game's
// event-loop thread.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace ks::game {
class GameData;
}

namespace ks::scriptapi {

class QuestTree {
  public:
    // The game-data table of quests.
    static constexpr std::uint16_t kQuestTable = 2061;
    // Most children of one quest that a cascade touches.
    static constexpr std::size_t kMaxChildren = 100;

    std::map<std::uint32_t, std::uint32_t> parents;                // quest -> parent (0: none)
    std::map<std::uint32_t, std::vector<std::uint32_t>> children;  // parent -> sorted children

    // From the quest table's "QuestID" and "ParentQuestID" columns; empty without the table.
    static QuestTree from_game_data(const game::GameData& data);

    // Begins the quest (state 3), its sub-quests (the first 3 with `activate_first`, the rest 0)
    // and every ancestor that is at 0 or 4, up to the first ancestor in another state.
    void begin(std::map<std::uint32_t, std::uint8_t>& states, std::uint32_t quest, bool activate_first) const;
    // Solves a known quest (state 4) and, with `advance`, begins its next sibling.
    void solve(std::map<std::uint32_t, std::uint8_t>& states, std::uint32_t quest, bool advance) const;
};

}  // namespace ks::scriptapi
