// The variable store: an ordered map of variables keyed by (scope, owner, name), and the quest
// entries with the quest-state map of their current owner.
//
// Keys of scopes 0 and 2 are made with owner 0 whatever the caller passed, so the map's own
// ordering (scope, owner, name bytes) is the key order and no lookup needs a special case.
#include "ks/scriptapi/variables/variables.hpp"

#include <algorithm>
#include <limits>
#include <set>

namespace ks::scriptapi {

VarKey VarKey::make(VarScope scope, std::uint32_t owner, std::string_view name) {
    const bool owned = scope == VarScope::Owner || scope == VarScope::Other;
    return VarKey{scope, owned ? owner : 0, std::string(name)};
}

const VarValue* VariableStore::get(VarScope scope, std::uint32_t owner, std::string_view name) const {
    auto it = named_values.find(VarKey::make(scope, owner, name));
    return it == named_values.end() ? nullptr : &it->second;
}

void VariableStore::set(VarScope scope, std::uint32_t owner, std::string_view name, VarValue value) {
    named_values.insert_or_assign(VarKey::make(scope, owner, name), std::move(value));
}

void VariableStore::remove(VarScope scope, std::uint32_t owner, std::string_view name) {
    named_values.erase(VarKey::make(scope, owner, name));
}

void VariableStore::set_entries(std::vector<QuestEntry> entries, std::uint32_t extra) {
    for (const auto& e : entries) {
        if (e.owner != 0) {
            current_owner = e.owner;
            break;
        }
    }
    std::map<std::uint32_t, std::uint8_t> states;
    for (const auto& e : entries) {
        if (e.owner == current_owner)
            states.insert_or_assign(e.quest,
                                    static_cast<std::uint8_t>(std::min<std::uint32_t>(e.state, 255)));
    }
    quest_states = std::move(states);
    quest_entries = std::move(entries);
    entries_extra = extra;
}

void VariableStore::set_state(std::uint32_t quest, std::uint8_t state) {
    quest_states.insert_or_assign(quest, state);
}

QuestBook VariableStore::quest_book() const {
    QuestBook book{quest_entries, entries_extra};
    std::set<std::uint32_t> seen;
    for (auto& e : book.entries) {
        if (e.owner != current_owner) continue;
        seen.insert(e.quest);
        auto it = quest_states.find(e.quest);
        if (it != quest_states.end() && it->second == 4 && e.state != 4) {
            if (e.solve_count != std::numeric_limits<std::uint16_t>::max()) ++e.solve_count;
            e.state = 4;
        } else {
            e.state = it == quest_states.end() ? 0 : it->second;
        }
    }
    for (const auto& [quest, state] : quest_states) {
        if (state == 0 || seen.count(quest) != 0) continue;
        book.entries.push_back(
            QuestEntry{current_owner, quest, state, static_cast<std::uint16_t>(state == 4 ? 1 : 0),
                       static_cast<std::uint16_t>(std::min<std::uint32_t>(book.next_sequence, 65535)), 0});
        if (book.next_sequence != std::numeric_limits<std::uint32_t>::max()) ++book.next_sequence;
    }
    std::stable_sort(book.entries.begin(), book.entries.end(), [](const QuestEntry& a, const QuestEntry& b) {
        if (a.owner != b.owner) return a.owner < b.owner;
        return a.quest < b.quest;
    });
    return book;
}

}  // namespace ks::scriptapi
