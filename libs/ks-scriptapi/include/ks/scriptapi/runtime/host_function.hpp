// HostFunction: the host kind of native function — a registered name and a boxed body — and
// the two binding operations that make one into a function value.
//
// `bind` makes a runtime-bound function: before its body runs it takes the runtime's exclusive
// borrow, counts its name in the call census and releases the borrow (the host-call entry), so
// every call is counted, also one that then fails on its arguments. `with_context` makes a
// function whose body holds whatever context the registrar hands over and counts nothing.
//
// A body that refuses its arguments answers a ScriptError with its exact message; the call
// then names the function as the error's location and host call, unless the error already
// carries a place or a trace. `flag` answers false: Lua 5.x callers hand such a function numbers
// as floats, true as 1 and false as nil.
//
// Ownership: function values share the object; its body owns its context (a runtime handle
// keeps the runtime alive). Threads: the game's event-loop thread.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ks/lua/state.hpp"
#include "ks/scriptapi/runtime/runtime.hpp"

namespace ks::scriptapi {

using Args = std::span<const lua::Value>;
using Results = lua::LuaResult<std::vector<lua::Value>>;

class HostFunction final : public lua::NativeFunction {
  public:
    using Body = std::function<Results(lua::LuaState&, Args)>;

    HostFunction(std::string name, Body body) : name_(std::move(name)), body_(std::move(body)) {}

    Results call(lua::LuaState& state, Args args) override;
    // "function `{name}'".
    std::string name() const override;
    bool flag() const override { return false; }
    const std::string& registered_name() const { return name_; }

    // A runtime-bound function value named `name` (the census key).
    static lua::Value bind(const RuntimeHandle& runtime, std::string_view name,
                           std::function<Results(const RuntimeHandle&, lua::LuaState&, Args)> body);
    // A function value whose body holds its own context.
    static lua::Value with_context(std::string_view name, Body body);

  private:
    std::string name_;
    Body body_;
};

// The host-call entry: counts `name` in the census under a short exclusive borrow.
void host_entry(RuntimeCell& runtime, std::string_view name);

}  // namespace ks::scriptapi
