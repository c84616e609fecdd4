// The objects area of the script interface: how retail scripts drive the engine through
// objects. The two globals GdsMain and GdsDebug, the state machines, states, transitions,
// nodes and state names handed to scripts are host objects (this header); the CGds class tables
// whose `new` makes condition and action nodes come from the census and from a scan of every
// script text before it runs; the graph those calls build is graph.hpp.
//
// A host object is a userdata of tag 2 carrying a (kind, index) pair. Reading any key of it
// (so also a colon call) goes through the `gettable` tag method of tag 2, which answers a fresh
// function named after the key; calling that function hands the object's pair, the key and the
// arguments after the receiver to one dispatcher, `call_method`. The dispatcher picks the method
// by the object's kind and the name at call time, counts the call in the census under
// "{object}:{method}" and carries it out. A name the kind does not have is unbound: it is
// counted, reported once per script file as a script gap, and fails with
// "script API not bound: {object}:{method}".
//
// Every function here runs on the game's event-loop thread. A method takes the runtime's
// exclusive borrow for its own work and gives it back before returning; none calls scripts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ks/lua/state.hpp"
#include "ks/scriptapi/objects/graph.hpp"
#include "ks/scriptapi/runtime/runtime.hpp"

namespace ks::scriptapi {

// The userdata tag number of host objects.
inline constexpr std::uint64_t kHostObjectTag = 2;

enum class HostObjectKind : std::uint64_t {
    GdsMain = 0,
    GdsDebug = 1,
    StateMachine = 2,
    State = 3,
    Transition = 4,
    Node = 5,
    StateName = 6,
};

// The payload of a host object's userdata.
class HostObject final : public lua::HostObject {
  public:
    HostObject(HostObjectKind kind, std::uint64_t index) : kind(kind), index(index) {}
    HostObjectKind kind;
    std::uint64_t index;

    // A fresh userdata of tag 2 holding the pair.
    static lua::Value to_value(HostObjectKind kind, std::uint64_t index);
};

// The pair of a host object value; none for every other value (and a null pointer).
std::optional<HostObject> host_object_of(const lua::Value* value);

// The name an object goes by in census keys and messages: GdsMain, GdsDebug, CGdsStateMachine,
// CGdsState, CGdsTransition, the node's class name ("node" past the node list), CMbString.
std::string object_name(const ScriptRuntime& runtime, HostObjectKind kind, std::uint64_t index);

// Stores the `gettable` tag method of tag 2 in the state.
lua::LuaResult<void> install_gettable(const RuntimeHandle& runtime, lua::LuaState& state);

// The `new` function of a CGds class ("{class}:new"): appends a node and answers its object.
lua::Value class_constructor(const RuntimeHandle& runtime, std::string_view class_name);

// A constructor argument as a node argument.
NodeArg node_arg(const lua::Value& value);

// Gives every "CGds..." identifier in the bytes (comments and strings included) whose global is
// nil a class table with a working `new`.
void scan_classes(lua::LuaState& state, const RuntimeHandle& runtime, std::string_view bytes);

// The dispatcher: the method `name` of the object (kind, index) with the arguments after the
// receiver.
lua::LuaResult<std::vector<lua::Value>> call_method(const RuntimeHandle& runtime, HostObjectKind kind,
                                                    std::uint64_t index, std::string_view name,
                                                    std::span<const lua::Value> args);

}  // namespace ks::scriptapi
