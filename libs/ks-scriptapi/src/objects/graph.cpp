// The graph lists' append operations and the transition selections of RemoveTransition.
#include "ks/scriptapi/objects/graph.hpp"

#include <algorithm>

namespace ks::scriptapi {

std::optional<std::uint64_t> ScriptGraph::find_machine(std::string_view name) const {
    for (std::size_t i = 0; i < machines.size(); ++i)
        if (machines[i].name == name) return i;
    return std::nullopt;
}

std::uint64_t ScriptGraph::add_machine(StateMachineRecord record) {
    machines.push_back(std::move(record));
    return machines.size() - 1;
}

ScriptGraph::Added ScriptGraph::add_state(std::uint64_t machine, std::string name) {
    if (machine >= machines.size() || machines[machine].states.size() >= (std::uint64_t{1} << 32)) return {};
    StateMachineRecord& m = machines[machine];
    const std::uint64_t index = states.size();
    states.push_back(StateRecord{std::move(name), {}, machine, static_cast<std::uint32_t>(m.states.size())});
    m.states.push_back(index);
    if (!m.initial_state) m.initial_state = index;
    return {true, index};
}

ScriptGraph::Added ScriptGraph::add_transition(std::uint64_t from, std::string name, std::uint64_t to) {
    const std::uint64_t index = transitions.size();
    transitions.push_back(TransitionRecord{std::move(name), {}, {}, from, to, 0});
    if (from >= states.size()) return {false, index};
    states[from].transitions.push_back(index);
    return {true, index};
}

std::uint64_t ScriptGraph::add_node_copy(ScriptNode node) {
    nodes.push_back(std::move(node));
    return nodes.size() - 1;
}

std::vector<TransitionChoice> transition_choices(const std::vector<std::uint64_t>& state_transitions,
                                                 const std::vector<TransitionRecord>& transitions) {
    std::vector<TransitionChoice> out;
    for (std::uint64_t t : state_transitions)
        if (t < transitions.size()) out.push_back({t, transitions[t].name});
    return out;
}

std::vector<std::uint64_t> select_transitions(const std::vector<TransitionChoice>& choices,
                                              std::optional<std::uint64_t> index,
                                              const std::optional<std::string>& name) {
    std::vector<std::uint64_t> out;
    for (const auto& c : choices) {
        if (index ? c.index == *index : name && c.name == *name) out.push_back(c.index);
    }
    return out;
}

void remove_indices(std::vector<std::uint64_t>& state_transitions,
                    const std::vector<std::uint64_t>& selected) {
    std::erase_if(state_transitions, [&](std::uint64_t t) {
        return std::find(selected.begin(), selected.end(), t) != selected.end();
    });
}

}  // namespace ks::scriptapi
