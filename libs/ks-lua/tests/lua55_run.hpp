// Runs a 5.5 source for the tests, in a state with the game dialect's library as the engine
// opens it: the print output, then "error: MESSAGE" when the chunk fails.
#pragma once

#include <string>
#include <string_view>

#include "ks/lua/interp55.hpp"
#include "ks/lua/stdlib40.hpp"

namespace ks::lua::test55 {

inline std::string run_in(LuaState& state, std::string_view name, std::string_view source) {
    auto r = state.exec_source(name, source);
    std::string out = state.print_output;
    if (!r) out += "error: " + r.error().message() + "\n";
    return out;
}

inline std::string run_script(std::string_view name, std::string_view source) {
    LuaState state;
    stdlib::open_lua40(state);
    return run_in(state, name, source);
}

}  // namespace ks::lua::test55
