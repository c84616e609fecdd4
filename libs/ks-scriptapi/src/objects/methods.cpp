// The host-object dispatcher and the methods of every object kind.
//
// Each kind has one table of (method name, census rule, body). The dispatcher looks the name up
// in the kind's table, takes the runtime's exclusive borrow, counts the call under
// "{object}:{method}" (four methods count as recorded no-ops instead) and runs the body under
// the same borrow; bodies never call scripts. A name not in the table is unbound: counted,
// reported once per file as a script gap, and refused with "script API not bound: {key}".
//
// Arguments are numbered from 1 after the receiver; the conversions (text, u32, u8, i64,
// "is one", "non-zero", object of a kind) are the helpers below.
#include <algorithm>
#include <cmath>
#include <limits>

#include "ks/scriptapi/objects/objects.hpp"
#include "ks/scriptapi/runtime/script_text.hpp"

namespace ks::scriptapi {

namespace {

using lua::Value;
using Values = std::vector<Value>;
using MethodResult = lua::LuaResult<Values>;

constexpr double kTwoTo63 = 9223372036854775808.0;

// One method call: the runtime (borrowed for writing), the object and its arguments.
struct Call {
    ScriptRuntime& rt;
    std::uint64_t index;
    std::span<const Value> args;

    const Value* arg(std::size_t n) const { return n >= 1 && n <= args.size() ? &args[n - 1] : nullptr; }
    std::optional<double> number(std::size_t n) const {
        const Value* v = arg(n);
        return v ? v->to_number() : std::nullopt;
    }
    std::optional<std::string> text(std::size_t n) const {
        return n >= 1 ? text_arg(args, n - 1) : std::nullopt;
    }
    std::string text_or_empty(std::size_t n) const { return text(n).value_or(std::string()); }
    std::uint32_t u32(std::size_t n, std::uint32_t fallback = 0) const {
        auto x = number(n);
        if (!x) return fallback;
        if (std::isnan(*x) || *x <= 0) return 0;
        if (*x >= 4294967295.0) return 4294967295u;
        return static_cast<std::uint32_t>(*x);
    }
    std::uint8_t u8(std::size_t n) const {
        return static_cast<std::uint8_t>(std::min<std::uint32_t>(u32(n), 255));
    }
    std::int64_t i64(std::size_t n) const {
        auto x = number(n);
        if (!x || std::isnan(*x)) return 0;
        if (*x >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
        if (*x < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(*x);
    }
    bool is_one(std::size_t n) const { return number(n) == 1.0; }
    bool non_zero(std::size_t n) const {
        auto x = number(n);
        return x && (std::isnan(*x) || *x != 0);
    }
    std::optional<std::uint64_t> object_of(std::size_t n, HostObjectKind kind) const {
        auto o = host_object_of(arg(n));
        if (!o || o->kind != kind) return std::nullopt;
        return o->index;
    }
    ScriptNode* node() const { return index < rt.nodes.size() ? &rt.nodes[index] : nullptr; }
};

Values none() {
    return {};
}
Values one(Value v) {
    Values out;
    out.push_back(std::move(v));
    return out;
}
Values number(double x) {
    return one(Value::number(x));
}
Values object(HostObjectKind kind, std::uint64_t index) {
    return one(HostObject::to_value(kind, index));
}
MethodResult refuse(std::string message) {
    return lua::fail(lua::ScriptError::runtime(std::move(message)));
}

enum class Count : std::uint8_t { Call, NoOp };
struct Method {
    std::string_view name;
    Count count;
    MethodResult (*body)(Call&);
};

// ---- GdsMain ----

MethodResult gds_nothing(Call&) {
    return none();
}

MethodResult gds_set_quest_state(Call& c) {
    c.rt.variables.set_state(c.u32(1), c.u8(2));
    return none();
}

VarScope flag_scope(const Call& c) {
    return c.is_one(2) ? VarScope::Current : VarScope::Global;
}

MethodResult gds_set_variable_int(Call& c) {
    if (auto name = c.text(1)) c.rt.variables.set(flag_scope(c), 0, *name, VarValue(c.i64(3)));
    return none();
}

MethodResult gds_set_variable_string(Call& c) {
    if (auto name = c.text(1)) c.rt.variables.set(flag_scope(c), 0, *name, VarValue(c.text_or_empty(3)));
    return none();
}

MethodResult gds_get_state_machine(Call& c) {
    auto found = c.rt.find_machine(c.text_or_empty(1));
    if (!found) return none();
    return object(HostObjectKind::StateMachine, *found);
}

MethodResult gds_create_state_machine(Call& c) {
    const std::uint32_t kind = c.u32(2, 1);
    if (kind == 2) return none();
    StateMachineRecord m;
    m.name = c.text_or_empty(1);
    m.context[0] = c.rt.npc_context[0];
    m.context[1] = c.rt.npc_context[1];
    m.npc_id = c.u32(3, 0);
    m.kind = kind;
    return object(HostObjectKind::StateMachine, c.rt.add_machine(std::move(m)));
}

constexpr Method kGdsMain[] = {
    {"WatchNpc", Count::Call, gds_nothing},
    {"WatchVar", Count::Call, gds_nothing},
    {"UnwatchNpc", Count::Call, gds_nothing},
    {"UnwatchVar", Count::Call, gds_nothing},
    {"DumpQuestBook", Count::Call, gds_nothing},
    {"DumpVars", Count::NoOp, gds_nothing},
    {"SetQuestState", Count::Call, gds_set_quest_state},
    {"SetVariableInt", Count::Call, gds_set_variable_int},
    {"SetVariableString", Count::Call, gds_set_variable_string},
    {"GetStateMachine", Count::Call, gds_get_state_machine},
    {"CreateStateMachine", Count::Call, gds_create_state_machine},
};

// ---- GdsDebug ----

MethodResult debug_assert(Call& c) {
    if (auto message = c.text(1)) c.rt.messages.push("GdsDebug:Assert " + *message);
    return none();
}

constexpr Method kGdsDebug[] = {{"Assert", Count::NoOp, debug_assert}};

// ---- CGdsStateMachine ----

const StateMachineRecord* machine(const Call& c) {
    return c.index < c.rt.machines.size() ? &c.rt.machines[c.index] : nullptr;
}

MethodResult machine_get_id(Call& c) {
    const auto* m = machine(c);
    if (m && m->run) return number(m->run->id);
    return number(static_cast<std::uint32_t>(c.index + 1));
}

MethodResult machine_get_type(Call& c) {
    const auto* m = machine(c);
    return number(m ? m->kind : 0);
}

MethodResult machine_get_name(Call& c) {
    const auto* m = machine(c);
    return one(Value::from_bytes(m ? m->name : std::string()));
}

MethodResult machine_get_npc_id(Call& c) {
    const auto* m = machine(c);
    return number(m ? m->npc_id : 0);
}

MethodResult machine_get_platform(Call& c) {
    return number(c.rt.platform);
}

MethodResult machine_create_state(Call& c) {
    auto added = c.rt.add_state(c.index, c.text_or_empty(1));
    if (!added.ok) return refuse("CreateState on a missing machine");
    return object(HostObjectKind::State, added.index);
}

constexpr Method kMachine[] = {
    {"GetId", Count::Call, machine_get_id},
    {"GetType", Count::Call, machine_get_type},
    {"GetName", Count::Call, machine_get_name},
    {"GetNpcId", Count::Call, machine_get_npc_id},
    {"GetPlatform", Count::Call, machine_get_platform},
    {"CreateState", Count::Call, machine_create_state},
};

// ---- CGdsState ----

MethodResult state_get_name(Call& c) {
    return object(HostObjectKind::StateName, c.index);
}

MethodResult state_create_transition(Call& c) {
    auto target = c.object_of(2, HostObjectKind::State);
    if (!target) return refuse("CreateTransition: target is not a state");
    auto added = c.rt.add_transition(c.index, c.text_or_empty(1), *target);
    if (!added.ok) return refuse("CreateTransition on a missing state");
    return object(HostObjectKind::Transition, added.index);
}

MethodResult state_remove_transition(Call& c) {
    const auto by_index = c.object_of(1, HostObjectKind::Transition);
    const auto by_name = c.text(1);
    if (!by_index && !by_name) return none();
    if (c.index >= c.rt.states.size()) return none();
    auto& list = c.rt.states[c.index].transitions;
    remove_indices(list, select_transitions(transition_choices(list, c.rt.transitions), by_index, by_name));
    return none();
}

MethodResult state_create_transition_from_string(Call&) {
    return number(920353035);
}

MethodResult state_create_transition_from_template(Call& c) {
    auto tpl = c.object_of(1, HostObjectKind::Transition);
    if (!tpl) return refuse("CreateTransitionFromTemplate: not a transition");
    if (*tpl >= c.rt.transitions.size()) return refuse("template transition vanished");
    TransitionRecord copy = c.rt.transitions[*tpl].clone();
    const std::uint64_t target = c.object_of(2, HostObjectKind::State).value_or(copy.to);
    auto copy_nodes = [&](const std::vector<std::uint64_t>& from) {
        std::vector<std::uint64_t> out;
        for (std::uint64_t n : from)
            if (n < c.rt.nodes.size()) out.push_back(c.rt.add_node_copy(c.rt.nodes[n].clone()));
        return out;
    };
    std::vector<std::uint64_t> conditions = copy_nodes(copy.conditions);
    std::vector<std::uint64_t> actions = copy_nodes(copy.actions);
    auto added = c.rt.add_transition(c.index, std::move(copy.name), target);
    if (!added.ok) return refuse("CreateTransitionFromTemplate on a missing state");
    c.rt.transitions[added.index].conditions = std::move(conditions);
    c.rt.transitions[added.index].actions = std::move(actions);
    return object(HostObjectKind::Transition, added.index);
}

constexpr Method kState[] = {
    {"GetName", Count::Call, state_get_name},
    {"CreateTransition", Count::Call, state_create_transition},
    {"RemoveTransition", Count::Call, state_remove_transition},
    {"CreateTransitionFromString", Count::Call, state_create_transition_from_string},
    {"CreateTransitionFromTemplate", Count::Call, state_create_transition_from_template},
};

// ---- CGdsTransition ----

MethodResult attach(Call& c, std::string_view method, bool condition) {
    auto node = c.object_of(1, HostObjectKind::Node);
    if (!node) return refuse(std::string(method) + ": argument is not a node");
    if (c.index >= c.rt.transitions.size()) return refuse("transition vanished");
    auto& t = c.rt.transitions[c.index];
    (condition ? t.conditions : t.actions).push_back(*node);
    return none();
}

MethodResult transition_add_condition(Call& c) {
    return attach(c, "AddCondition", true);
}
MethodResult transition_add_action(Call& c) {
    return attach(c, "AddAction", false);
}

constexpr Method kTransition[] = {
    {"AddCondition", Count::Call, transition_add_condition},
    {"AddAction", Count::Call, transition_add_action},
};

// ---- nodes ----

MethodResult node_clone(Call& c) {
    const ScriptNode* n = c.node();
    if (!n) return refuse("Clone of a missing node");
    ScriptNode copy = n->clone();
    copy.verdict = 2;
    copy.evaluated_at.reset();
    return object(HostObjectKind::Node, c.rt.add_node_copy(std::move(copy)));
}

MethodResult node_add_unit(Call& c) {
    if (ScriptNode* n = c.node()) n->numbers.push_back(c.number(1).value_or(0));
    return none();
}

MethodResult node_add_object(Call& c) {
    if (ScriptNode* n = c.node())
        for (std::size_t i = 1; i <= 4; ++i) n->numbers.push_back(c.number(i).value_or(0));
    return none();
}

MethodResult node_set_negated(Call& c) {
    if (ScriptNode* n = c.node()) n->negated = c.non_zero(1) ? 1 : 0;
    return none();
}

MethodResult node_toggle_negated(Call& c) {
    if (ScriptNode* n = c.node()) n->negated = n->negated == 0 ? 1 : 0;
    return none();
}

MethodResult node_set_update_interval(Call& c) {
    if (ScriptNode* n = c.node()) n->interval = c.u32(1);
    return none();
}

MethodResult node_set_message(Call& c) {
    if (ScriptNode* n = c.node()) {
        if (!n->message) n->message.emplace();
        n->message->text = c.text_or_empty(1);
        n->message->second_text = c.text_or_empty(2);
        n->message->number = c.u32(3);
    }
    return none();
}

MethodResult node_add_answer(Call& c) {
    if (ScriptNode* n = c.node()) {
        if (!n->message) n->message.emplace();
        NodeAnswer answer;
        answer.text = c.text_or_empty(2);
        answer.second_text = c.text_or_empty(3);
        answer.number = c.u32(4);
        answer.id = c.u32(1);
        answer.selected = c.args.size() >= 5 && c.non_zero(5);
        n->message->answers.push_back(std::move(answer));
    }
    return none();
}

constexpr Method kNode[] = {
    {"Clone", Count::Call, node_clone},
    {"AddUnit", Count::Call, node_add_unit},
    {"AddObject", Count::Call, node_add_object},
    {"AddAnswer", Count::Call, node_add_answer},
    {"SetMessage", Count::Call, node_set_message},
    {"SetNegated", Count::Call, node_set_negated},
    {"ToggleNegated", Count::Call, node_toggle_negated},
    {"SetUpdateInterval", Count::Call, node_set_update_interval},
    {"SetSpeaker", Count::NoOp, gds_nothing},
    {"SetMessageId", Count::NoOp, gds_nothing},
};

// ---- CMbString ----

MethodResult name_cmbstr(Call& c) {
    return one(Value::from_bytes(c.index < c.rt.states.size() ? c.rt.states[c.index].name : std::string()));
}

constexpr Method kStateName[] = {{"CMbStr", Count::Call, name_cmbstr}};

std::span<const Method> methods_of(HostObjectKind kind) {
    switch (kind) {
        case HostObjectKind::GdsMain:
            return kGdsMain;
        case HostObjectKind::GdsDebug:
            return kGdsDebug;
        case HostObjectKind::StateMachine:
            return kMachine;
        case HostObjectKind::State:
            return kState;
        case HostObjectKind::Transition:
            return kTransition;
        case HostObjectKind::Node:
            return kNode;
        case HostObjectKind::StateName:
            return kStateName;
    }
    return {};
}

}  // namespace

lua::LuaResult<std::vector<lua::Value>> call_method(const RuntimeHandle& runtime, HostObjectKind kind,
                                                    std::uint64_t index, std::string_view name,
                                                    std::span<const lua::Value> args) {
    const auto table = methods_of(kind);
    const auto method =
        std::find_if(table.begin(), table.end(), [&](const Method& m) { return m.name == name; });
    auto w = runtime->write("a host-object method");
    const std::string key = object_name(*w, kind, index) + ":" + std::string(name);
    if (method == table.end()) {
        w->census.record_unbound(key);
        w->note_gap("unbound", key, w->current_source);
        return lua::fail(lua::ScriptError::runtime("script API not bound: " + key));
    }
    if (method->count == Count::NoOp)
        w->census.record_noop(key);
    else
        w->census.bump(key);
    Call call{*w, index, args};
    return method->body(call);
}

}  // namespace ks::scriptapi
