// Random bytes as a precompiled Lua 4.0 chunk: the loader must refuse it or load it, and a
// loaded chunk runs under step and memory budgets with the game library. No crash, no hang,
// no unbounded memory.
#include <cstdint>
#include <string_view>

#include "ks/lua/chunk40.hpp"
#include "ks/lua/stdlib40.hpp"
#include "ks/testsupport/lua40_chunk.hpp"
#include "script_run.hpp"
#include "seeds.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto proto = ks::lua::bytecode::load_chunk("fuzz", bytes);
    if (!proto) {
        (void)proto.error().message();
        return 0;
    }
    ks::fuzz::CycleLeakCheck check;
    ks::lua::LuaState state;
    ks::lua::stdlib::open_lua40(state);
    // Functions that leave the process or read its environment are not for random code.
    state.set_global("exit", ks::lua::Value());
    state.step_budget = 20000;
    state.memory_budget = 1 << 20;
    auto r = state.call_function(ks::lua::bytecode::make_function(std::move(*proto)), {});
    if (!r) (void)r.error().trace().size();
    return 0;
}

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    using namespace ks::testsupport;
    using namespace ks::testsupport::op40;
    std::vector<std::vector<std::uint8_t>> seeds;
    Lua40Function add;
    add.num_params = 2;
    add.code = {u(GETLOCAL, 0), u(GETLOCAL, 1), u(ADD), u(RETURN, 2), u(END)};
    Lua40Function main;
    main.strings = {std::string("print"), std::string("f"), std::string("k")};
    main.numbers = {2.5};
    main.protos = {add};
    main.lines = {1, 2, 3};
    main.code = {ab(CLOSURE, 0, 0), u(SETGLOBAL, 1), u(GETGLOBAL, 0), u(GETGLOBAL, 1), s(PUSHINT, 2),
                 u(PUSHNUM, 0),     ab(CALL, 3, 1),  u(CREATETABLE),  s(PUSHINT, 5),   s(PUSHINT, 6),
                 ab(SETLIST, 0, 2), s(LFORPREP, 2),  u(POP, 1),       s(LFORLOOP, -2), s(PUSHINT, 1),
                 s(PUSHINT, 3),     s(PUSHINT, 1),   s(FORPREP, 1),   s(FORLOOP, -1),  u(PUSHSTRING, 2),
                 u(CONCAT, 2),      ab(CALL, 0, 0),  u(END)};
    seeds.push_back(write_lua40_chunk(main));
    Lua40Header big;
    big.big_endian = true;
    seeds.push_back(write_lua40_chunk(main, big));
    return seeds;
}
