// lua-run [--dialect 40|50|55] FILE
//
// Runs a source file or a precompiled Lua 4.0 chunk in a fresh state with the game dialect's
// library, prints the state's print output on stdout, and on a script error prints the error
// text and its trace on stderr and exits 1. A script that calls `exit` ends lua-run with that
// exit status. `getenv` reads the process switch table. Without --dialect the source's own
// marker decides, as the engine's dispatch does; --dialect 40|50|55 runs any source in that
// dialect.
//
// Stands in for a host in the corpus tests: it adds `host_settag(t, tag)` and
// `host_settagmethod(tag, event, f)`, which set a table's tag number and register a tag
// method the way the game's script interface does, and `host_budget(steps)`, which sets the
// step budget counted from the current step.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "ks/assets/install/switches.hpp"
#include "ks/lua/lexer.hpp"
#include "ks/lua/state.hpp"
#include "ks/lua/stdlib40.hpp"

namespace {

using namespace ks::lua;

LuaResult<std::vector<Value>> host_settag(LuaState&, std::span<const Value> args) {
    if (args.size() < 2 || args[0].tag() != Tag::Table || !args[1].is_number())
        return tl::unexpected(ScriptError::runtime("host_settag(table, tag)"));
    args[0].as_table()->set_tag(static_cast<std::uint64_t>(*args[1].to_number()));
    return std::vector<Value>{};
}

LuaResult<std::vector<Value>> host_settagmethod(LuaState& state, std::span<const Value> args) {
    if (args.size() < 3 || !args[0].is_number() || args[1].tag() != Tag::String)
        return tl::unexpected(ScriptError::runtime("host_settagmethod(tag, event, method)"));
    auto t = state.tag_method_table(static_cast<std::uint64_t>(*args[0].to_number()));
    (void)t->raw_set(args[1], args[2]);
    return std::vector<Value>{};
}

LuaResult<std::vector<Value>> host_budget(LuaState& state, std::span<const Value> args) {
    if (args.empty() || !args[0].is_number())
        return tl::unexpected(ScriptError::runtime("host_budget(steps)"));
    state.step_budget = state.step_count + static_cast<std::uint64_t>(*args[0].to_number());
    return std::vector<Value>{};
}

int usage() {
    std::cerr << "usage: lua-run [--dialect 40|50|55] FILE\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dialect;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--dialect" && i + 1 < argc) {
            dialect = argv[++i];
            if (dialect != "40" && dialect != "50" && dialect != "55") return usage();
        } else if (file.empty() && !a.starts_with("--")) {
            file = a;
        } else {
            return usage();
        }
    }
    if (file.empty()) return usage();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "lua-run: cannot read " << file << "\n";
        return 2;
    }
    std::stringstream buf;
    buf << in.rdbuf();
    const std::string data = buf.str();

    LuaState state;
    stdlib::open_lua40(state);
    state.env_lookup = [](std::string_view name) { return ks::switches::env_raw(name); };
    state.register_function("host_settag", host_settag);
    state.register_function("host_settagmethod", host_settagmethod);
    state.register_function("host_budget", host_budget);

    LuaResult<std::vector<Value>> r;
    if (data.size() >= 4 && std::memcmp(data.data(), "\x1bLua", 4) == 0) {
        r = state.exec_chunk(file, data);
    } else if (!dialect.empty()) {
        const Dialect d = dialect == "40"   ? Dialect::Lua40
                          : dialect == "50" ? Dialect::Lua50
                                            : Dialect::Lua55;
        r = state.exec_source_in(d, file, data);
    } else {
        r = state.exec_source(file, data);
    }
    std::fwrite(state.print_output.data(), 1, state.print_output.size(), stdout);
    std::fflush(stdout);
    if (!r && r.error().kind() == ScriptErrorKind::Exit) return r.error().exit_code();
    if (!r) {
        std::cerr << r.error().message() << "\n";
        for (const auto& f : r.error().trace()) std::cerr << "  " << f.display() << "\n";
        return 1;
    }
    return 0;
}
