// The variables area of the script interface: the named variables of the game world that the
// retail scripts set and test, the quest states of the current owner with the quest book made
// from them (this header), and the quest hierarchy whose cascades begin and solve quests
// (quest_tree.hpp).
//
// VariableStore: one per ScriptRuntime, changed only under the runtime's exclusive borrow.
// Nothing here fails on its input: an absent key reads as none and removes nothing.
// Threads: the game's event-loop thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ks::scriptapi {

// One entry of the quest book: an owner's quest with its state, how often it was solved and
// its place in the order quests were first added.
struct QuestEntry {
    std::uint32_t owner = 0;
    std::uint32_t quest = 0;
    std::uint32_t state = 0;        // 0: no state
    std::uint16_t solve_count = 0;  // how often the state became 4, saturating
    std::uint16_t sequence = 0;     // order of first addition, saturating
    std::uint16_t reserved = 0;     // carried unchanged; 0 in entries made here
    friend bool operator==(const QuestEntry&, const QuestEntry&) = default;
};

// The merged quest book and the next sequence number that goes with it.
struct QuestBook {
    std::vector<QuestEntry> entries;
    std::uint32_t next_sequence = 0;
};

// Variable scopes: 0 global, 1 per owner, 2 the current owner's (platform flags), 3 another
// owner's. Scopes 1 and 3 carry an owner id in the key; 0 and 2 ignore the one given.
enum class VarScope : std::uint8_t { Global = 0, Owner = 1, Current = 2, Other = 3 };

struct VarKey {
    VarScope scope = VarScope::Global;
    std::uint32_t owner = 0;  // 0 for scopes 0 and 2
    std::string name;         // the script's bytes, compared exactly

    static VarKey make(VarScope scope, std::uint32_t owner, std::string_view name);
    friend auto operator<=>(const VarKey&, const VarKey&) = default;
};

struct VarEmpty {
    friend bool operator==(const VarEmpty&, const VarEmpty&) = default;
};
// An integer (saved games hold 32 bits), a text or empty.
using VarValue = std::variant<std::int64_t, std::string, VarEmpty>;

class VariableStore {
  public:
    static constexpr std::uint32_t kInitialOwner = 100;
    static constexpr std::size_t kMaxQuestChildren = 100;

    std::vector<QuestEntry> quest_entries;
    std::uint32_t entries_extra = 0;  // the next sequence number for new entries
    std::map<VarKey, VarValue> named_values;
    std::map<std::uint32_t, std::uint8_t> quest_states;  // the current owner's quest states
    std::uint32_t current_owner = kInitialOwner;

    const VarValue* get(VarScope scope, std::uint32_t owner, std::string_view name) const;
    void set(VarScope scope, std::uint32_t owner, std::string_view name, VarValue value);
    void remove(VarScope scope, std::uint32_t owner, std::string_view name);
    // New stored entries; the first non-zero owner becomes the current owner and the quest
    // states are rebuilt from that owner's entries (states above 255 read as 255).
    void set_entries(std::vector<QuestEntry> entries, std::uint32_t extra);
    void set_state(std::uint32_t quest, std::uint8_t state);

    // The stored entries merged with the live quest states, sorted by owner and quest: what
    // the quest book shows and what a save stores. The store itself does not change.
    QuestBook quest_book() const;
};

}  // namespace ks::scriptapi
