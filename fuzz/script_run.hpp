// Shared by the fuzz targets that run script source: a fresh state with the game dialect's
// library and the 5.0 and 5.5 environments, without what the game takes from scripts (process
// exit, the process environment), under budgets that keep each run short; and the seeds read
// from the script corpora of the tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "ks/lua/lexer.hpp"
#include "ks/lua/state.hpp"
#include "ks/lua/stdlib40.hpp"
#include "ks/lua/stdlib50.hpp"

namespace ks::fuzz {

inline void drop_field(const lua::Rc<lua::Table>& table, std::string_view key) {
    (void)table->raw_set(lua::Value::from_bytes(key), lua::Value());
}

// Fails the run when tables or functions made by a script outlive its state. The leak checker
// cannot see such a leak: the objects stay linked in the thread's list of cycle candidates.
class CycleLeakCheck {
  public:
    CycleLeakCheck() : before_(lua::live_cycle_nodes()) {}
    ~CycleLeakCheck() {
        const std::size_t after = lua::live_cycle_nodes();
        if (after == before_) return;
        std::fprintf(stderr, "leak: %zu tables or functions outlived their script state\n", after - before_);
        std::abort();
    }
    CycleLeakCheck(const CycleLeakCheck&) = delete;
    CycleLeakCheck& operator=(const CycleLeakCheck&) = delete;

  private:
    std::size_t before_;
};

// Runs `source` in `dialect` in a fresh state. The run ends in results or a script error;
// either is fine.
inline void run_script(lua::Dialect dialect, std::string_view source) {
    CycleLeakCheck check;
    lua::LuaState state;
    lua::stdlib::open_lua40(state);
    // The game answers no switch to scripts and lets them end nothing but themselves.
    state.env_lookup = [](std::string_view) { return std::optional<std::string>(); };
    state.set_global("exit", lua::Value());
    state.set_global("getenv", lua::Value());
    // Output appends to the state's buffer without a charge; a loop printing one large string
    // would only measure the machine's memory.
    state.set_global("print", lua::Value());
    const auto env50 = lua::stdlib50::environment(state);
    drop_field(env50, "print");
    drop_field(env50, "io");
    if (auto os = env50->raw_get(lua::Value::from_bytes("os")); os.tag() == lua::Tag::Table) {
        drop_field(os.table_ref(), "exit");
        drop_field(os.table_ref(), "getenv");
    }
    // The 5.5 environment opens with the first 5.5 chunk.
    (void)state.exec_source_in(lua::Dialect::Lua55, "open", "");
    if (auto env55 = state.registry()->raw_get(lua::Value::from_bytes("lua55.G"));
        env55.tag() == lua::Tag::Table)
        drop_field(env55.table_ref(), "print");
    state.step_budget = 20000;
    state.memory_budget = 1 << 20;
    auto r = state.exec_source_in(dialect, "fuzz", source);
    if (!r) (void)r.error().trace().size();
}

// The .lua files of a test corpus folder under the source tree, as seeds.
inline void add_corpus_seeds(std::vector<std::vector<std::uint8_t>>& seeds, std::string_view folder) {
    std::error_code ec;
    for (const auto& e :
         std::filesystem::directory_iterator(std::filesystem::path(KS_SOURCE_DIR) / folder, ec)) {
        if (e.path().extension() != ".lua") continue;
        std::ifstream in(e.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
}

}  // namespace ks::fuzz
