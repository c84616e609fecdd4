// Random text as a game-dialect (Lua 4.0) script that is parsed and run by the tree
// interpreter with the game dialect's library under step and memory budgets. No crash, no hang,
// no stack exhaustion: deep expressions in nested calls end in a budget error.
#include <cstdint>
#include <string_view>

#include "ks/lua/state.hpp"
#include "ks/lua/stdlib40.hpp"
#include "ks/testsupport/lua_source.hpp"
#include "seeds.hpp"

// Random code easily builds reference cycles of tables, which the value model keeps until the
// state goes and beyond (no cycle collector); leak reports would only repeat that known limit.
extern "C" const char* __lsan_default_options() {
    return "detect_leaks=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view src(reinterpret_cast<const char*>(data), size);
    if (src.starts_with("\x1bLua")) return 0;  // precompiled chunks have their own target
    ks::lua::LuaState state;
    ks::lua::stdlib::open_lua40(state);
    // Output appends to the state's buffer without a charge; a loop printing one large string
    // would only measure the machine's memory.
    state.set_global("print", ks::lua::Value());
    state.step_budget = 20000;
    state.memory_budget = 1 << 20;
    auto r = state.exec_source("fuzz", src);
    if (!r) (void)r.error().trace().size();
    return 0;
}

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    std::vector<std::vector<std::uint8_t>> seeds;
    auto add = [&](std::string_view s) { seeds.emplace_back(s.begin(), s.end()); };
    add(ks::testsupport::lua40_script(2000, 1));
    add(ks::testsupport::lua40_script(2000, 3));
    // A 600-term expression in each of 62 nested calls: once a native stack overflow.
    add(ks::testsupport::lua40_deep_concat_script(600, 62));
    add("t = {n = 2; 1, 2} for k, v in t do x = (x or 0) .. k .. v end exit(3)");
    add("function f(...) return call(f, arg) end f(1, 2)");
    return seeds;
}
