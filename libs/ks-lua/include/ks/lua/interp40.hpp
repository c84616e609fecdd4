// The tree interpreter of the game's Lua 4.0 dialect: runs a parsed Chunk40 by walking its
// syntax tree directly (there is no compile step for 4.0 source).
//
// Functions become ScriptClosure40 objects (function values) that own their captured upvalue
// values and share their prototype. Calls count against the state's call depth (64), push a
// CallFrame for traces, and every statement and loop pass costs one step of the state's
// budget. Everything runs on the state's thread; nothing here keeps state between calls.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "ks/lua/ast40.hpp"
#include "ks/lua/state.hpp"

namespace ks::lua::interp {

// The per-call record of a running 4.0 function.
struct Activation40 {
    std::vector<Value> locals;    // by slot; reading past the end gives nil
    std::vector<Value> upvalues;  // the closure's captured values
    std::size_t loop_depth = 0;   // loops of this call that are running
};

// How a statement or block ended.
struct Flow40 {
    enum class Kind : std::uint8_t { Normal, Break, Return };
    Kind kind = Kind::Normal;
    std::vector<Value> values;  // Return only
};

// A 4.0 closure: captured values and the shared prototype.
class ScriptClosure40 final : public NativeFunction {
  public:
    ScriptClosure40(std::vector<Value> upvalues, std::shared_ptr<const Proto40> proto)
        : upvalues_(std::move(upvalues)), proto_(std::move(proto)) {}
    LuaResult<std::vector<Value>> call(LuaState& state, std::span<const Value> args) override;
    std::string name() const override { return "function"; }
    bool flag() const override { return false; }
    void visit_refs(RefVisitor& visit) const override {
        for (const Value& v : upvalues_) visit(v);
    }
    void drop_refs() override { std::vector<Value>().swap(upvalues_); }
    const std::vector<Value>& upvalues() const { return upvalues_; }
    const std::shared_ptr<const Proto40>& proto() const { return proto_; }

  private:
    std::vector<Value> upvalues_;
    std::shared_ptr<const Proto40> proto_;
};

// The first value of a call's results (nil when there is none).
inline Value first_value(std::vector<Value>&& values) {
    return values.empty() ? Value() : std::move(values.front());
}

LuaResult<Flow40> exec_block(LuaState& state, Activation40& act, const Block40& block);
// One value of an expression (a call gives its first result).
LuaResult<Value> eval_expr(LuaState& state, Activation40& act, const Expr40& expr);
// All values of an expression appended to `out` (a call gives all of its results).
LuaResult<void> eval_multi(LuaState& state, Activation40& act, const Expr40& expr, std::vector<Value>& out);
// Stores a value into an assignment target (a local, a global or an index expression).
LuaResult<void> assign(LuaState& state, Activation40& act, const Expr40& target, Value value);

Value make_closure(LuaState& state, const Activation40& act, std::shared_ptr<const Proto40> proto);
LuaResult<std::vector<Value>> call_closure(const ScriptClosure40& closure, LuaState& state,
                                           std::span<const Value> args);
// Runs a parsed chunk's main function with no arguments.
LuaResult<std::vector<Value>> run_main(LuaState& state, const Chunk40& chunk);

}  // namespace ks::lua::interp
