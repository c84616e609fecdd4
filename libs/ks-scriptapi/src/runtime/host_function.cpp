// HostFunction and its binding operations.
#include "ks/scriptapi/runtime/host_function.hpp"

#include <utility>

namespace ks::scriptapi {

Results HostFunction::call(lua::LuaState& state, Args args) {
    Results r = body_(state, args);
    if (!r) {
        lua::ScriptError& e = r.error();
        // An error raised here (not one passing through from a nested call) names this function.
        if (e.trace().empty() && !e.location()) {
            e.set_position(lua::SourcePosition{name_, 0});
            if (!e.host_call()) e.set_host_call(name_);
        }
    }
    return r;
}

std::string HostFunction::name() const {
    return "function `" + name_ + "'";
}

void host_entry(RuntimeCell& runtime, std::string_view name) {
    runtime.write("the host-call entry")->census.bump(name);
}

lua::Value HostFunction::bind(const RuntimeHandle& runtime, std::string_view name,
                              std::function<Results(const RuntimeHandle&, lua::LuaState&, Args)> body) {
    HostFunction::Body wrapped = [rt = runtime, key = std::string(name), body = std::move(body)](
                                     lua::LuaState& state, Args args) -> Results {
        host_entry(*rt, key);
        return body(rt, state, args);
    };
    return lua::Value::function(
        lua::Rc<lua::NativeFunction>(new HostFunction(std::string(name), std::move(wrapped))));
}

lua::Value HostFunction::with_context(std::string_view name, Body body) {
    return lua::Value::function(
        lua::Rc<lua::NativeFunction>(new HostFunction(std::string(name), std::move(body))));
}

}  // namespace ks::scriptapi
