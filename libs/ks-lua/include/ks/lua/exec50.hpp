// The Lua 5.0 register machine: closures of precompiled 5.0 functions and the executor that
// runs their instructions.
//
// A LuaClosure50 is a function value like any other; the game, the libraries and the other
// dialects call it through NativeFunction::call. Every operation on values (indexing, operators,
// comparisons, calls) goes through the metamethod-aware operations that the 5.x tree
// interpreter uses, so both 5.0 executors agree on results and messages.
//
// Ownership: a closure shares its prototype, its upvalue cells and its environment table. The
// closures of one state are listed in the state's registry, and when the state goes their cells
// and environments are dropped, so reference cycles through upvalues (a local function that sees
// itself) or through the environment do not outlive the state.
//
// Threads: the thread that owns the LuaState.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ks/lua/chunk50.hpp"
#include "ks/lua/state.hpp"

namespace ks::lua {

// One captured variable, shared by every closure that captured it and, while the register it
// came from is open, by the running call that owns that register.
struct UpvalueCell {
    Value value;
};
using UpvalueCellRef = std::shared_ptr<UpvalueCell>;

class ClosureTracker50;

// The function object of a precompiled 5.0 function.
class LuaClosure50 final : public NativeFunction {
  public:
    LuaClosure50(ClosureTracker50* tracker, std::vector<UpvalueCellRef> upvalues,
                 std::shared_ptr<const Proto50> proto, Rc<Table> env);
    ~LuaClosure50() override;
    LuaClosure50(const LuaClosure50&) = delete;
    LuaClosure50& operator=(const LuaClosure50&) = delete;

    // Runs the function: call depth, call frame, then the executor.
    LuaResult<std::vector<Value>> call(LuaState& state, std::span<const Value> args) override;
    // "<lua function @" + the line where the function was defined + ">".
    std::string name() const override;
    bool flag() const override { return true; }

    const std::vector<UpvalueCellRef>& upvalues() const { return upvalues_; }
    const std::shared_ptr<const Proto50>& proto() const { return proto_; }
    const Rc<Table>& env() const { return env_; }
    ClosureTracker50* tracker() const { return tracker_; }

  private:
    friend class ClosureTracker50;
    std::vector<UpvalueCellRef> upvalues_;
    std::shared_ptr<const Proto50> proto_;
    Rc<Table> env_;
    ClosureTracker50* tracker_;
    LuaClosure50* prev_ = nullptr;
    LuaClosure50* next_ = nullptr;
};

namespace bcexec50 {

// A closure without upvalue cells of a loaded main function, bound to `env`.
Value make_main_closure(LuaState& state, std::shared_ptr<const Proto50> proto, Rc<Table> env);

// Runs one call of a closure on the register machine (the call frame is the caller's affair).
LuaResult<std::vector<Value>> execute(LuaState& state, const LuaClosure50& closure,
                                      std::span<const Value> args);

// A global of 5.0 code: the environment's raw entry, else the state's globals with metamethods.
LuaResult<Value> get_global(LuaState& state, const Table& env, const Value& key);

}  // namespace bcexec50

}  // namespace ks::lua
