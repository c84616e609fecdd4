// The state-machine graph of the non-player characters: four flat lists of nodes, transitions,
// states and machines that refer to each other by list index, the node arguments, the dialog
// records, and the classification of condition classes kept in every node.
//
// Through the host objects the lists only grow: an index, once handed to a script, names the
// same record while the runtime lives. Unlinking a transition from a state removes the index
// from the state's list and leaves the record in place.
//
// The graph is the first part of the ScriptRuntime and is changed only under its exclusive
// borrow. Threads: the game's event-loop thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ks::scriptapi {

// One constructor argument of a node.
struct NodeArgNil {
    friend bool operator==(const NodeArgNil&, const NodeArgNil&) = default;
};
struct NodeArgRef {
    std::uint64_t node = 0;  // a node index
    friend bool operator==(const NodeArgRef&, const NodeArgRef&) = default;
};
struct NodeArgUnsupported {
    friend bool operator==(const NodeArgUnsupported&, const NodeArgUnsupported&) = default;
};
// Nil, a number, a text (UTF-8), a node reference, or a value no node can hold.
using NodeArg = std::variant<NodeArgNil, double, std::string, NodeArgRef, NodeArgUnsupported>;

// The classification of a condition class, fixed when a node is made.
struct NodeTraits {
    enum Category : std::uint8_t { Plain = 0, LogicalAnd = 1, LogicalOr = 2, Event = 3, Immediate = 4 };
    enum Store : std::uint8_t { NoStore = 0, Variable = 1, Quest = 2, Cash = 3 };

    std::uint32_t interval = 60;  // default check interval in ticks
    std::uint8_t category = Plain;
    std::uint8_t store = NoStore;
    std::uint8_t remote = 0;  // the condition's answer arrives one tick late
    std::uint8_t reset = 0;   // the verdict is forgotten after every check

    static constexpr std::uint32_t kDefaultInterval = 60;
    static NodeTraits of(std::string_view class_name);
    static bool is_event_class(std::string_view class_name);
    // The 64-bit word: interval in bits 0-31, then category, store, remote and reset bytes.
    std::uint64_t word() const;
    friend bool operator==(const NodeTraits&, const NodeTraits&) = default;
};

struct NodeAnswer {
    std::string text;
    std::string second_text;
    std::uint32_t number = 0;
    std::uint32_t id = 0;
    bool selected = false;
    friend bool operator==(const NodeAnswer&, const NodeAnswer&) = default;
};

// The dialog of a talk node.
struct NodeMessage {
    std::string text;
    std::string second_text;
    std::uint32_t number = 0;
    std::vector<NodeAnswer> answers;
    friend bool operator==(const NodeMessage&, const NodeMessage&) = default;
};

// One instance of a condition or action class.
struct ScriptNode {
    std::optional<std::uint64_t> evaluated_at;  // tick of the last decided evaluation
    std::optional<std::uint64_t> event_mark;    // tick of the event that marked it
    std::string class_name;                     // as the script wrote it, e.g. CGdsFigureAlive
    std::vector<NodeArg> arguments;
    std::vector<double> numbers;  // AddUnit and AddObject values, kept as given
    std::optional<NodeMessage> message;
    std::optional<std::uint32_t> interval;  // SetUpdateInterval
    NodeTraits traits;
    std::uint32_t owner = 0;  // the NPC whose script made it
    std::uint8_t negated = 0;
    std::uint8_t verdict = 2;  // 0 false, 1 true, 2 not decided

    // A deep copy of every field.
    ScriptNode clone() const { return *this; }
    friend bool operator==(const ScriptNode&, const ScriptNode&) = default;
};

struct TransitionRecord {
    std::string name;
    std::vector<std::uint64_t> conditions;
    std::vector<std::uint64_t> actions;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::uint8_t removed = 0;  // set by the pump and the save restore, never by scripts

    TransitionRecord clone() const { return *this; }
    friend bool operator==(const TransitionRecord&, const TransitionRecord&) = default;
};

struct StateRecord {
    std::string name;
    std::vector<std::uint64_t> transitions;
    std::uint64_t machine = 0;
    std::uint32_t position = 0;  // place within its machine, from 0
    friend bool operator==(const StateRecord&, const StateRecord&) = default;
};

// What the pump and the save restore keep of a running machine; GetId answers its id.
struct MachineRun {
    std::uint32_t id = 0;
    friend bool operator==(const MachineRun&, const MachineRun&) = default;
};

struct StateMachineRecord {
    std::optional<std::uint64_t> initial_state;
    std::string name;
    std::vector<std::uint64_t> states;
    std::optional<MachineRun> run;
    std::uint32_t context[2] = {0, 0};  // the NPC entry's x and y when the machine was made
    std::uint32_t npc_id = 0;
    std::uint32_t kind = 1;
    friend bool operator==(const StateMachineRecord&, const StateMachineRecord&) = default;
};

// The four lists and the operations that append to them.
struct ScriptGraph {
    std::vector<ScriptNode> nodes;
    std::vector<TransitionRecord> transitions;
    std::vector<StateRecord> states;
    std::vector<StateMachineRecord> machines;

    struct Added {
        bool ok = false;
        std::uint64_t index = 0;
    };

    std::optional<std::uint64_t> find_machine(std::string_view name) const;
    std::uint64_t add_machine(StateMachineRecord record);
    // Fails for a missing machine (and for one with 2^32 states).
    Added add_state(std::uint64_t machine, std::string name);
    // Always appends the record; fails (keeping it, unreachable) when `from` is no state.
    Added add_transition(std::uint64_t from, std::string name, std::uint64_t to);
    std::uint64_t add_node_copy(ScriptNode node);
};

// The transitions of a state with their names (for RemoveTransition).
struct TransitionChoice {
    std::uint64_t index = 0;
    std::string name;
};
std::vector<TransitionChoice> transition_choices(const std::vector<std::uint64_t>& state_transitions,
                                                 const std::vector<TransitionRecord>& transitions);
// With an index, the choices of that index; else with a name, the choices of that name.
std::vector<std::uint64_t> select_transitions(const std::vector<TransitionChoice>& choices,
                                              std::optional<std::uint64_t> index,
                                              const std::optional<std::string>& name);
// Removes every entry that occurs among `selected`, keeping the order of the rest.
void remove_indices(std::vector<std::uint64_t>& state_transitions,
                    const std::vector<std::uint64_t>& selected);

}  // namespace ks::scriptapi
