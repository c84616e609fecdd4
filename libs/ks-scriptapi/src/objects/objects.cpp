// Host objects, the `gettable` tag method, class constructors and the class scan.
#include "ks/scriptapi/objects/objects.hpp"

#include <memory>

#include "ks/scriptapi/runtime/host_function.hpp"
#include "ks/scriptapi/runtime/script_text.hpp"

namespace ks::scriptapi {

namespace {

bool identifier_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The function a read of `name` from a host object answers: it calls the dispatcher with the
// object that was read, dropping the call's first argument (the receiver of a colon call).
lua::Value bound_method(const RuntimeHandle& runtime, HostObject object, std::string name) {
    std::string shown = name;
    return HostFunction::with_context(
        shown, [rt = runtime, object, key = std::move(name)](lua::LuaState&, Args args) -> Results {
            return call_method(rt, object.kind, object.index, key, args.empty() ? args : args.subspan(1));
        });
}

}  // namespace

lua::Value HostObject::to_value(HostObjectKind kind, std::uint64_t index) {
    return lua::Value::userdata(
        lua::UserData::make(std::make_unique<HostObject>(kind, index), kHostObjectTag));
}

std::optional<HostObject> host_object_of(const lua::Value* value) {
    if (!value || value->tag() != lua::Tag::UserData) return std::nullopt;
    const auto* host = dynamic_cast<const HostObject*>(value->as_userdata()->host());
    if (!host) return std::nullopt;
    return *host;
}

std::string object_name(const ScriptRuntime& runtime, HostObjectKind kind, std::uint64_t index) {
    switch (kind) {
        case HostObjectKind::GdsMain:
            return "GdsMain";
        case HostObjectKind::GdsDebug:
            return "GdsDebug";
        case HostObjectKind::StateMachine:
            return "CGdsStateMachine";
        case HostObjectKind::State:
            return "CGdsState";
        case HostObjectKind::Transition:
            return "CGdsTransition";
        case HostObjectKind::Node:
            return index < runtime.nodes.size() ? runtime.nodes[index].class_name : std::string("node");
        case HostObjectKind::StateName:
            return "CMbString";
    }
    return "node";
}

lua::LuaResult<void> install_gettable(const RuntimeHandle& runtime, lua::LuaState& state) {
    lua::Value gettable =
        HostFunction::with_context("gettable", [rt = runtime](lua::LuaState&, Args args) -> Results {
            if (args.empty()) return std::vector<lua::Value>{lua::Value()};
            auto object = host_object_of(&args[0]);
            auto name = args.size() >= 2 ? value_text(args[1]) : std::nullopt;
            if (!object || !name) return std::vector<lua::Value>{lua::Value()};
            return std::vector<lua::Value>{bound_method(rt, *object, std::move(*name))};
        });
    return state.tag_method_table(kHostObjectTag)
        ->set(lua::Value::from_bytes("gettable"), std::move(gettable));
}

NodeArg node_arg(const lua::Value& value) {
    switch (value.tag()) {
        case lua::Tag::Nil:
            return NodeArgNil{};
        case lua::Tag::Boolean:
            if (value.as_boolean()) return 1.0;
            return NodeArgNil{};
        case lua::Tag::Float:
            return value.as_float();
        case lua::Tag::Integer:
            return static_cast<double>(value.as_integer());
        case lua::Tag::String:
            return cp1252::decode(value.as_string()->view());
        case lua::Tag::UserData:
            if (auto object = host_object_of(&value); object && object->kind == HostObjectKind::Node)
                return NodeArgRef{object->index};
            return NodeArgUnsupported{};
        default:
            return NodeArgUnsupported{};
    }
}

lua::Value class_constructor(const RuntimeHandle& runtime, std::string_view class_name) {
    const std::string name = std::string(class_name) + ":new";
    return HostFunction::with_context(
        name,
        [rt = runtime, cls = std::string(class_name), key = name](lua::LuaState&, Args args) -> Results {
            std::size_t first = !args.empty() && args[0].tag() == lua::Tag::Table ? 1 : 0;
            std::vector<NodeArg> converted;
            converted.reserve(args.size() - first);
            for (std::size_t i = first; i < args.size(); ++i) converted.push_back(node_arg(args[i]));
            std::uint64_t index = 0;
            {
                auto w = rt->write("a class constructor");
                w->census.bump(key);
                index = w->create_node(cls, std::move(converted));
            }
            return std::vector<lua::Value>{HostObject::to_value(HostObjectKind::Node, index)};
        });
}

void scan_classes(lua::LuaState& state, const RuntimeHandle& runtime, std::string_view bytes) {
    constexpr std::string_view kPrefix = "CGds";
    std::size_t at = 0;
    while (bytes.size() - at >= kPrefix.size()) {
        const std::size_t found = bytes.find(kPrefix, at);
        if (found == std::string_view::npos) break;
        std::size_t end = found + kPrefix.size();
        while (end < bytes.size() && identifier_byte(bytes[end])) ++end;
        at = end;
        if (end - found <= kPrefix.size()) continue;
        const std::string_view name = bytes.substr(found, end - found);
        if (!state.get_global(name).is_nil()) continue;
        lua::Rc<lua::Table> table = lua::Table::new_ref();
        (void)table->set(lua::Value::from_bytes("new"), class_constructor(runtime, name));
        state.set_global(name, lua::Value::table(std::move(table)));
    }
}

}  // namespace ks::scriptapi
