// Random bytes as a precompiled Lua 5.0 chunk that is loaded, verified and run: the loader
// must refuse it or load it, and a loaded chunk runs on the register machine under step and
// memory budgets with the 5.0 library. No crash, no hang, no unbounded memory.
#include <cstdint>
#include <string_view>

#include "ks/lua/interp55.hpp"
#include "ks/lua/stdlib40.hpp"
#include "ks/lua/stdlib50.hpp"
#include "ks/testsupport/lua50_chunk.hpp"
#include "script_run.hpp"
#include "seeds.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.size() < 4 || bytes.substr(0, 4) != std::string_view("\x1bLua", 4)) return 0;
    ks::fuzz::CycleLeakCheck check;
    ks::lua::LuaState state;
    ks::lua::stdlib::open_lua40(state);
    // `exit` would only stop each run at once; 5.0 code sees the game's globals behind its
    // own environment.
    state.set_global("exit", ks::lua::Value());
    // Output appends to the state's buffer without a charge; a loop printing one large string
    // would only measure the machine's memory.
    state.set_global("print", ks::lua::Value());
    const auto env = ks::lua::stdlib50::environment(state);
    (void)env->raw_set(ks::lua::Value::from_bytes("print"), ks::lua::Value());
    (void)env->raw_set(ks::lua::Value::from_bytes("io"), ks::lua::Value());
    state.step_budget = 20000;
    state.memory_budget = 1 << 20;
    auto f = state.load_lua50("fuzz", bytes);
    if (!f) {
        (void)f.error().message();
        return 0;
    }
    auto r = ks::lua::interp55::call_value(state, *f, {});
    if (!r) (void)r.error().trace().size();
    return 0;
}

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    using namespace ks::testsupport;
    using namespace ks::testsupport::op50;
    const auto K = lua50_k;
    const auto S = [](const char* s) { return Lua50Constant(std::optional<std::string>(s)); };

    // A closure over a loop variable, called through a table built by list stores.
    Lua50Function get;
    get.nups = 1;
    get.code = {lua50_abc(GETUPVAL, 0, 0, 0), lua50_abc(RETURN, 0, 2, 0)};
    Lua50Function sum;
    sum.is_vararg = true;
    sum.code = {lua50_abc(GETTABLE, 1, 0, K(0)), lua50_abc(RETURN, 1, 2, 0)};
    sum.constants = {S("n")};
    Lua50Function main;
    main.lines = {1, 1, 2, 2, 3, 3, 3, 4, 4, 4, 4, 5, 6, 7, 7, 8, 9, 9, 9, 10};
    main.constants = {1.0, 3.0, S("print"), S("x"), S("pairs"), 0.0};
    main.protos = {get, sum};
    main.code = {
        lua50_abc(NEWTABLE, 0, 0, 0), lua50_abx(LOADK, 1, 0),       lua50_abx(LOADK, 2, 1),
        lua50_abx(LOADK, 3, 0),       lua50_abc(SUB, 1, 1, 3),      lua50_asbx(JMP, 0, 5),
        lua50_abc(MOVE, 4, 1),        lua50_abx(CLOSURE, 5, 0),     lua50_abc(MOVE, 0, 4, 0),
        lua50_abc(SETTABLE, 0, 1, 5), lua50_abc(CLOSE, 4, 0, 0),    lua50_asbx(FORLOOP, 1, -6),
        lua50_abx(GETGLOBAL, 1, 4),   lua50_abc(MOVE, 2, 0, 0),     lua50_abc(CALL, 1, 2, 4),
        lua50_asbx(TFORPREP, 1, 1),   lua50_abc(CALL, 4, 1, 2),     lua50_abc(TFORLOOP, 1, 0, 1),
        lua50_asbx(JMP, 0, -3),       lua50_abx(CLOSURE, 1, 1),     lua50_abx(LOADK, 2, 5),
        lua50_abx(LOADK, 3, 3),       lua50_abc(TAILCALL, 1, 3, 0), lua50_abc(RETURN, 1, 0, 0),
    };
    // Tests, concatenation, globals and a method call.
    Lua50Function second;
    second.constants = {S("x"), 2.0, S("string"), S("rep"), S("ab")};
    second.code = {
        lua50_abx(LOADK, 0, 1),       lua50_abx(SETGLOBAL, 0, 0), lua50_abx(GETGLOBAL, 1, 0),
        lua50_abc(EQ, 1, 0, 1),       lua50_asbx(JMP, 0, 1),      lua50_abc(LOADBOOL, 2, 0, 1),
        lua50_abc(LOADBOOL, 2, 1, 0), lua50_abc(TEST, 3, 2, 1),   lua50_asbx(JMP, 0, 1),
        lua50_abc(LOADNIL, 3, 3, 0),  lua50_abx(GETGLOBAL, 4, 2), lua50_abx(LOADK, 5, 4),
        lua50_abc(SELF, 4, 5, K(3)),  lua50_abx(LOADK, 6, 1),     lua50_abc(CALL, 4, 3, 2),
        lua50_abc(CONCAT, 4, 4, 5),   lua50_abc(POW, 5, 0, 1),    lua50_abc(UNM, 6, 5, 0),
        lua50_abc(NOT, 7, 6, 0),      lua50_abc(LT, 0, 0, K(1)),  lua50_asbx(JMP, 0, 0),
        lua50_abc(LE, 1, 0, K(1)),    lua50_asbx(JMP, 0, 0),      lua50_abc(MUL, 8, 0, 1),
        lua50_abc(DIV, 8, 8, K(1)),   lua50_abc(ADD, 8, 8, K(1)), lua50_abx(SETLIST, 9, 0),
        lua50_abc(RETURN, 0, 0, 0),
    };
    Lua50Header big;
    big.byte_order = 0;
    return {write_lua50_chunk(main), write_lua50_chunk(main, big), write_lua50_chunk(second)};
}
