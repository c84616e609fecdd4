// LuaState: one script state: globals, registry, tag-method tables, call stack, random
// generator, print output, script clock, and the budgets that bound a script's work (call
// depth, steps, memory).
//
// Ownership: the embedding owns the state; everything in it is shared by reference count and
// dropped with it (cycles of tables live until then). Threads: one thread (the game thread).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ks/lua/error.hpp"
#include "ks/lua/value.hpp"

namespace ks::lua {

enum class Dialect : std::uint8_t;  // lexer.hpp

// One running script function on the state's call stack.
struct CallFrame {
    Rc<LuaString> chunk;
    Rc<LuaString> name;  // null when the function has no name
    std::uint32_t line_defined = 0;
    std::uint32_t current_line = 0;

    // The trace line of this frame: the chunk name trimmed, without one leading "@", a leading
    // "file `" and one trailing "'"; the name or "function@" + line_defined; the current line.
    TraceFrame to_trace_frame() const;
    TraceFrame trace_entry() const { return to_trace_frame(); }
};

// Lua 4.0 tag-method events, by index.
inline constexpr std::array<std::string_view, 15> kEventNames = {
    "gettable", "settable", "index", "getglobal", "setglobal", "add", "sub",     "mul",
    "div",      "pow",      "unm",   "lt",        "concat",    "gc",  "function"};

class LuaState {
  public:
    static constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();
    static constexpr std::uint64_t kMaxCallDepth = 64;
    static constexpr std::uint64_t kInitialRandomState = 0x853c49e6748fea9bULL;

    LuaState();
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;
    ~LuaState();

    // Fields an embedding and the interpreters read and write.
    std::optional<double> script_clock;
    std::string print_output;
    std::vector<CallFrame> call_stack;
    std::uint64_t random_state = kInitialRandomState;
    std::uint64_t call_depth = 0;
    std::uint64_t step_budget = kUnlimited;
    std::uint64_t step_count = 0;
    std::uint64_t memory_budget = kUnlimited;
    std::uint64_t memory_used = 0;
    std::array<std::uint64_t, 64> opcode_counts{};
    bool opcode_counting = false;
    // How the game dialect's `getenv` and `date` read a process switch (an environment
    // variable): the host points it at its switch table. Left empty, the process environment
    // is read.
    std::function<std::optional<std::string>(std::string_view)> env_lookup;

    // A process switch through env_lookup (none for a name with a zero byte).
    std::optional<std::string> read_env(std::string_view name) const;

    const Rc<Table>& globals() const { return globals_; }
    const Rc<Table>& registry() const { return registry_; }
    // The pre-made string value of a tag-method event name (index below 15).
    const Value& event_name(std::size_t event) const { return event_names_[event]; }

    // Globals, raw (no tag methods); a refused store is dropped.
    Value get_global(std::string_view name) const;
    void set_global(std::string_view name, Value value);
    Value raw_get_global(const Value& key) const;
    void raw_set_global(const Value& key, Value value);
    // Stores a LibraryFunction40 as the global `name`.
    void register_function(std::string_view name, LibraryFunction40::Fn fn);

    // The tag-method table of a tag number, made empty on first use.
    Rc<Table> tag_method_table(std::uint64_t tag);
    // The tag method for a tag and event index, or none; makes nothing.
    std::optional<Value> tag_method(std::uint64_t tag, std::size_t event) const;
    // False while no tag has a tag-method table (then no operation has a tag method).
    bool has_tag_methods() const { return !tag_methods_.empty(); }

    // Budgets: each fails with a Limit error and leaves the counter as it was.
    LuaResult<void> charge_memory(std::uint64_t bytes) {
        std::uint64_t total = memory_used + bytes;
        if (total < memory_used) total = kUnlimited;
        if (total > memory_budget) return memory_budget_exhausted();
        memory_used = total;
        return {};
    }
    LuaResult<void> charge_step() {
        if (step_count >= step_budget) return step_budget_exhausted();
        ++step_count;
        return {};
    }
    // Raises the call depth for one script-function call, failing at kMaxCallDepth.
    LuaResult<void> enter_call() {
        if (call_depth >= kMaxCallDepth) return call_depth_exhausted();
        ++call_depth;
        return {};
    }
    void leave_call() {
        if (call_depth > 0) --call_depth;
    }

    // Calls a function value; fills an error's empty trace from the call stack.
    LuaResult<std::vector<Value>> call_function(const Value& function, std::vector<Value> args);
    // The call stack as trace frames, innermost first.
    std::vector<TraceFrame> trace_from_frames() const;

    // Runs source text in the dialect that its head selects: "--!lua55" or "--!lua50" after
    // leading white space picks Lua 5.5 or 5.0, anything else is the game's Lua 4.0.
    LuaResult<std::vector<Value>> exec_source(std::string_view chunk_name, std::string_view source);
    // Runs source text in the given dialect whatever its head says, as if it carried that
    // dialect's marker (line numbers unchanged).
    LuaResult<std::vector<Value>> exec_source_in(Dialect dialect, std::string_view chunk_name,
                                                 std::string_view source);
    // Loads Lua 5.0 source or a precompiled 5.0 chunk (data beginning with ESC "Lua") as a
    // function bound to the state's 5.0 environment, without running it.
    LuaResult<Value> load_lua50(std::string_view chunk_name, std::string_view bytes);
    // Runs a precompiled Lua 4.0 chunk (data beginning with ESC "Lua") with no arguments.
    LuaResult<std::vector<Value>> exec_chunk(std::string_view chunk_name, std::string_view chunk);

    // The script random generator: one step, and the unit float of that step.
    std::uint64_t random_step();
    double random_unit();
    void random_seed(double seed);

  private:
    LuaResult<void> step_budget_exhausted() const;
    LuaResult<void> memory_budget_exhausted() const;
    LuaResult<void> call_depth_exhausted() const;

    Rc<Table> globals_;
    Rc<Table> registry_;
    std::vector<Value> event_names_;
    std::unordered_map<std::uint64_t, Rc<Table>> tag_methods_;
};

}  // namespace ks::lua
